// SPDX-License-Identifier: GPL-3.0-or-later
#include "exfat/boot_region.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "exfat/checksums.h"
#include "exfat/layout.h"
#include "exfat/le_fields.h"

namespace exfat {
namespace {

constexpr uint8_t kJump[3] = {0xEB, 0x76, 0x90};
constexpr char kName[9] = "EXFAT   ";

bool SignatureOk(const uint8_t* sector) {
  return std::memcmp(sector + kBootJump, kJump, 3) == 0 &&
         std::memcmp(sector + kBootFileSystemName, kName, 8) == 0 &&
         sector[kBootSignature] == 0x55 && sector[kBootSignature + 1] == 0xAA;
}

Result Refuse(const std::string& why) { return Result(EIO, "Damaged exFAT boot region: " + why); }

}  // namespace

bool HasExfatSignature(SectorDevice& device) {
  uint8_t sector[512];
  return device.Read(0, 1, sector) == 0 && SignatureOk(sector);
}

Result ParseBootRegion(const uint8_t* region, uint64_t deviceSectors, Geometry* g) {
  const uint8_t* b = region;
  if (!SignatureOk(b)) return Refuse("no exFAT signature");
  for (uint32_t i = 0; i < kBootMustBeZeroLength; ++i) {
    if (b[kBootMustBeZero + i] != 0) return Refuse("bytes 11 to 63 are not zero");
  }
  if (b[kBootSectorShift] != 9) {
    return Result(ENOTSUP, "exFAT volumes with sectors other than 512 bytes are not supported");
  }
  Geometry out;
  out.revision = Get16(b + kBootRevision);
  if ((out.revision >> 8) != 1) return Result(ENOTSUP, "Unknown exFAT revision");
  out.volumeSectors = Get64(b + kBootVolumeLength);
  out.fatOffset = Get32(b + kBootFatOffset);
  out.fatLength = Get32(b + kBootFatLength);
  out.heapOffset = Get32(b + kBootClusterHeapOffset);
  out.clusterCount = Get32(b + kBootClusterCount);
  out.rootCluster = Get32(b + kBootRootCluster);
  out.serialNumber = Get32(b + kBootSerialNumber);
  out.volumeFlags = Get16(b + kBootVolumeFlags);
  out.clusterShift = b[kBootClusterShift];
  out.fatCount = b[kBootFatCount];
  out.percentInUse = b[kBootPercentInUse];
  if (out.clusterShift > 16) return Refuse("cluster size above 32 MiB");
  if (out.fatCount != 1 && out.fatCount != 2) return Refuse("FAT count is neither 1 nor 2");
  if (out.volumeSectors < 24) return Refuse("volume too small");
  if (out.volumeSectors > deviceSectors) return Refuse("volume larger than its device");
  if (out.fatOffset < 24) return Refuse("FAT inside the boot regions");
  if (out.clusterCount == 0 || out.clusterCount > kMaxClusterCount) return Refuse("cluster count");
  if (uint64_t{out.fatLength} * 128 < uint64_t{out.clusterCount} + 2)
    return Refuse("FAT too short");
  if (uint64_t{out.fatOffset} + uint64_t{out.fatLength} * out.fatCount > out.heapOffset) {
    return Refuse("FAT overlaps the cluster heap");
  }
  if (out.heapOffset + (uint64_t{out.clusterCount} << out.clusterShift) > out.volumeSectors) {
    return Refuse("cluster heap past the end of the volume");
  }
  if (!out.IsHeapCluster(out.rootCluster)) return Refuse("root folder outside the cluster heap");
  if ((out.volumeFlags & kVolumeFlagSecondFat) && out.fatCount != 2) {
    return Refuse("second FAT active on a volume with one");
  }
  for (uint32_t s = 1; s <= 8; ++s) {  // extended boot sectors end in their signature
    const uint8_t* e = region + s * 512;
    if (e[510] != 0x55 || e[511] != 0xAA) return Refuse("extended boot sector signature");
  }
  uint32_t sum = BootRegionChecksum(region);
  const uint8_t* sums = region + kChecksumSectorIndex * 512;
  for (uint32_t i = 0; i < 512; i += 4) {
    if (Get32(sums + i) != sum) return Refuse("boot checksum does not match");
  }
  *g = out;
  return Result();
}

Result ReadBootRegion(SectorDevice& device, uint64_t deviceSectors, Geometry* geometry) {
  std::vector<uint8_t> region(size_t{kBootRegionSectors} * 512);
  Result main(EIO, "The exFAT boot region cannot be read");
  if (device.Read(0, kBootRegionSectors, region.data()) == 0) {
    main = ParseBootRegion(region.data(), deviceSectors, geometry);
    if (main.ok() || main.code() == ENOTSUP) return main;
  }
  if (device.Read(kBackupBootSector, kBootRegionSectors, region.data()) == 0 &&
      ParseBootRegion(region.data(), deviceSectors, geometry).ok()) {
    geometry->fromBackup = true;
    return Result();
  }
  return main;
}

int WriteVolumeFlags(SectorDevice& device, uint16_t flags) {
  uint8_t sector[512];
  int r = device.Read(0, 1, sector);
  if (r != 0) return r;
  Put16(sector + kBootVolumeFlags, flags);
  return device.Write(0, 1, sector);
}

}  // namespace exfat
