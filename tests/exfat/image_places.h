// SPDX-License-Identifier: GPL-3.0-or-later
// Where things are in an exFAT fixture image, found from its boot sector and by searching for
// names, for tests that damage an image by editing its bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exfat/le_fields.h"

using Image = std::vector<uint8_t>;

struct Places {
  uint32_t fatOffset = 0, heapOffset = 0, clusterShift = 0, rootCluster = 0, clusterCount = 0;
  uint64_t ClusterByte(uint32_t c) const {
    return (heapOffset + (uint64_t{c - 2} << clusterShift)) * 512;
  }
  uint64_t FatByte(uint32_t c) const { return uint64_t{fatOffset} * 512 + uint64_t{c} * 4; }
};

inline Places Locate(const Image& img) {
  Places p;
  p.fatOffset = exfat::Get32(&img[80]);
  p.heapOffset = exfat::Get32(&img[88]);
  p.clusterCount = exfat::Get32(&img[92]);
  p.rootCluster = exfat::Get32(&img[96]);
  p.clusterShift = img[109];
  return p;
}

// Byte offset of the file entry whose name starts with `name` (ASCII), or 0.
inline uint64_t SetOf(const Image& img, const std::string& name) {
  std::string utf16;
  for (char c : name.substr(0, 15)) utf16 += std::string{c, '\0'};
  // A set is a file entry, a stream extension and a name entry: the name is 64 bytes in.
  for (uint64_t at = 64; at + 32 <= img.size(); at += 32) {
    if (img[at] == 0xC1 && std::memcmp(&img[at + 2], utf16.data(), utf16.size()) == 0 &&
        img[at - 32] == 0xC0 && img[at - 64] == 0x85) {
      return at - 64;
    }
  }
  return 0;
}
