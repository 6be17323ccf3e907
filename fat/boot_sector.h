// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT boot sector by byte offset: the BIOS parameter block, the extended boot record and the
// boot signature. Numbers are little-endian (fat/le_bytes.h).
#pragma once
#include <cstdint>

constexpr uint32_t kBootOemName = 3;  // 8 bytes, space padded
constexpr uint32_t kBootOemNameLength = 8;
constexpr uint32_t kBootBytesPerSector = 11;     // 16-bit
constexpr uint32_t kBootSectorsPerCluster = 13;  // 8-bit
constexpr uint32_t kBootReservedSectors = 14;    // 16-bit
constexpr uint32_t kBootFatCount = 16;           // 8-bit
constexpr uint32_t kBootRootEntries = 17;        // 16-bit; 0 on FAT32
constexpr uint32_t kBootTotalSectors16 = 19;     // 16-bit; 0 when the 32-bit count holds it
constexpr uint32_t kBootMedia = 21;              // 8-bit media descriptor, 0xF8 for a fixed disk
constexpr uint32_t kBootSectorsPerFat16 = 22;    // 16-bit; 0 on FAT32
constexpr uint32_t kBootTotalSectors32 = 32;     // 32-bit
// FAT32 only.
constexpr uint32_t kBootSectorsPerFat32 = 36;  // 32-bit
constexpr uint32_t kBootExtendedFlags = 40;    // 16-bit; bit 7: one active table, bits 0-3
constexpr uint32_t kBootRootCluster = 44;      // 32-bit
constexpr uint32_t kBootFsInfoSector = 48;     // 16-bit
constexpr uint32_t kBootBackupSector = 50;     // 16-bit; the backup boot sector, 0 for none

// The extended boot record begins at 36 on FAT12/16 and at 64 on FAT32; its fields lie at the
// same distances from its start on both.
constexpr uint32_t kExtendedRecord16 = 36;
constexpr uint32_t kExtendedRecord32 = 64;
constexpr uint32_t kExtendedSignature = 2;  // kExtendedRecordMark when serial and label follow
constexpr uint32_t kExtendedSerial = 3;     // 32-bit volume serial number
constexpr uint32_t kExtendedLabel = 7;      // 11 bytes, space padded
constexpr uint32_t kExtendedLabelLength = 11;
constexpr uint32_t kExtendedFsType = 18;  // 8 bytes, "FAT12   " and the like
constexpr uint8_t kExtendedRecordMark = 0x29;

constexpr uint32_t kBootPartitionTable = 446;  // four 16-byte entries of a partitioned disk
constexpr uint32_t kBootSignature = 510;       // the bytes 0x55 0xAA
