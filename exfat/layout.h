// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT's on-disk layout: byte offsets of the boot sector's fields and of the directory entries',
// entry type codes and the FAT's special values. Sectors are 512 bytes (the device's).
#pragma once
#include <cstdint>

namespace exfat {

// Boot region: 12 sectors (boot sector, 8 extended boot sectors, OEM parameters, reserved,
// checksum sector), then the backup region of the same shape.
constexpr uint32_t kBootRegionSectors = 12;
constexpr uint32_t kBackupBootSector = 12;
constexpr uint32_t kChecksumSectorIndex = 11;

// Boot sector fields.
constexpr uint32_t kBootJump = 0;            // 3 bytes EB 76 90
constexpr uint32_t kBootFileSystemName = 3;  // 8 bytes "EXFAT   "
constexpr uint32_t kBootMustBeZero = 11;     // 53 bytes
constexpr uint32_t kBootMustBeZeroLength = 53;
constexpr uint32_t kBootPartitionOffset = 64;    // 8
constexpr uint32_t kBootVolumeLength = 72;       // 8, sectors
constexpr uint32_t kBootFatOffset = 80;          // 4, sectors
constexpr uint32_t kBootFatLength = 84;          // 4, sectors
constexpr uint32_t kBootClusterHeapOffset = 88;  // 4, sectors
constexpr uint32_t kBootClusterCount = 92;       // 4
constexpr uint32_t kBootRootCluster = 96;        // 4
constexpr uint32_t kBootSerialNumber = 100;      // 4
constexpr uint32_t kBootRevision = 104;          // 2, major.minor
constexpr uint32_t kBootVolumeFlags = 106;       // 2 (outside the checksum)
constexpr uint32_t kBootSectorShift = 108;       // 1
constexpr uint32_t kBootClusterShift = 109;      // 1
constexpr uint32_t kBootFatCount = 110;          // 1
constexpr uint32_t kBootPercentInUse = 112;      // 1 (outside the checksum)
constexpr uint32_t kBootSignature = 510;         // 2, 55 AA

constexpr uint16_t kVolumeFlagSecondFat = 0x0001;  // the second FAT and bitmap are active
constexpr uint16_t kVolumeFlagDirty = 0x0002;

// FAT entries.
constexpr uint32_t kFirstCluster = 2;
constexpr uint32_t kFatBad = 0xFFFFFFF7;
constexpr uint32_t kFatEnd = 0xFFFFFFFF;
constexpr uint32_t kMaxClusterCount = 0xFFFFFFF5;

// Directory entries: 32 bytes; the type byte's bit 7 says in use, bit 6 secondary, bit 5 benign.
constexpr uint32_t kEntrySize = 32;
constexpr uint32_t kEntriesPerSector = 512 / kEntrySize;
constexpr uint8_t kEntryEnd = 0x00;  // this entry and every later one are unused
constexpr uint8_t kEntryInUse = 0x80;
constexpr uint8_t kTypeBitmap = 0x81;
constexpr uint8_t kTypeUpcase = 0x82;
constexpr uint8_t kTypeLabel = 0x83;
constexpr uint8_t kTypeFile = 0x85;
constexpr uint8_t kTypeStream = 0xC0;
constexpr uint8_t kTypeName = 0xC1;
constexpr uint8_t kTypeSecondaryBit = 0x40;

// Fields every entry that names clusters carries (bitmap, up-case table, stream extension).
constexpr uint32_t kEntryFirstCluster = 20;  // 4
constexpr uint32_t kEntryDataLength = 24;    // 8

constexpr uint32_t kBitmapFlags = 1;  // bit 0: the second bitmap
constexpr uint32_t kUpcaseChecksum = 4;
constexpr uint32_t kLabelLength = 1;  // characters, at most 11
constexpr uint32_t kLabelText = 2;    // UTF-16LE
constexpr uint32_t kLabelMaxChars = 11;

// File entry.
constexpr uint32_t kFileSecondaryCount = 1;
constexpr uint32_t kFileSetChecksum = 2;  // 2
constexpr uint32_t kFileAttributes = 4;   // 2
constexpr uint32_t kFileCreateTime = 8;   // 4
constexpr uint32_t kFileModifyTime = 12;  // 4
constexpr uint32_t kFileAccessTime = 16;  // 4
constexpr uint32_t kFileCreate10ms = 20;
constexpr uint32_t kFileModify10ms = 21;
constexpr uint32_t kFileCreateUtcOffset = 22;
constexpr uint32_t kFileModifyUtcOffset = 23;
constexpr uint32_t kFileAccessUtcOffset = 24;
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kAttrArchive = 0x20;

// Stream extension entry.
constexpr uint32_t kStreamFlags = 1;
constexpr uint32_t kStreamNameLength = 3;
constexpr uint32_t kStreamNameHash = 4;         // 2
constexpr uint32_t kStreamValidDataLength = 8;  // 8
constexpr uint8_t kStreamAllocationPossible = 0x01;
constexpr uint8_t kStreamNoFatChain = 0x02;
// One of the flag bits left to implementations: this engine marks the source of a rename with it
// while the target set takes the same clusters, so that a mount after an interruption knows which
// of two sets on one stream is the name being left (Volume::RepairInterruptedRenames).
constexpr uint8_t kStreamRenameSource = 0x80;

// File name entry.
constexpr uint32_t kNameFlags = 1;
constexpr uint32_t kNameText = 2;  // 15 UTF-16LE characters
constexpr uint32_t kNameCharsPerEntry = 15;
constexpr uint32_t kMaxNameChars = 255;

// Limits.
constexpr uint64_t kMaxDirectoryBytes = 256ull << 20;
constexpr uint32_t kMinSetEntries = 3;   // file, stream, one name entry
constexpr uint32_t kMaxSetEntries = 19;  // file, stream, 17 name entries

}  // namespace exfat
