#include "volume/sector_device.h"

int ReadSectors(SectorDevice* device, uint32_t sector, uint32_t count, uint8_t* buffer) {
  if (count == 0) return 1;
  return device->Read(sector, count, buffer);
}

int WriteSectors(SectorDevice* device, uint32_t sector, uint32_t count, const uint8_t* buffer) {
  if (count == 0) return 1;
  return device->Write(sector, count, buffer);
}

int SyncSectors(SectorDevice* device) { return device->Sync(); }
