// SPDX-License-Identifier: GPL-3.0-or-later
// Makes an image of a drive under system encryption as TrueCrypt's and VeraCrypt's boot-time
// encryption leaves it: a partition table (MBR, or a protective MBR with a GPT and its backup at
// the drive's end) in the clear, the header at byte 31744 (the last sector of the 63-sector first
// track) with the system flag and the system iteration counts, one partition encrypted with its
// data units numbered by absolute drive sector, and optionally a second one left in the clear.
//
// Layout (sectors of 512 bytes): 0 MBR; GPT header at 1 and entries at 2-33; random bytes over
// the rest of the first track (where the boot loader lies); header at 62; partitions from sector
// 2048, each starting at a multiple of 2048; a GPT's backup entries and header in the last 33
// sectors. The header's encrypted area (bytes 108 and 116) is the encrypted partition exactly.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "volume/header_kdf.h"
#include "volume/partition_table.h"
#include "volume/volume_format.h"

struct DrivePartitionSource {
  std::string imagePath;                // a plaintext image on the host; or, when empty,
  std::span<const uint8_t> imageBytes;  // the plaintext bytes themselves
  uint64_t sectorCount = 0;             // the partition's size; 0 = the image rounded up to 512
  bool encrypted = true;                // exactly one partition of the drive is encrypted
  uint8_t mbrType = 0x0C;               // MBR type byte (FAT32 with LBA by default)
  std::string gptName;                  // ASCII name of the GPT entry
};

struct SystemDriveOptions {
  std::string drivePath;
  VolumeFormat format = VolumeFormat::kVeraCrypt;  // kTrueCrypt or kVeraCrypt
  PartitionScheme scheme = PartitionScheme::kMbr;
  std::string_view password;           // keyfiles applied already; the caller wipes it
  int xtsChain = 0;                    // index into kXtsChains the format offers
  HeaderKdf kdf = HeaderKdf::kSha256;  // a PRF the format offers for system encryption
  int pim = 0;                         // VeraCrypt only
  std::vector<DrivePartitionSource> partitions;  // one or two, in drive order
  bool overwrite = false;  // false: refuse an existing file; true: replace it once complete
};

// Writes the drive image. false with a message in *error (nothing left behind) on bad options
// (no or several encrypted partitions, more than two partitions, a PRF or chain the format does
// not offer for system encryption), an unreadable image or an unwritable target.
[[nodiscard]] bool BuildSystemDrive(const SystemDriveOptions& options, std::string* error);
