// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/xts_header.h"

#include <cstring>

#include "volume/crc32.h"
#include "volume/volume_format.h"

namespace {

constexpr size_t kSignatureOffset = 64;
constexpr size_t kVersionOffset = 68;
constexpr size_t kProgramVersionOffset = 70;
constexpr size_t kKeyAreaCrcOffset = 72;
constexpr size_t kHiddenSizeOffset = 92;
constexpr size_t kVolumeSizeOffset = 100;
constexpr size_t kDataOffsetOffset = 108;
constexpr size_t kDataSizeOffset = 116;
constexpr size_t kFlagsOffset = 124;
constexpr size_t kSectorSizeOffset = 128;
constexpr size_t kFieldsCrcOffset = 252;

uint64_t Load(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

void Store(uint8_t* p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

// VeraCrypt headers always carry both; TrueCrypt's gained them with versions 4 and 5.
bool HasFieldsChecksum(bool vera, uint16_t version) { return vera || version >= 4; }
bool HasSectorSize(bool vera, uint16_t version) { return vera || version >= 5; }

}  // namespace

HeaderCheck ParseXtsHeader(const uint8_t* header, XtsHeaderFields* fields) {
  HeaderSignature signature;
  if (std::memcmp(header + kSignatureOffset, "TRUE", 4) == 0) {
    signature = HeaderSignature::kTrueCrypt;
  } else if (std::memcmp(header + kSignatureOffset, "VERA", 4) == 0) {
    signature = HeaderSignature::kVeraCrypt;
  } else {
    return HeaderCheck::kBadSignature;
  }
  if (Crc32(header + kHeaderKeyAreaOffset, kHeaderKeyAreaBytes) !=
      Load(header + kKeyAreaCrcOffset, 4)) {
    return HeaderCheck::kBadKeyAreaChecksum;
  }
  const auto version = static_cast<uint16_t>(Load(header + kVersionOffset, 2));
  const bool vera = signature == HeaderSignature::kVeraCrypt;
  if (HasFieldsChecksum(vera, version) &&
      Crc32(header + kSignatureOffset, kFieldsCrcOffset - kSignatureOffset) !=
          Load(header + kFieldsCrcOffset, 4)) {
    return HeaderCheck::kBadFieldsChecksum;
  }
  if (!vera && (version < 3 || version > 5)) return HeaderCheck::kUnsupportedVersion;
  const uint32_t sectorSize = HasSectorSize(vera, version)
                                  ? static_cast<uint32_t>(Load(header + kSectorSizeOffset, 4))
                                  : 512;
  if (sectorSize < 512 || sectorSize > 4096 || sectorSize % 512 != 0) {
    return HeaderCheck::kBadSectorSize;
  }
  const uint64_t dataOffset = Load(header + kDataOffsetOffset, 8);
  const uint64_t dataSize = Load(header + kDataSizeOffset, 8);
  if (dataOffset % 512 != 0 || dataSize % sectorSize != 0 || dataOffset + dataSize < dataOffset) {
    return HeaderCheck::kBadLayout;
  }
  fields->signature = signature;
  fields->headerVersion = version;
  fields->requiredProgramVersion = static_cast<uint16_t>(Load(header + kProgramVersionOffset, 2));
  fields->hiddenVolumeSize = Load(header + kHiddenSizeOffset, 8);
  fields->volumeSize = Load(header + kVolumeSizeOffset, 8);
  fields->dataOffset = dataOffset;
  fields->dataSize = dataSize;
  fields->flags = static_cast<uint32_t>(Load(header + kFlagsOffset, 4));
  fields->sectorSize = sectorSize;
  std::memcpy(fields->keyArea, header + kHeaderKeyAreaOffset, kHeaderKeyAreaBytes);
  return HeaderCheck::kOk;
}

void SerializeXtsHeader(const XtsHeaderFields& fields, const uint8_t* salt, uint8_t* header) {
  std::memset(header, 0, kXtsHeaderBytes);
  std::memcpy(header, salt, kHeaderSaltBytes);
  std::memcpy(header + kSignatureOffset,
              fields.signature == HeaderSignature::kVeraCrypt ? "VERA" : "TRUE", 4);
  Store(header + kVersionOffset, fields.headerVersion, 2);
  Store(header + kProgramVersionOffset, fields.requiredProgramVersion, 2);
  Store(header + kHiddenSizeOffset, fields.hiddenVolumeSize, 8);
  Store(header + kVolumeSizeOffset, fields.volumeSize, 8);
  Store(header + kDataOffsetOffset, fields.dataOffset, 8);
  Store(header + kDataSizeOffset, fields.dataSize, 8);
  Store(header + kFlagsOffset, fields.flags, 4);
  const bool vera = fields.signature == HeaderSignature::kVeraCrypt;
  if (HasSectorSize(vera, fields.headerVersion))
    Store(header + kSectorSizeOffset, fields.sectorSize, 4);
  std::memcpy(header + kHeaderKeyAreaOffset, fields.keyArea, kHeaderKeyAreaBytes);
  Store(header + kKeyAreaCrcOffset, Crc32(header + kHeaderKeyAreaOffset, kHeaderKeyAreaBytes), 4);
  if (HasFieldsChecksum(vera, fields.headerVersion)) {
    Store(header + kFieldsCrcOffset,
          Crc32(header + kSignatureOffset, kFieldsCrcOffset - kSignatureOffset), 4);
  }
}

bool ResolveXtsDataArea(const XtsHeaderFields& fields, bool hidden, uint64_t headerPosition,
                        uint64_t fileSize, uint64_t* offset, uint64_t* size) {
  const bool version3 = fields.signature == HeaderSignature::kTrueCrypt &&
                        fields.headerVersion == kTrueCryptVersion3Header;
  if (!version3 || fields.dataOffset != 0) {
    *offset = fields.dataOffset;
    *size = fields.dataSize;
    return true;
  }
  if (!hidden) {
    if (headerPosition != 0 || fileSize <= kXtsVersion3DataOffset) return false;
    const uint64_t rest = fileSize - kXtsVersion3DataOffset;
    *offset = kXtsVersion3DataOffset;
    *size = fields.volumeSize == 0 || fields.volumeSize > rest ? rest : fields.volumeSize;
    return true;
  }
  if (fileSize < kXtsVersion3HiddenTrailer ||
      headerPosition != fileSize - kXtsVersion3HiddenTrailer) {
    return false;
  }
  // The hidden volume's size: field 92, as in the LRW generation and later versions; the
  // version 3 documentation calls that field reserved, so the volume size stands in for it.
  const uint64_t hiddenSize =
      fields.hiddenVolumeSize != 0 ? fields.hiddenVolumeSize : fields.volumeSize;
  if (hiddenSize == 0 || hiddenSize > headerPosition - kXtsVersion3DataOffset) return false;
  *offset = headerPosition - hiddenSize;
  *size = hiddenSize;
  return true;
}

const char* HeaderCheckText(HeaderCheck check) {
  switch (check) {
    case HeaderCheck::kOk:
      return "header is valid";
    case HeaderCheck::kBadSignature:
      return "no volume signature";
    case HeaderCheck::kBadKeyAreaChecksum:
      return "key area checksum mismatch";
    case HeaderCheck::kBadFieldsChecksum:
      return "header fields checksum mismatch";
    case HeaderCheck::kUnsupportedVersion:
      return "unsupported header version";
    case HeaderCheck::kBadSectorSize:
      return "unsupported sector size";
    case HeaderCheck::kBadLayout:
      return "inconsistent data area";
  }
  return "unknown header check";
}
