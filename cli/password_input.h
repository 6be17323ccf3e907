// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a password for the command line: from a file, from the terminal without echo, or from
// the first line of standard input. Never from the arguments or the environment.
#pragma once
#include <optional>
#include <string>

#include "platform/secure_buffer.h"

// Longest password accepted, in bytes.
constexpr size_t kMaxPasswordBytes = 4096;

// Fills `password` with the zero-terminated password (locked memory, wiped when released):
// the first line of `file` without its line end when given; otherwise, when standard input is a
// terminal, a line typed after `prompt` with echo off; otherwise the first line of standard
// input. Only the line end is removed ("\n" and a "\r" before it); the other bytes are used as
// they are (UTF-8 is not normalised). false with `error` set on failure, and for a line longer
// than kMaxPasswordBytes, one with a NUL byte, or one that starts with a UTF-16 or UTF-32
// byte-order mark.
bool ReadPassword(const std::optional<std::string>& file, const char* prompt,
                  SecureBuffer& password, std::string& error);

// Whether a new container may get an empty password: when `allowed` (--allow-empty-password),
// or after "y" or "yes" typed on the terminal `inputFd` to a question on standard error. false
// with `error` set otherwise (also when `inputFd` is no terminal).
bool ConfirmEmptyPassword(int inputFd, bool allowed, std::string& error);
