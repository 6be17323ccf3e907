// Byte strings for test vectors: hexadecimal text as published, and plain text as bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// "00ff10" gives 00 ff 10; a trailing odd digit is ignored.
inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
