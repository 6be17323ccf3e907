// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/sector_device.h"

int ReadSectors(SectorDevice* device, uint64_t sector, uint64_t count, uint8_t* buffer) {
  if (count == 0) return 0;
  return device->Read(sector, count, buffer);
}

int WriteSectors(SectorDevice* device, uint64_t sector, uint64_t count, const uint8_t* buffer) {
  if (count == 0) return 0;
  return device->Write(sector, count, buffer);
}

int SyncSectors(SectorDevice* device) { return device->Sync(); }
