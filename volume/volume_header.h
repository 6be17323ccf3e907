// SPDX-License-Identifier: GPL-3.0-or-later
// The 512-byte volume header: PBKDF2 header keys, the trials over hashes and chains, and the
// layout of standard and hidden volumes in the container file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "volume/crypto_context.h"

constexpr size_t kHeaderSize = 512;
constexpr size_t kSaltSize = 64;
constexpr size_t kEncryptedHeaderOffset = 64;  // the encrypted area runs to the header's end
constexpr size_t kEncryptedHeaderSize = kHeaderSize - kEncryptedHeaderOffset;  // 448
constexpr size_t kDerivedKeySize = 152;
constexpr size_t kDerivedCipherKeysOffset = 32;  // derived bytes 32-127 key the header ciphers
constexpr size_t kDerivedCipherKeysSize = 96;

// Offsets inside the decrypted area (header offset minus 64). Numbers are big-endian. The reader
// looks at the magic, the hidden size and the keys only; the builder fills the other fields too.
constexpr size_t kMagicOffset = 0;                  // "TRUE"
constexpr size_t kFormatVersionOffset = 68 - 64;    // 16-bit header format version
constexpr size_t kProgramVersionOffset = 70 - 64;   // 16-bit program version needed to open it
constexpr size_t kKeyAreaCrcOffset = 72 - 64;       // 32-bit CRC-32 of header bytes 256-511
constexpr size_t kVolumeCreatedOffset = 76 - 64;    // 64-bit volume creation time
constexpr size_t kHeaderCreatedOffset = 84 - 64;    // 64-bit header creation time
constexpr size_t kHiddenSizeOffset = 92 - 64;       // 64-bit hidden volume size, 0 if not hidden
constexpr size_t kVolumeSizeOffset = 100 - 64;      // 64-bit size of the volume's data area
constexpr size_t kDataLrwKeyOffset = 256 - 64;      // B bytes
constexpr size_t kDataCipherKeysOffset = 288 - 64;  // n * K bytes

// What the builder writes into those fields: the header format of the LRW generation and the
// first program version that reads it (4.1, as 0x0410). Times are counted in 100-nanosecond
// steps since 1 January 1601 UTC.
constexpr uint16_t kLrwHeaderFormatVersion = 2;
constexpr uint16_t kLrwRequiredProgramVersion = 0x0410;

constexpr uint64_t kStandardDataOffset = 512;
constexpr uint64_t kHiddenTrailerSize = 1536;  // hidden header at S - 1536, data ends there

// Position of the hidden header in a container of `fileSize` bytes: S - 1536 from 2048 bytes up,
// else S - 512.
uint64_t HiddenHeaderPosition(uint64_t fileSize);

// The host position of a hidden volume's sector 0, S - H - 1536, in *offset. false (offset
// untouched) when the hidden volume would begin before the start of the file.
[[nodiscard]] bool HiddenDataOffset(uint64_t fileSize, uint64_t hiddenSize, uint64_t* offset);

// Tries the standard header, then the hidden one, each with rmd160, sha1, whirlpool and chains
// 0..10, and accepts the first whose decrypted area begins with "TRUE".
// rawHeaders: 1024 bytes, standard header then hidden header. decrypted: at least 448 bytes; on
// success the decrypted header bytes 64-511 (the caller wipes it).
// Returns the unlocked volume's context, holding its data keys: for a standard volume dataOffset
// is 512; for a hidden one it holds the hidden size H, which the caller replaces by
// HiddenDataOffset(S, H) before any sector is read. nullptr when no combination opens a header
// or a derivation or keying failed. No other context is touched.
[[nodiscard]] std::unique_ptr<CryptoContextHolder> DecryptVolumeHeader(const uint8_t* rawHeaders,
                                                                       uint8_t* decrypted,
                                                                       const char* password,
                                                                       size_t passwordLength);

// Derives the 152-byte header key with PBKDF2-HMAC of hash `hashIndex` (iterations of that
// hash). true when derived; false after a library error, which is printed as
// "Error hashing key: %s\n".
[[nodiscard]] bool DeriveHeaderKey(const char* password, size_t passwordLength, const uint8_t* salt,
                     int hashIndex, uint8_t* derived);
