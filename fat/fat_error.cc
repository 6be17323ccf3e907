// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/fat_error.h"

namespace {

struct ErrorText {
  FatError number;
  const char* text;
};

constexpr ErrorText kTexts[] = {
    {kFatNotEmpty, "The directory is not empty"},
    {kFatNotFound, "File/Directory not found"},
    {kFatIoError, "invalid cluster or directory entry"},
    {kFatBadState, "Invalid state"},
    {kFatBadFlags, "Invalid open flag chosen"},
    {kFatExists, "file or directory already exists"},
    {kFatCrossPartition, "file/directory found on wrong partition"},
    {kFatNoPartition, "Partition not open"},
    {kFatNotFolder, "path is not a valid directory"},
    {kFatIsFolder, "Cannot open a directory"},
    {kFatBadPath, "Invalid path selected"},
    {kFatTooLarge, "EFBIG"},
    {kFatNoSpace, "Not enough space to add new"},
    {kFatReadOnly, "Partition is read only"},
    {kFatPastEnd, "Attempted to access past end of file"},
    {kFatBadName, "Invalid file name"},
    {kFatNotSupported, "ENOTSUP"},
};

}  // namespace

const char* FatErrorText(FatError error) {
  for (const ErrorText& e : kTexts) {
    if (e.number == error) return e.text;
  }
  return "Unknown error";
}
