// SPDX-License-Identifier: GPL-3.0-or-later
// Header backups in a file of their own, and putting headers back from one or from the backup
// headers a container carries at its end.
//
// A backup file holds every place a header can have, encrypted as the container holds them, so
// that it is made without a password and opens with the passwords of both volumes:
//   0        the container's first 131072 bytes: the standard header, and the hidden header of
//            TrueCrypt 6.0 on and VeraCrypt, each in its header area (a shorter container: all
//            of it, then random bytes)
//   131072   the 512 bytes at the hidden-header place of the LRW generation and of TrueCrypt
//            header version 3 (S - 1536 in a container of S bytes)
// Nothing in it is in the clear, so it looks like random bytes, as the headers do.
//
// A restore first opens the headers it would write, with the password, as if they stood in the
// container (its own size decides where the volumes lie, so a backup of another container does
// not pass), and then writes the two header slots of that layout, the other volume's first and
// the one that opened last, each in one write of its 512 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "volume/header_rekey.h"

constexpr uint64_t kHeaderBackupFirstAreas = 131072;  // the container's first bytes, copied
constexpr uint64_t kHeaderBackupTrailerSlot = kHeaderBackupFirstAreas;  // then the S - 1536 slot
constexpr uint64_t kHeaderBackupBytes = kHeaderBackupFirstAreas + 512;

// Copies the header places of the container `fd` (`fileSize` bytes) into `backup`
// (kHeaderBackupBytes). false with *error set when the file cannot be read or is too short to be
// a container.
bool ReadHeaderBackup(int fd, uint64_t fileSize, uint8_t* backup, std::string* error);

enum class HeaderSource {
  kBackupFile,  // the bytes of a backup file
  kEmbedded,    // the backup headers at the container's end (TrueCrypt 6.0 on, VeraCrypt)
};

// Puts back the headers of the container `fd` from `source` (`backup`: kHeaderBackupBytes of a
// backup file; ignored for kEmbedded) when `password` (keyfiles applied) opens one of them under
// `trials`. kNoMatch when none opens (nothing written); kFailed with *error set on a read or
// write failure, and for kEmbedded on a container without backup headers. *report says which
// volume opened and how many header slots were written.
RekeyResult RestoreVolumeHeaders(int fd, uint64_t fileSize, HeaderSource source,
                                 std::span<const uint8_t> backup,
                                 std::span<const uint8_t> password, const RekeyTrials& trials,
                                 const HeaderWrite& write, RekeyReport* report,
                                 std::string* error);
