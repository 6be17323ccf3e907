#include "volume/plain_device.h"

#include <cstring>

#include "platform/host_file.h"

bool MemoryDevice::InRange(uint32_t sector, uint32_t count) const {
  return (uint64_t{sector} + count) * kSectorSize <= image_.size();
}

int MemoryDevice::Read(uint32_t sector, uint32_t count, uint8_t* buffer) {
  if (!InRange(sector, count)) return 0;
  std::memcpy(buffer, image_.data() + uint64_t{sector} * kSectorSize, size_t{count} * kSectorSize);
  return 1;
}

int MemoryDevice::Write(uint32_t sector, uint32_t count, const uint8_t* buffer) {
  if (!InRange(sector, count)) return 0;
  std::memcpy(image_.data() + uint64_t{sector} * kSectorSize, buffer, size_t{count} * kSectorSize);
  return 1;
}

PlainFileDevice::PlainFileDevice(const std::string& path) : fd_(OpenContainerFile(path)) {}

PlainFileDevice::~PlainFileDevice() { CloseFile(fd_); }

int PlainFileDevice::Read(uint32_t sector, uint32_t count, uint8_t* buffer) {
  return ReadAt(fd_, uint64_t{sector} * kSectorSize, buffer, size_t{count} * kSectorSize) ? 1 : 0;
}

int PlainFileDevice::Write(uint32_t sector, uint32_t count, const uint8_t* buffer) {
  return WriteAt(fd_, uint64_t{sector} * kSectorSize, buffer, size_t{count} * kSectorSize) ? 1 : 0;
}

int PlainFileDevice::Sync() { return SyncFileData(fd_) ? 1 : 0; }
