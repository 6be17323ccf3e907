// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/plain_device.h"

#include <errno.h>

#include <cstring>

#include "platform/host_file.h"

bool MemoryDevice::InRange(uint64_t sector, uint64_t count) const {
  const uint64_t sectors = image_.size() / kSectorSize;
  return count <= sectors && sector <= sectors - count;
}

int MemoryDevice::Read(uint64_t sector, uint64_t count, uint8_t* buffer) {
  if (!InRange(sector, count)) return -ENOSPC;
  std::memcpy(buffer, image_.data() + sector * kSectorSize, size_t{count} * kSectorSize);
  return 0;
}

int MemoryDevice::Write(uint64_t sector, uint64_t count, const uint8_t* buffer) {
  if (!InRange(sector, count)) return -ENOSPC;
  std::memcpy(image_.data() + sector * kSectorSize, buffer, size_t{count} * kSectorSize);
  return 0;
}

PlainFileDevice::PlainFileDevice(const std::string& path) : fd_(OpenContainerFile(path)) {}

PlainFileDevice::~PlainFileDevice() { CloseFile(fd_); }

int PlainFileDevice::Read(uint64_t sector, uint64_t count, uint8_t* buffer) {
  return ReadAt(fd_, sector * kSectorSize, buffer, size_t{count} * kSectorSize) ? 0 : -errno;
}

int PlainFileDevice::Write(uint64_t sector, uint64_t count, const uint8_t* buffer) {
  return WriteAt(fd_, sector * kSectorSize, buffer, size_t{count} * kSectorSize) ? 0 : -errno;
}

int PlainFileDevice::Sync() { return SyncFileData(fd_) ? 0 : -errno; }
