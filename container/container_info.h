// SPDX-License-Identifier: GPL-3.0-or-later
// What the command line's "info" shows about an open container.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "container/container.h"

struct ContainerInfo {
  bool hiddenVolume = false;
  bool hiddenProtected = false;  // an outer volume opened with hidden-volume protection
  bool systemEncryption = false;  // a drive under system encryption
  std::string partition;  // system encryption: "1 of 2 (MBR): Partition 1 (sector 2048, ...)"
  std::string format;   // "TrueCrypt 7 (XTS)" or "VeraCrypt"; empty for the LRW generation
  int headerVersion = 0;  // XTS era: the header's format version (TrueCrypt 3-5); 0 for LRW
  bool earlierKeyfileRule = false;  // opened by the keyfile rule of earlier versions of this
                                    // program (Container::earlierKeyfileRule)
  int chainId = 0;      // LRW generation: 0..10
  std::string ciphers;  // LRW generation: in encryption order, e.g. "Twofish, AES"; XTS era: the
                        // chain's name, e.g. "AES-Twofish-Serpent"
  std::string hash;     // the PRF: "RIPEMD-160", "SHA-1", "Whirlpool", "SHA-512", "SHA-256",
                        // "Streebog", "BLAKE2s-256" or "Argon2id"
  std::string fileSystem;  // "FAT12", "FAT16", "FAT32", ...
  // What the file system tells of itself, in its order: ("Label", "DOCS"), ("Serial",
  // "1A2B-3C4D"), ("Cluster size", "4096 bytes").
  std::vector<std::pair<std::string, std::string>> fileSystemFacts;
  double totalMegabytes = 0;
  double usedMegabytes = 0;
  double freeMegabytes = 0;
};

// The value of the file-system fact `label` ("Label"), or empty when the file system has none.
std::string FileSystemFact(const ContainerInfo& info, const std::string& label);

// true with `info` filled; false, with errorText set, when the container is not open.
[[nodiscard]] bool DescribeContainer(Container& container, ContainerInfo* info);
