// SPDX-License-Identifier: GPL-3.0-or-later
// The container generations this program reads and writes, and where the XTS-era formats keep
// their headers. Layout of a TrueCrypt (header version 4 on) or VeraCrypt container of S bytes:
//   0          standard header (512 bytes), then random bytes to 65536
//   65536      hidden header (512 bytes) or random bytes, then random bytes to 131072
//   131072     data area of the standard (outer) volume; a hidden volume lies inside it
//   S - 131072 backup of the standard header (its own salt), then random bytes
//   S - 65536  backup of the hidden header, or random bytes
// TrueCrypt header version 3 (5.0-5.1a) keeps the older layout: data area at 512 (its first
// data unit numbered 1, as units count from the start of the file), the hidden header at
// S - 1536 with the hidden data area right before it, and no backup headers. Such headers store
// 0 as their data offset and size (volume/xts_header.h ResolveXtsDataArea); later ones give both,
// and an open follows them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum class VolumeFormat {
  kTrueCryptLrw,  // TrueCrypt 4.1-4.3a: LRW mode
  kTrueCrypt,     // TrueCrypt 5.0-7.1a: XTS mode, signature "TRUE"
  kVeraCrypt,     // signature "VERA"
};

constexpr uint64_t kXtsHeaderAreaBytes = 65536;
constexpr uint64_t kXtsHiddenHeaderOffset = 65536;
constexpr uint64_t kXtsDataAreaOffset = 131072;
constexpr uint64_t kXtsBackupAreaBytes = 131072;  // both backup header areas at the end

constexpr uint64_t kXtsVersion3DataOffset = 512;
constexpr uint64_t kXtsVersion3HiddenTrailer = 1536;  // hidden header at S - 1536
constexpr uint16_t kTrueCryptVersion3Header = 3;

// What the builder writes into new XTS-era headers unless told to write an older TrueCrypt one.
constexpr uint16_t kTrueCryptHeaderVersion = 5;
constexpr uint16_t kVeraCryptHeaderVersion = 2;
constexpr uint16_t kVeraCryptRequiredProgramVersion = 0x0100;  // 1.0

// The oldest TrueCrypt that reads a header of `headerVersion` (3, 4 or 5): 5.0, 6.0 or 7.0.
constexpr uint16_t TrueCryptRequiredProgramVersion(uint16_t headerVersion) {
  return headerVersion <= 3 ? 0x0500 : headerVersion == 4 ? 0x0600 : 0x0700;
}

// Bytes of header key material derived for a trial: enough for the longest chain (three ciphers,
// each a primary and a secondary key of 32 bytes). Shorter chains use its beginning.
constexpr size_t kHeaderKeyMaterialBytes = 192;

// The longest password the format's own programs take, in bytes: TrueCrypt 64, VeraCrypt 128
// (since 1.24). A longer one would make a container that they cannot open.
constexpr size_t MaxPasswordBytes(VolumeFormat format) {
  return format == VolumeFormat::kVeraCrypt ? 128 : 64;
}

// "tc-lrw", "tc", "vc"; false for another name.
bool ParseVolumeFormat(const std::string& name, VolumeFormat* format);
// What info shows: "TrueCrypt (LRW)", "TrueCrypt 7 (XTS)", "VeraCrypt".
const char* VolumeFormatTitle(VolumeFormat format);
