// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/system_builder.h"

#include <errno.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/host_file.h"
#include "platform/host_folder.h"
#include "platform/secure_buffer.h"
#include "platform/stop_request.h"
#include "volume/cipher_suite.h"
#include "volume/container_builder.h"
#include "volume/crc32.h"
#include "volume/sector_device.h"
#include "volume/system_volume.h"
#include "volume/xts_header.h"
#include "volume/xts_transform.h"
#include "volume/xts_volume.h"

namespace {

constexpr uint64_t kAlignment = 2048;  // partitions start on 1 MiB borders
constexpr uint32_t kGptEntries = 128;
constexpr uint32_t kGptEntrySize = 128;
constexpr uint64_t kGptEntrySectors = kGptEntries * kGptEntrySize / kSectorSize;  // 32
constexpr uint64_t kGptFirstUsable = 2 + kGptEntrySectors;
constexpr size_t kChunkBytes = 1 << 20;
// Microsoft basic data, as a GPT stores it (the first three fields little-endian).
constexpr uint8_t kBasicDataType[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                        0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Store64(uint8_t* p, uint64_t v) {
  Store32(p, static_cast<uint32_t>(v));
  Store32(p + 4, static_cast<uint32_t>(v >> 32));
}

bool FillRandom(uint8_t* out, size_t length) {
  while (length > 0) {
    const ssize_t n = getrandom(out, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// A partition being written: its source, image and place.
struct Placed {
  const DrivePartitionSource* source;
  int imageFd = -1;
  uint64_t imageSize = 0;
  uint64_t first = 0;  // drive sector
  uint64_t count = 0;
};

bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

bool WriteOrFail(int fd, uint64_t position, const void* bytes, size_t length, std::string* error) {
  if (WriteAt(fd, position, bytes, length)) return true;
  return Fail(error, "Cannot write the drive image: " + SystemErrorText(errno));
}

void MbrEntry(uint8_t* sector0, int slot, uint8_t status, uint8_t type, uint64_t first,
              uint64_t count) {
  uint8_t* entry = sector0 + kMbrEntriesOffset + slot * kMbrEntryBytes;
  entry[0] = status;
  // Cylinder-head-sector fields past what they can address, as for any partition beyond 8 GB.
  entry[1] = 0xFE;
  entry[2] = 0xFF;
  entry[3] = 0xFF;
  entry[4] = type;
  entry[5] = 0xFE;
  entry[6] = 0xFF;
  entry[7] = 0xFF;
  Store32(entry + 8, static_cast<uint32_t>(std::min<uint64_t>(first, UINT32_MAX)));
  Store32(entry + 12, static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)));
}

// The GPT header at `at` whose entries lie at `entriesAt`, the other copy at `other`.
void GptHeader(uint8_t* header, uint64_t at, uint64_t other, uint64_t entriesAt,
               uint64_t driveSectors, const uint8_t* diskGuid, uint32_t entriesCrc) {
  std::memset(header, 0, kSectorSize);
  std::memcpy(header, "EFI PART", 8);
  Store32(header + 8, 0x00010000);
  Store32(header + 12, 92);
  Store64(header + 24, at);
  Store64(header + 32, other);
  Store64(header + 40, kGptFirstUsable);
  Store64(header + 48, driveSectors - kGptFirstUsable);
  std::memcpy(header + 56, diskGuid, 16);
  Store64(header + 72, entriesAt);
  Store32(header + 80, kGptEntries);
  Store32(header + 84, kGptEntrySize);
  Store32(header + 88, entriesCrc);
  Store32(header + 16, Crc32(header, 92));
}

bool WritePartitionTable(int fd, const SystemDriveOptions& options,
                         const std::vector<Placed>& placed, uint64_t driveSectors,
                         std::string* error) {
  uint8_t sector0[kSectorSize] = {};
  sector0[kMbrSignatureOffset] = 0x55;
  sector0[kMbrSignatureOffset + 1] = 0xAA;
  if (options.scheme == PartitionScheme::kMbr) {
    for (size_t i = 0; i < placed.size(); ++i) {
      const uint8_t status = placed[i].source->encrypted ? 0x80 : 0x00;
      MbrEntry(sector0, static_cast<int>(i), status, placed[i].source->mbrType, placed[i].first,
               placed[i].count);
    }
    return WriteOrFail(fd, 0, sector0, sizeof sector0, error);
  }
  MbrEntry(sector0, 0, 0x00, kMbrTypeGptProtective, 1, driveSectors - 1);
  std::vector<uint8_t> entries(kGptEntrySectors * kSectorSize, 0);
  for (size_t i = 0; i < placed.size(); ++i) {
    uint8_t* entry = entries.data() + i * kGptEntrySize;
    std::memcpy(entry, kBasicDataType, 16);
    if (!FillRandom(entry + 16, 16)) return Fail(error, "Cannot get random bytes.");
    Store64(entry + 32, placed[i].first);
    Store64(entry + 40, placed[i].first + placed[i].count - 1);
    const std::string& name = placed[i].source->gptName;
    for (size_t c = 0; c < name.size() && c < 36; ++c) entry[56 + 2 * c] = static_cast<uint8_t>(name[c]);
  }
  uint8_t diskGuid[16];
  if (!FillRandom(diskGuid, sizeof diskGuid)) return Fail(error, "Cannot get random bytes.");
  const uint32_t entriesCrc = Crc32(entries.data(), entries.size());
  const uint64_t backupHeader = driveSectors - 1;
  const uint64_t backupEntries = backupHeader - kGptEntrySectors;
  uint8_t primary[kSectorSize], backup[kSectorSize];
  GptHeader(primary, 1, backupHeader, 2, driveSectors, diskGuid, entriesCrc);
  GptHeader(backup, backupHeader, 1, backupEntries, driveSectors, diskGuid, entriesCrc);
  return WriteOrFail(fd, 0, sector0, sizeof sector0, error) &&
         WriteOrFail(fd, kSectorSize, primary, sizeof primary, error) &&
         WriteOrFail(fd, 2 * kSectorSize, entries.data(), entries.size(), error) &&
         WriteOrFail(fd, backupEntries * kSectorSize, entries.data(), entries.size(), error) &&
         WriteOrFail(fd, backupHeader * kSectorSize, backup, sizeof backup, error);
}

// The header at 31744 over the encrypted partition, and *data keyed with its master keys.
bool WriteSystemHeader(int fd, const SystemDriveOptions& options, const Placed& partition,
                       std::unique_ptr<XtsChainCipher>* data, std::string* error) {
  SecureObject<XtsHeaderFields> fields;
  const bool vera = options.format == VolumeFormat::kVeraCrypt;
  fields->signature = vera ? HeaderSignature::kVeraCrypt : HeaderSignature::kTrueCrypt;
  fields->headerVersion = vera ? kVeraCryptHeaderVersion : kTrueCryptHeaderVersion;
  fields->requiredProgramVersion = vera ? kVeraCryptRequiredProgramVersion
                                        : TrueCryptRequiredProgramVersion(kTrueCryptHeaderVersion);
  fields->hiddenVolumeSize = 0;
  fields->volumeSize = partition.count * kSectorSize;
  fields->dataOffset = partition.first * kSectorSize;
  fields->dataSize = partition.count * kSectorSize;
  fields->flags = kHeaderFlagSystemEncryption;
  fields->sectorSize = kXtsUnitBytes;
  SecureBuffer salt(kHeaderSaltBytes);
  SecureBuffer header(kXtsHeaderBytes);
  SecureBuffer derived(kHeaderKeyMaterialBytes);
  if (!FillRandom(fields->keyArea, kHeaderKeyAreaBytes) || !FillRandom(salt.data(), salt.size()))
    return Fail(error, "Cannot get random bytes: " + SystemErrorText(errno));
  SerializeXtsHeader(*fields, salt.data(), header.data());
  if (!DeriveSystemHeaderKey(options.format, options.kdf, options.pim,
                             reinterpret_cast<const uint8_t*>(options.password.data()),
                             options.password.size(), salt.data(), derived.data())) {
    return Fail(error, "Cannot derive the header key.");
  }
  std::string cipherError;
  auto headerCipher =
      XtsChainCipher::Create(options.xtsChain, derived.data(), XtsEngine::kPreferred, &cipherError);
  const size_t encrypted = kXtsHeaderBytes - kHeaderSaltBytes;
  if (headerCipher == nullptr ||
      !headerCipher->Transform(kEncrypt, header.data() + kHeaderSaltBytes, encrypted, 0,
                               encrypted)) {
    return Fail(error, "Cannot set up the cipher chain: " + cipherError);
  }
  *data = XtsChainCipher::Create(options.xtsChain, fields->keyArea, XtsEngine::kPreferred,
                                 &cipherError);
  if (*data == nullptr) return Fail(error, "Cannot set up the cipher chain: " + cipherError);
  return WriteOrFail(fd, kSystemHeaderOffset, header.data(), header.size(), error);
}

// The partition's image padded with zero sectors, encrypted as data unit = drive sector when
// `cipher` is set.
bool WritePartition(int fd, const Placed& partition, XtsChainCipher* cipher, std::string* error) {
  SecureBuffer chunk(kChunkBytes);
  const uint64_t bytesTotal = partition.count * kSectorSize;
  const uint64_t start = partition.first * kSectorSize;
  for (uint64_t done = 0; done < bytesTotal;) {
    if (StopRequested()) return Fail(error, "Interrupted.");
    const size_t bytes = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, bytesTotal - done));
    chunk.Wipe();
    if (done < partition.imageSize) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes, partition.imageSize - done));
      if (partition.imageFd >= 0) {
        if (!ReadAt(partition.imageFd, done, chunk.data(), take))
          return Fail(error, "Cannot read " + partition.source->imagePath + ": " +
                                 SystemErrorText(errno));
      } else {
        std::memcpy(chunk.data(), partition.source->imageBytes.data() + done, take);
      }
    }
    if (cipher != nullptr &&
        !cipher->Transform(kEncrypt, chunk.data(), bytes, (start + done) / kXtsUnitBytes))
      return Fail(error, "Cannot encrypt the partition.");
    if (!WriteOrFail(fd, start + done, chunk.data(), bytes, error)) return false;
    done += bytes;
  }
  return true;
}

bool CheckOptions(const SystemDriveOptions& options, std::string* error) {
  if (options.format != VolumeFormat::kTrueCrypt && options.format != VolumeFormat::kVeraCrypt)
    return Fail(error, "System encryption is TrueCrypt's or VeraCrypt's.");
  if (options.partitions.empty() || options.partitions.size() > 2)
    return Fail(error, "A drive image takes one or two partitions.");
  const auto encrypted = std::count_if(options.partitions.begin(), options.partitions.end(),
                                       [](const DrivePartitionSource& p) { return p.encrypted; });
  if (encrypted != 1) return Fail(error, "Exactly one partition is encrypted.");
  if (!FormatOffersChain(options.format, options.xtsChain))
    return Fail(error, "The format does not offer that cipher chain.");
  if (options.pim != 0 && options.format != VolumeFormat::kVeraCrypt)
    return Fail(error, "Only VeraCrypt has a PIM.");
  if (SystemIterations(options.format, options.kdf, options.pim) == 0)
    return Fail(error, std::string("The format does not offer the hash \"") +
                           HeaderKdfDetails(options.kdf).name + "\" for system encryption.");
  return true;
}

bool Build(int fd, const SystemDriveOptions& options, std::vector<Placed>& placed,
           uint64_t driveSectors, std::string* error) {
  // The first track's boot loader sectors: random bytes, as a compressed loader looks.
  const uint64_t trackStart = options.scheme == PartitionScheme::kGpt ? kGptFirstUsable : 1;
  const size_t trackBytes = (kSystemFirstTrackSectors - trackStart) * kSectorSize;
  std::vector<uint8_t> track(trackBytes);
  if (!FillRandom(track.data(), track.size())) return Fail(error, "Cannot get random bytes.");
  if (ftruncate(fd, static_cast<off_t>(driveSectors * kSectorSize)) != 0)
    return Fail(error, "Cannot write the drive image: " + SystemErrorText(errno));
  if (!WriteOrFail(fd, trackStart * kSectorSize, track.data(), track.size(), error) ||
      !WritePartitionTable(fd, options, placed, driveSectors, error)) {
    return false;
  }
  for (const Placed& partition : placed) {
    std::unique_ptr<XtsChainCipher> data;
    if (partition.source->encrypted && !WriteSystemHeader(fd, options, partition, &data, error))
      return false;
    if (!WritePartition(fd, partition, data.get(), error)) return false;
  }
  if (!SyncFileData(fd))
    return Fail(error, "Cannot write the drive image: " + SystemErrorText(errno));
  return true;
}

}  // namespace

bool BuildSystemDrive(const SystemDriveOptions& options, std::string* error) {
  if (RegisterCrypto() != 0 || !RegisterXtsCiphers()) return Fail(error, "Register crypt failed.");
  if (!CheckOptions(options, error)) return false;
  std::vector<Placed> placed;
  uint64_t next = kAlignment;
  bool ok = true;
  for (const DrivePartitionSource& source : options.partitions) {
    Placed p;
    p.source = &source;
    if (!source.imagePath.empty()) {
      p.imageFd = OpenFileForReading(source.imagePath);
      HostPathInfo image;
      if (p.imageFd < 0 || !InspectOpenFile(p.imageFd, &image)) {
        ok = Fail(error, "Cannot read " + source.imagePath + ": " + SystemErrorText(errno));
        placed.push_back(p);
        break;
      }
      p.imageSize = image.size;
    } else {
      p.imageSize = source.imageBytes.size();
    }
    p.count = source.sectorCount != 0 ? source.sectorCount
                                      : (p.imageSize + kSectorSize - 1) / kSectorSize;
    p.first = next;
    placed.push_back(p);
    if (p.count == 0 || p.count * kSectorSize < p.imageSize) {
      ok = Fail(error, "A partition must hold its whole image.");
      break;
    }
    next = (p.first + p.count + kAlignment - 1) / kAlignment * kAlignment;
  }
  const uint64_t driveSectors =
      next + (options.scheme == PartitionScheme::kGpt ? kGptEntrySectors + 1 : 0);
  if (ok) {
    ok = WriteNewContainerFile(
        options.drivePath, options.overwrite,
        [&](int fd) { return Build(fd, options, placed, driveSectors, error); }, error);
  }
  for (const Placed& p : placed) CloseFile(p.imageFd);
  return ok;
}
