// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fault_device.h"

#include <errno.h>

bool FaultDevice::Fires(Trigger* t) {
  if (t->firing) return true;
  if (t->countdown == 0) return false;
  if (--t->countdown > 0) return false;
  t->firing = t->sticky;
  return true;
}

bool FaultDevice::Outside(uint64_t sector, uint64_t count) {
  if (volumeSectors_ == 0 || (count <= volumeSectors_ && sector <= volumeSectors_ - count))
    return false;
  ++outOfRange_;
  return true;
}

int FaultDevice::Read(uint64_t sector, uint64_t count, uint8_t* buffer) {
  ++reads_;
  if (count > largestRead_) largestRead_ = count;
  if (Outside(sector, count) || Fires(&read_)) return -EIO;
  return ReadSectors(inner_, sector, count, buffer);
}

int FaultDevice::Write(uint64_t sector, uint64_t count, const uint8_t* buffer) {
  ++writes_;
  if (count > largestWrite_) largestWrite_ = count;
  if (Outside(sector, count) || Fires(&write_)) return -EIO;
  sectorsWritten_ += count;
  return WriteSectors(inner_, sector, count, buffer);
}

int FaultDevice::Sync() {
  ++syncs_;
  if (failSync_) return -EIO;
  return SyncSectors(inner_);
}
