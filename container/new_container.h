// SPDX-License-Identifier: GPL-3.0-or-later
// A new container of a given size with an empty file system inside, made without any plaintext
// image on the host: the data areas are filled with random bytes and the file system is written
// through the encryption. With a hidden volume the outer file system spans the whole outer
// volume and the hidden volume lies at the end of its free space.
#pragma once
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "volume/volume_format.h"

// The file systems a new container can hold.
enum class NewFileSystem { kFat, kExFat, kNtfs, kExt4 };

// "fat", "exfat", "ntfs", "ext4"; false for another name.
bool ParseNewFileSystem(const std::string& name, NewFileSystem* kind);

// Whether a hidden volume can lie inside a new file system of `kind`: only where the tables sit
// at the start (FAT, exFAT); ext4's and NTFS's lie all over their volumes.
bool TakesHiddenVolume(NewFileSystem kind);

struct CreateOptions {
  VolumeFormat format = VolumeFormat::kVeraCrypt;
  uint64_t size = 0;             // bytes of the container file
  int chainId = 0;               // LRW generation: 0..10; XTS era: index into kXtsChains
  std::string hash = "sha512";   // LRW generation: rmd160, sha1 or whirlpool; XTS era: a PRF
  int pim = 0;                   // VeraCrypt only
  std::vector<std::string> keyfiles;  // applied to both volumes' passwords
  NewFileSystem fileSystem = NewFileSystem::kFat;
  int fatBits = 0;               // 12, 16, 32; 0 = by size
  uint64_t hiddenSize = 0;       // bytes of the hidden volume; 0 = none
  const char* hiddenPassword = "";
  // Called as the data areas are written: bytes done of all.
  std::function<void(uint64_t done, uint64_t total)> progress;
};

// The smallest container `options` can make (with its hidden volume), in bytes.
uint64_t SmallestContainer(const CreateOptions& options);

// Makes the new container file `path` (which must not exist). Interrupted (a stop request) or
// failed, it leaves nothing behind. true, or false with *error set.
[[nodiscard]] bool CreateContainer(const std::string& path, const char* password,
                                   const CreateOptions& options, wxString* error);
