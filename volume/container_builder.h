// SPDX-License-Identifier: GPL-3.0-or-later
// Makes a container file from plaintext volume images: a standard volume and optionally a hidden
// one, each with its own password, chain and hash, random salt and random data keys, in any of
// the generations of volume/volume_format.h.
//
// Layout of an LRW-generation result (S = file size, D = outer data size, H = hidden data size):
//   0          outer header (salt, then the encrypted area)
//   512        outer data area, D bytes
//   512 + D    hidden data area, H bytes (= S - H - 1536), only with a hidden volume
//   S - 1536   hidden header, or random bytes without a hidden volume
//   S - 1024   1024 random bytes
// Data beyond an image's end (up to D or H) holds encrypted zero sectors. A volume made without an
// image (randomFill) holds random bytes and the file system its `format` writes: the outer one's
// spans D + H, the whole outer volume, with the hidden volume at the end of its free space.
//
// An XTS-era result (TrueCrypt header version 4 or 5, or VeraCrypt) has
// S = 131072 + D + H + 131072:
// the header areas, the outer data area (D bytes, from 131072), the hidden data area right after
// it (H bytes), then the backup header areas. The outer header's data area spans D + H, as the
// hidden volume lies in the outer volume's free space. Every byte of the header areas that no
// header occupies is random; backup headers carry the same keys under their own salts.
// TrueCrypt header version 3 has the LRW generation's layout above (S = 512 + D + H + 1536, the
// outer volume size S - 512) and no backup headers; as TrueCrypt 5.0-5.1a, it stores 0 as the
// data offset and size of both volumes, which the layout fixes.
//
// The builder keys private contexts of its own and never touches an open container's context,
// so a container may stay open while another is built.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "volume/header_kdf.h"
#include "volume/sector_device.h"
#include "volume/volume_format.h"

struct VolumeSource {
  std::string_view password;            // any bytes, empty allowed; the caller owns and wipes them
                                        // (keyfiles applied already)
  int chainId = 0;                      // LRW generation: 0..10
  std::string hashName = "rmd160";      // LRW generation: "rmd160", "sha1" or "whirlpool"
  int xtsChain = 0;                     // XTS era: index into kXtsChains the format offers
  HeaderKdf kdf = HeaderKdf::kSha512;   // XTS era: a PRF the format offers
  int pim = 0;                          // VeraCrypt: PIM, 0 for the default cost
  std::string imagePath;                // a plaintext image on the host, streamed; or, when empty,
  std::span<const uint8_t> imageBytes;  // the plaintext bytes themselves
  uint64_t dataSize = 0;                // data area bytes; 0 = the image rounded up to 512
  // When set, called once with the image's first bytes (the first MiB, or the whole image when
  // shorter) before they are encrypted: the caller may change them there, as the container layer
  // sets the boot sector's OEM name. The image itself is never changed.
  std::function<void(uint8_t* start, size_t length)> prepareStart;
  // A new volume without an image (imagePath and imageBytes empty): its data area is filled with
  // random bytes written as they are, so that the free space of its file system reads as random
  // bytes under any key, and `format` is then called with a device over the volume (its keys)
  // and the number of sectors its file system is to span, to write the file system through the
  // encryption. false with *error set makes the build fail (nothing left behind). A volume from
  // an image may have a `format` too: it is called the same way once the image is written, as
  // the container layer makes an outer image's file system span the hidden volume.
  bool randomFill = false;
  std::function<bool(SectorDevice* device, uint64_t sectors, std::string* error)> format;
};

struct BuildOptions {
  std::string containerPath;
  VolumeFormat format = VolumeFormat::kTrueCryptLrw;
  VolumeSource outer;
  bool withHidden = false;
  VolumeSource hidden;
  uint16_t trueCryptHeaderVersion = kTrueCryptHeaderVersion;  // kTrueCrypt: 3, 4 or 5
  bool overwrite = false;  // false: refuse to replace an existing file; true: replace it
                           // atomically once the new container is complete
  // Called after each MiB of data area written: bytes done of all the data areas' bytes.
  std::function<void(uint64_t done, uint64_t total)> progress;
};

// Writes the container. false with a message in *error (nothing left behind) on bad options, an
// unreadable image, a data size smaller than its image or an unwritable target.
[[nodiscard]] bool BuildContainer(const BuildOptions& options, std::string* error);

// Creates `path` (mode 0600) and has `write` fill the descriptor: in place when `overwrite` is
// false (an existing file is refused), else beside it and renamed over it once `write`
// succeeded, so a failure loses nothing. false with *error set (by `write`, or naming the path);
// nothing is left behind then.
[[nodiscard]] bool WriteNewContainerFile(const std::string& path, bool overwrite,
                                         const std::function<bool(int fd)>& write,
                                         std::string* error);
