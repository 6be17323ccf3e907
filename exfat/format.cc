// SPDX-License-Identifier: GPL-3.0-or-later
#include "exfat/format.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>

#include "exfat/checksums.h"
#include "exfat/layout.h"
#include "exfat/le_fields.h"
#include "exfat/name_text.h"

namespace exfat {
namespace {

// Lays out and writes an empty file system in units of 512-byte sectors. PlanFormat does
// arithmetic alone; Format calls it first and touches the device only afterwards. It zeroes the
// metadata area, fills in the FAT, the bitmap, the up-case table and the root folder, and ends
// with the two copies of the boot region. UpcaseTableBytes runs once for the plan and again for
// the write, so both must see the same size or the clusters in the layout no longer match the
// data. Device errors arrive as negative errno values and leave Format as EIO.
constexpr uint32_t kSector = 512;
constexpr uint32_t kRootClusters = 1;
constexpr uint64_t kSmallestVolume = 2048;  // sectors: 1 MiB
constexpr uint32_t kWriteRunSectors = 256;
constexpr uint8_t kSectorShift = 9;
constexpr uint16_t kRevision = 0x0100;
constexpr uint8_t kDriveSelect = 0x80;
constexpr uint32_t kBootDriveSelect = 111;
constexpr uint32_t kExtendedBootSignature = 508;  // 4 bytes, 00 00 55 AA
constexpr uint32_t kFatMedia = 0xFFFFFFF8;        // FAT entry 0

// The result is a power of two of sectors per cluster: shift 3 means 8 sectors, 4 KiB. The limits
// are inclusive, so a volume of exactly 256 MiB (524288 sectors) still gets 4 KiB clusters.
uint8_t ClusterShiftFor(uint64_t sectors) {
  if (sectors <= (256ull << 20) / kSector) return 3;  // 4 KiB
  if (sectors <= (32ull << 30) / kSector) return 6;   // 32 KiB
  return 8;                                           // 128 KiB
}

// Relies on integer division dropping the remainder: 24 rounded to 64 is 87 / 64 * 64 = 64, while
// an exact multiple stays as it is.
uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

int WriteZeros(SectorDevice& device, uint64_t first, uint64_t count) {
  // One 128 KiB buffer serves every call; longer ranges go out in runs of at most 256 sectors.
  static const std::vector<uint8_t> zeros(kWriteRunSectors * kSector, 0);
  for (uint64_t done = 0; done < count;) {
    const uint64_t run = std::min<uint64_t>(kWriteRunSectors, count - done);
    if (int result = device.Write(first + done, run, zeros.data()); result != 0) return result;
    done += run;
  }
  return 0;
}

// Writes `bytes` from `first`, the last sector padded with zeros.
int WriteBytes(SectorDevice& device, uint64_t first, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> padded(RoundUp(bytes.size(), kSector), 0);
  std::copy(bytes.begin(), bytes.end(), padded.begin());
  return device.Write(first, padded.size() / kSector, padded.data());
}

uint32_t ClustersFor(uint64_t bytes, uint32_t clusterBytes) {
  return static_cast<uint32_t>((bytes + clusterBytes - 1) / clusterBytes);
}

// One bit per cluster, so 9 clusters take 2 bytes. The count is widened first because adding 7 to
// a count near 2^32 would wrap.
uint64_t BitmapBytes(uint32_t clusterCount) { return (uint64_t{clusterCount} + 7) / 8; }

std::vector<uint8_t> BootRegion(uint64_t sectors, const FormatLayout& l, uint32_t serial,
                                uint32_t usedClusters) {
  std::vector<uint8_t> region(kBootRegionSectors * kSector, 0);
  uint8_t* boot = region.data();
  boot[kBootJump] = 0xEB;
  boot[kBootJump + 1] = 0x76;
  boot[kBootJump + 2] = 0x90;
  std::memcpy(boot + kBootFileSystemName, "EXFAT   ", 8);
  Put64(boot + kBootPartitionOffset, 0);
  Put64(boot + kBootVolumeLength, sectors);
  Put32(boot + kBootFatOffset, l.fatOffset);
  Put32(boot + kBootFatLength, l.fatLength);
  Put32(boot + kBootClusterHeapOffset, l.heapOffset);
  Put32(boot + kBootClusterCount, l.clusterCount);
  // The root folder takes the last of the metadata clusters: with 3 of them starting at cluster 2
  // it is cluster 4. Format must place it the same way.
  Put32(boot + kBootRootCluster, kFirstCluster + l.metadataClusters - kRootClusters);
  Put32(boot + kBootSerialNumber, serial);
  Put16(boot + kBootRevision, kRevision);
  Put16(boot + kBootVolumeFlags, 0);
  boot[kBootSectorShift] = kSectorShift;
  boot[kBootClusterShift] = l.clusterShift;
  boot[kBootFatCount] = 1;
  boot[kBootDriveSelect] = kDriveSelect;
  // Widened to 64 bits so that the multiplication by 100 cannot overflow. The division rounds
  // down, so 5 clusters of 1000 store 0.
  boot[kBootPercentInUse] = static_cast<uint8_t>(uint64_t{usedClusters} * 100 / l.clusterCount);
  boot[kBootSignature] = 0x55;
  boot[kBootSignature + 1] = 0xAA;
  for (uint32_t s = 1; s <= 8; ++s) Put32(region.data() + s * kSector + kExtendedBootSignature,
                                          0xAA550000);
  // Taken only once the fields and signatures above are in place, as a later change would make it
  // stale. The 4-byte sum is then repeated 128 times to fill the checksum sector.
  const uint32_t sum = BootRegionChecksum(region.data());
  uint8_t* checksums = region.data() + kChecksumSectorIndex * kSector;
  for (uint32_t i = 0; i < kSector; i += 4) Put32(checksums + i, sum);
  return region;
}

}  // namespace

std::vector<uint8_t> UpcaseTableBytes() {
  // The simple mappings as the C library's UTF-8 locale knows them; ASCII alone without one.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::vector<uint16_t> map(0x10000);
  for (uint32_t c = 0; c < 0x10000; ++c) {
    uint32_t upper = c;
    // ASCII letters are mapped by hand, so they fold even when the locale cannot be opened.
    // Surrogates are not characters by themselves and keep their identity mapping.
    if (c >= 'a' && c <= 'z') {
      upper = c - 'a' + 'A';
    } else if (utf8 != static_cast<locale_t>(nullptr) && c >= 0x80 &&
               (c < 0xD800 || c > 0xDFFF)) {
      upper = static_cast<uint32_t>(towupper_l(static_cast<wint_t>(c), utf8));
    }
    // Table entries are 16 bits wide; a mapping that leaves that range is replaced by the
    // character itself.
    map[c] = upper < 0x10000 ? static_cast<uint16_t>(upper) : static_cast<uint16_t>(c);
  }
  if (utf8 != static_cast<locale_t>(nullptr)) freelocale(utf8);
  std::vector<uint8_t> bytes;
  auto put = [&](uint16_t unit) {
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (uint32_t c = 0; c < 0x10000;) {
    uint32_t run = 0;
    while (c + run < 0x10000 && map[c + run] == c + run) ++run;
    // A run is stored as 0xFFFF and its length; U+FFFF itself only ever within one.
    if (run > 2 || (run > 0 && c + run == 0x10000)) {
      // Three or more identity mappings shrink to two units. U+0000 to U+0060, for example, are 97
      // mappings stored as FFFF 0061. The length always fits 16 bits because a to z never map to
      // themselves, so no run spans the whole table.
      put(0xFFFF);
      put(static_cast<uint16_t>(run));
      c += run;
    } else {
      // Also taken for the first of a run of one or two; the next pass counts what remains of it.
      put(map[c]);
      ++c;
    }
  }
  return bytes;
}

// The FAT's size depends on the cluster count and the count on the space the FAT leaves, so the
// loop below approaches the answer from above. *layout is assigned only on success.
Result PlanFormat(uint64_t sectors, FormatLayout* layout) {
  if (sectors < kSmallestVolume)
    return Result(EINVAL, "An exFAT file system needs at least 1 MiB");
  FormatLayout l;
  l.clusterShift = ClusterShiftFor(sectors);
  const uint32_t spc = 1u << l.clusterShift;
  // The table and the heap start on cluster boundaries, after the two boot regions.
  l.fatOffset = static_cast<uint32_t>(RoundUp(2 * kBootRegionSectors, spc));
  // Too high at first, since it ignores the FAT. For 2048 sectors: the FAT starts at 24, count is
  // 253, the FAT takes 2 sectors and the heap starts at 32, where only 252 clusters fit. The
  // second pass, with 252, again gives 2 sectors and heap 32, and ends.
  uint64_t count = (sectors - l.fatOffset) / spc;
  for (;;) {
    const uint64_t fatLength = RoundUp((count + kFirstCluster) * 4, kSector) / kSector;
    const uint64_t heap = RoundUp(l.fatOffset + fatLength, spc);
    if (heap >= sectors) return Result(EINVAL, "No exFAT file system fits in the volume");
    // Checked before the casts below, which would otherwise cut the offsets to 32 bits.
    if (heap > 0xFFFFFFFFull) return Result(EINVAL, "The volume is larger than exFAT can count");
    const uint64_t fits = (sectors - heap) / spc;
    if (fits >= count) {
      l.fatLength = static_cast<uint32_t>(fatLength);
      l.heapOffset = static_cast<uint32_t>(heap);
      break;
    }
    // Reached only when fits is below count, so the count falls on each pass and the loop must
    // end.
    count = fits;
  }
  if (count > kMaxClusterCount)
    return Result(EINVAL, "The volume is larger than exFAT can count");
  l.clusterCount = static_cast<uint32_t>(count);
  const uint32_t clusterBytes = kSector << l.clusterShift;
  l.metadataClusters = ClustersFor(BitmapBytes(l.clusterCount), clusterBytes) +
                       ClustersFor(UpcaseTableBytes().size(), clusterBytes) + kRootClusters;
  // Equality is refused too, so at least one cluster is left for files.
  if (l.metadataClusters >= l.clusterCount)
    return Result(EINVAL, "An exFAT file system needs at least 1 MiB");
  *layout = l;
  return Result();
}

// Layout, label and serial number are all settled before the first write, so an error in any of
// them leaves the device untouched. The label limit counts UTF-16 units: a character past U+FFFF
// uses two of the 11.
Result Format(SectorDevice& device, uint64_t sectors, const FormatOptions& options,
              FormatLayout* layout) {
  EXFAT_TRY(PlanFormat(sectors, layout));
  const FormatLayout& l = *layout;
  std::u16string label;
  if (!Utf8ToUtf16(options.label, &label) || label.size() > kLabelMaxChars)
    return Result(EINVAL, "An exFAT label has at most 11 characters");
  uint32_t serial = options.serial;
  // Zero asks for a random number, so a random zero is drawn again.
  while (serial == 0) {
    if (getrandom(&serial, sizeof serial, 0) != static_cast<ssize_t>(sizeof serial))
      return Result(EIO, "Cannot get random bytes");
  }
  auto failed = [](int result) {
    return Result(EIO, std::string("Cannot write the file system: ") + std::strerror(-result));
  };
  const uint32_t clusterBytes = kSector << l.clusterShift;
  const std::vector<uint8_t> upcase = UpcaseTableBytes();
  const uint32_t bitmapClusters = ClustersFor(BitmapBytes(l.clusterCount), clusterBytes);
  const uint32_t upcaseClusters = ClustersFor(upcase.size(), clusterBytes);
  const uint32_t bitmapCluster = kFirstCluster;
  const uint32_t upcaseCluster = bitmapCluster + bitmapClusters;
  const uint32_t rootCluster = upcaseCluster + upcaseClusters;
  // Cluster numbers start at 2, which is the heap's first cluster. With the heap at sector 32 and
  // shift 3, cluster 4 is at 32 + 2 * 8 = 48.
  auto sectorOf = [&](uint32_t cluster) {
    return l.heapOffset + (uint64_t{cluster - kFirstCluster} << l.clusterShift);
  };
  // Everything the format owns starts out zero: the boot regions' room, the table, the heap's
  // first clusters.
  if (int r = WriteZeros(device, 0, l.metadataSectors()); r != 0) return failed(r);

  // The table: its two reserved entries, then a chain for each of the three.
  std::vector<uint8_t> fat(uint64_t{kFirstCluster + l.metadataClusters} * 4, 0);
  Put32(fat.data(), kFatMedia);
  Put32(fat.data() + 4, kFatEnd);
  // Each entry names the next cluster and the last holds the end mark: three clusters from 2 give
  // 3, 4, end.
  auto chain = [&](uint32_t first, uint32_t count) {
    for (uint32_t c = first; c < first + count; ++c)
      Put32(fat.data() + uint64_t{c} * 4, c + 1 == first + count ? kFatEnd : c + 1);
  };
  chain(bitmapCluster, bitmapClusters);
  chain(upcaseCluster, upcaseClusters);
  chain(rootCluster, kRootClusters);
  // Covers only the entries up to the last metadata cluster; the remaining FAT sectors keep the
  // zeros written above.
  if (int r = WriteBytes(device, l.fatOffset, fat); r != 0) return failed(r);

  std::vector<uint8_t> bitmap(BitmapBytes(l.clusterCount), 0);
  // Bit 0 stands for cluster 2. Three metadata clusters give a first byte of 0x07.
  for (uint32_t i = 0; i < l.metadataClusters; ++i) bitmap[i / 8] |= uint8_t(1u << (i % 8));
  if (int r = WriteBytes(device, sectorOf(bitmapCluster), bitmap); r != 0) return failed(r);
  if (int r = WriteBytes(device, sectorOf(upcaseCluster), upcase); r != 0) return failed(r);

  std::vector<uint8_t> root(3 * kEntrySize, 0);
  uint8_t* entry = root.data();
  // Without a label the entry keeps its place but loses the in-use bit: 0x83 becomes 0x03.
  entry[0] = label.empty() ? (kTypeLabel & ~kEntryInUse) : kTypeLabel;
  entry[kLabelLength] = static_cast<uint8_t>(label.size());
  for (size_t i = 0; i < label.size(); ++i) Put16(entry + kLabelText + 2 * i, label[i]);
  entry += kEntrySize;
  entry[0] = kTypeBitmap;
  Put32(entry + kEntryFirstCluster, bitmapCluster);
  // The exact length in bytes, not the padded size that WriteBytes sends.
  Put64(entry + kEntryDataLength, bitmap.size());
  entry += kEntrySize;
  entry[0] = kTypeUpcase;
  Put32(entry + kUpcaseChecksum, TableChecksum(upcase.data(), upcase.size()));
  Put32(entry + kEntryFirstCluster, upcaseCluster);
  Put64(entry + kEntryDataLength, upcase.size());
  if (int r = WriteBytes(device, sectorOf(rootCluster), root); r != 0) return failed(r);

  // The backup boot region, then the main one: until it is written nothing mounts.
  const std::vector<uint8_t> region = BootRegion(sectors, l, serial, l.metadataClusters);
  if (int r = device.Write(kBackupBootSector, kBootRegionSectors, region.data()); r != 0)
    return failed(r);
  // Makes the metadata and the backup region durable before the main region can refer to them.
  if (int r = device.Sync(); r != 0) return failed(r);
  if (int r = device.Write(0, kBootRegionSectors, region.data()); r != 0) return failed(r);
  if (int r = device.Sync(); r != 0) return failed(r);
  return Result();
}

}  // namespace exfat
