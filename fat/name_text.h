// SPDX-License-Identifier: GPL-3.0-or-later
// Text forms of names: UTF-16 long-name units, UTF-8 engine names, code page 850 short names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Longest name in UTF-16 units, and the size of an engine name buffer: 255 units in UTF-8
// (at most 3 bytes per unit) plus the terminator.
constexpr size_t kMaxNameUnits = 255;
constexpr size_t kFatNameSize = 768;

// Appends the UTF-16 form of UTF-8 `text` to `units`. false (units unchanged) when `text` is
// not valid UTF-8 (overlong forms, encoded surrogates and values past U+10FFFF included).
bool Utf8ToUtf16(const char* text, std::vector<uint16_t>* units);
// UTF-8 form of `count` units, stopping at a 0x0000 unit; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const uint16_t* units, size_t count);
// UTF-8 form of code page 850 bytes; `lower` turns capital letters into small ones.
std::string Cp850ToUtf8(const uint8_t* bytes, size_t count, bool lower);
// true when `name` may be stored as a new entry: valid UTF-8, 1..255 UTF-16 units, none of
// \ / : * ? " < > | and no control character (C0, DEL, C1), and neither its first nor its last
// unit a space.
bool ValidNewName(const char* name);
