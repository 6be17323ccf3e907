// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/keyfile_pool.h"

#include <errno.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host_file.h"
#include "platform/host_folder.h"
#include "platform/keyfile_source.h"

namespace {

// Table of the reflected CRC-32 polynomial 0xEDB88320 (the one volume/crc32 finishes).
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// Adds the CRC register's bytes after each keyfile byte into `pool`, from its first byte on.
void MixInto(SecureBuffer& pool, const uint8_t* contents, size_t length) {
  const size_t size = pool.size();
  const auto& table = CrcTable();
  uint32_t crc = 0xFFFFFFFFu;  // the register as CRC-32 initialises it; never finalised
  size_t cursor = 0;
  for (size_t i = 0; i < length; ++i) {
    crc = table[(crc ^ contents[i]) & 0xFF] ^ (crc >> 8);
    for (int shift = 24; shift >= 0; shift -= 8) {
      pool[cursor] = static_cast<uint8_t>(pool[cursor] + static_cast<uint8_t>(crc >> shift));
      if (++cursor == size) cursor = 0;
    }
  }
  crc = 0;
}

}  // namespace

void KeyfilePool::AddKeyfile(const uint8_t* contents, size_t length) {
  ++count_;
  length = std::min(length, kKeyfileBytesUsed);
  MixInto(pool_, contents, length);
  MixInto(longPool_, contents, length);
}

SecureBuffer KeyfilePool::ApplyTo(const uint8_t* password, size_t passwordLength,
                                  KeyfileRule rule) const {
  const bool earlier = rule == KeyfileRule::kEarlierXor;
  const SecureBuffer& pool =
      !earlier && passwordLength > kKeyfilePoolBytes ? longPool_ : pool_;
  const size_t length = count_ == 0 ? passwordLength : std::max(passwordLength, pool.size());
  SecureBuffer out(length);
  if (passwordLength > 0) std::memcpy(out.data(), password, passwordLength);
  if (count_ == 0) return out;
  for (size_t i = 0; i < pool.size(); ++i)
    out[i] = static_cast<uint8_t>(earlier ? out[i] ^ pool[i] : out[i] + pool[i]);
  return out;
}

bool AddKeyfilePaths(const std::vector<std::string>& paths, KeyfilePool* pool,
                     std::string* error) {
  auto fail = [&](const std::string& path, int code) {
    *error = "Cannot read the keyfile " + path + ": " + SystemErrorText(code);
    return false;
  };
  auto add = [&](const std::string& path, bool followLink) {
    SecureBuffer contents;
    int code = 0;
    if (!ReadFileHead(path, kKeyfileBytesUsed, followLink, &contents, &code))
      return fail(path, code);
    if (contents.size() == 0) {
      *error = "The keyfile " + path + " is empty: it would protect nothing.";
      return false;
    }
    pool->AddKeyfile(contents.data(), contents.size());
    return true;
  };
  for (const std::string& path : paths) {
    HostPathInfo info;
    if (!InspectHostPath(path, &info)) return fail(path, errno);
    if (!info.folder) {
      if (!add(path, true)) return false;
      continue;
    }
    std::vector<std::string> files;
    int code = 0;
    if (!ListRegularFiles(path, &files, &code)) return fail(path, code);
    if (files.empty()) {
      *error = "The keyfile folder " + path + " holds no files.";
      return false;
    }
    for (const std::string& file : files) {
      if (!add(file, false)) return false;
    }
  }
  return true;
}
