// SPDX-License-Identifier: GPL-3.0-or-later
// The volume header of the XTS-era formats (TrueCrypt 5.0-7.1a, header versions 3-5, signature
// "TRUE"; VeraCrypt, signature "VERA") once bytes 64-511 are decrypted. 512 bytes:
//   0  salt (64, never encrypted)        100  volume size (8)
//  64  signature (4)                     108  byte offset of the data area (8; 0 in version 3)
//  68  header version (2)                116  size of the data area (8; 0 in version 3)
//  70  required program version (2)      124  flags (4)
//  72  CRC-32 of bytes 256-511 (4)       128  sector size (4; TrueCrypt header version 5 on)
//  76  reserved (16)                     132  reserved (120)
//  92  hidden volume size (8)            252  CRC-32 of bytes 64-251 (4; TrueCrypt version 4 on)
// 256  master keys (256): all primary keys of the chain, then all secondary keys.
// Integers are big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kXtsHeaderBytes = 512;
constexpr size_t kHeaderSaltBytes = 64;
constexpr size_t kHeaderKeyAreaOffset = 256;
constexpr size_t kHeaderKeyAreaBytes = 256;

constexpr uint32_t kHeaderFlagSystemEncryption = 1u << 0;
constexpr uint32_t kHeaderFlagInPlaceEncryption = 1u << 1;

enum class HeaderSignature { kTrueCrypt, kVeraCrypt };

// The fields of a decrypted header. keyArea is secret: keep the record in locked memory.
struct XtsHeaderFields {
  HeaderSignature signature;
  uint16_t headerVersion;
  uint16_t requiredProgramVersion;
  uint64_t hiddenVolumeSize;  // in a hidden volume's own header: its size; 0 in any other
  uint64_t volumeSize;
  uint64_t dataOffset;
  uint64_t dataSize;
  uint32_t flags;
  uint32_t sectorSize;  // 512 for header versions before 5, which have no such field
  uint8_t keyArea[kHeaderKeyAreaBytes];
};

enum class HeaderCheck {
  kOk,
  kBadSignature,        // neither "TRUE" nor "VERA": wrong key, or not such a volume
  kBadKeyAreaChecksum,  // CRC-32 at 72 does not match bytes 256-511
  kBadFieldsChecksum,   // CRC-32 at 252 does not match bytes 64-251
  kUnsupportedVersion,  // "TRUE" before version 3 (the LRW generation) or after 5; "VERA"
                        // before 5
  kBadSectorSize,       // not 512-4096 in steps of 512
  kBadLayout,           // data area not whole sectors, or offset + size overflows
};

// Checks and reads a header whose bytes 64-511 are decrypted (bytes 0-63 are the salt and are
// not read). The checks run in the order of HeaderCheck; *fields is filled only on kOk.
HeaderCheck ParseXtsHeader(const uint8_t* header, XtsHeaderFields* fields);

// Writes `salt` and the fields into a 512-byte header with both checksums computed and the
// reserved bytes zero. A TrueCrypt version 3 header gets no fields checksum (bytes 252-255 stay
// zero) and versions 3 and 4 no sector size.
void SerializeXtsHeader(const XtsHeaderFields& fields, const uint8_t* salt, uint8_t* header);

// Where the data area of a header found at `headerPosition` in a file of `fileSize` bytes lies,
// in *offset (host file position of its first sector) and *size. The header's own fields (108 and
// 116) give it, except in a TrueCrypt header version 3 that stores 0 in both, as TrueCrypt
// 5.0-5.1a do: a standard header at 0 then has its data area from 512, of the volume size
// (field 100; the rest of the file when that is 0 or larger), and a hidden header at S - 1536 the
// hidden volume size (field 92, or field 100 when that is 0) right before it. false when such a header lies anywhere else or
// its hidden volume does not fit between the first header and its own.
bool ResolveXtsDataArea(const XtsHeaderFields& fields, bool hidden, uint64_t headerPosition,
                        uint64_t fileSize, uint64_t* offset, uint64_t* size);

// Short English description of a check result, e.g. for diagnostics.
const char* HeaderCheckText(HeaderCheck check);
