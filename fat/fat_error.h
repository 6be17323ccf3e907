// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's error numbers and their fixed message texts.
#pragma once
#include <cstdint>

// Set by a failing engine operation, left alone by a successful one.
using FatError = int32_t;

enum FatErrorCode : int32_t {
  kFatNotEmpty = 1,         // a folder to delete still holds entries
  kFatNotFound = 2,         // the path names nothing
  kFatIoError = 5,          // device failure, broken chain or entry set
  kFatBadState = 9,         // handle or iterator not in use or lacking access
  kFatBadFlags = 13,        // open access bits 3
  kFatExists = 17,          // the target already exists
  kFatCrossPartition = 18,  // rename between partitions (no longer returned)
  kFatNoPartition = 19,     // no partition was given
  kFatNotFolder = 20,       // a parent is missing or a file; listing a file
  kFatIsFolder = 21,        // opening a folder as a file
  kFatBadPath = 22,         // malformed path or a refused operation on root / dot entries
  kFatTooLarge = 27,        // a file would reach 4 GiB
  kFatNoSpace = 28,         // no cluster or no room for the entry set
  kFatReadOnly = 30,        // write access to a read-only file
  kFatPastEnd = 75,         // a read reached past the end of the file
  kFatBadName = 84,         // a new name is not valid UTF-8, too long, or holds a refused character
  kFatNotSupported = 99,
};

// The message for an error number; "Unknown error" for numbers outside the table.
const char* FatErrorText(FatError error);
