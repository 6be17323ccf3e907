// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-volume conversions between containers and plain FAT image files.
#pragma once
#include <wx/string.h>

#include <string>
#include <vector>

#include "container/container.h"

// Writes the open volume's plaintext sectors (as many as its boot sector counts) to a new host
// image file (mode 0600), under a temporary name that becomes `imagePath` only once the image is
// complete and synced. An existing file there is kept (and the call fails) unless `replace`; the
// container itself, through a link or as another hard link, is never a target. true, or false
// with errorText set.
[[nodiscard]] bool DecryptVolumeToImage(Container& container, const std::string& imagePath,
                                        bool replace = false);

struct EncryptOptions {
  VolumeFormat format = VolumeFormat::kTrueCryptLrw;
  int chainId = 0;                  // LRW generation: 0..10; XTS era: index into kXtsChains
  std::string hash = "rmd160";      // LRW generation: rmd160, sha1 or whirlpool; XTS era: a PRF
                                    // name of volume/header_kdf.h
  int pim = 0;                      // VeraCrypt only
  uint16_t trueCryptHeaderVersion = kTrueCryptHeaderVersion;  // TrueCrypt XTS: 3, 4 or 5
  std::vector<std::string> keyfiles;  // applied to both volumes' passwords
  std::string hiddenImage;          // empty: no hidden volume
  const char* hiddenPassword = "";  // zero-terminated, for the hidden volume
};

// Makes a new container file (which must not exist yet) from a FAT image, with the OEM name
// set to MSDOS5.0 in the encrypted copy. true, or false with the message in `errorText` (there
// is no container record yet).
[[nodiscard]] bool EncryptImageToContainer(const std::string& imagePath,
                                           const std::string& containerPath, const char* password,
                                           const EncryptOptions& options, wxString& errorText);
