// Makes a container file from plaintext volume images: a standard volume and optionally a hidden
// one, each with its own password, chain and hash, random salt and random data keys.
//
// Layout of the result (S = file size, D = outer data size, H = hidden data size):
//   0          outer header (salt, then the encrypted area)
//   512        outer data area, D bytes
//   512 + D    hidden data area, H bytes (= S - H - 1536), only with a hidden volume
//   S - 1536   hidden header, or random bytes without a hidden volume
//   S - 1024   1024 random bytes
// Data beyond an image's end (up to D or H) holds encrypted zero sectors.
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

struct VolumeSource {
  std::string_view password;            // any bytes, empty allowed; the caller owns and wipes them
  int chainId = 0;                      // 0..10
  std::string hashName = "rmd160";      // "rmd160", "sha1" or "whirlpool"
  std::string imagePath;                // a plaintext image on the host, streamed; or, when empty,
  std::span<const uint8_t> imageBytes;  // the plaintext bytes themselves
  uint64_t dataSize = 0;                // data area bytes; 0 = the image rounded up to 512
  // When set, called once with the image's first bytes (the first MiB, or the whole image when
  // shorter) before they are encrypted: the caller may change them there, as the container layer
  // sets the boot sector's OEM name. The image itself is never changed.
  std::function<void(uint8_t* start, size_t length)> prepareStart;
};

struct BuildOptions {
  std::string containerPath;
  VolumeSource outer;
  bool withHidden = false;
  VolumeSource hidden;
  bool overwrite = false;  // false: refuse to replace an existing file; true: replace it
                           // atomically once the new container is complete
};

// Writes the container. false with a message in *error (nothing left behind) on bad options, an
// unreadable image, a data size smaller than its image or an unwritable target.
[[nodiscard]] bool BuildContainer(const BuildOptions& options, std::string* error);
