// SPDX-License-Identifier: GPL-3.0-or-later
// Names as exFAT stores them (UTF-16 code units) and as the seam passes them (UTF-8).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace exfat {

// Decodes UTF-8 into UTF-16 (pairs for characters past U+FFFF). false on malformed UTF-8.
bool Utf8ToUtf16(std::string_view text, std::u16string* out);
// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Names exFAT does not take: empty, ".", "..", more than 255 units, or a unit below 0x20 or one of
// " * / : < > ? \ |. Returns the reason, or nullptr when the name is acceptable.
const char* NameProblem(std::u16string_view name);

}  // namespace exfat
