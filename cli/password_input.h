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
// input. false with `error` set on failure.
bool ReadPassword(const std::optional<std::string>& file, const char* prompt,
                  SecureBuffer& password, std::string& error);
