// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/xts_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "volume/crc32.h"

namespace {

XtsHeaderFields SampleFields(HeaderSignature signature, uint16_t version) {
  XtsHeaderFields f{};
  f.signature = signature;
  f.headerVersion = version;
  f.requiredProgramVersion = 0x0700;
  f.hiddenVolumeSize = 0x0102030405060708ull;
  f.volumeSize = 0x1112131415161718ull;
  f.dataOffset = 131072;
  f.dataSize = 0x0000000123456000ull;
  f.flags = 0xA0B0C0D0 & ~kHeaderFlagSystemEncryption;
  f.sectorSize = 512;
  for (size_t i = 0; i < kHeaderKeyAreaBytes; ++i) f.keyArea[i] = static_cast<uint8_t>(i * 37 + 5);
  return f;
}

std::vector<uint8_t> Serialized(const XtsHeaderFields& f) {
  std::vector<uint8_t> salt(kHeaderSaltBytes, 0x5A), header(kXtsHeaderBytes);
  SerializeXtsHeader(f, salt.data(), header.data());
  return header;
}

uint64_t BigEndian(const std::vector<uint8_t>& h, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | h[at + i];
  return v;
}

void ExpectSameFields(const XtsHeaderFields& a, const XtsHeaderFields& b) {
  EXPECT_EQ(a.signature, b.signature);
  EXPECT_EQ(a.headerVersion, b.headerVersion);
  EXPECT_EQ(a.requiredProgramVersion, b.requiredProgramVersion);
  EXPECT_EQ(a.hiddenVolumeSize, b.hiddenVolumeSize);
  EXPECT_EQ(a.volumeSize, b.volumeSize);
  EXPECT_EQ(a.dataOffset, b.dataOffset);
  EXPECT_EQ(a.dataSize, b.dataSize);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.sectorSize, b.sectorSize);
  EXPECT_EQ(std::memcmp(a.keyArea, b.keyArea, kHeaderKeyAreaBytes), 0);
}

// Every field lands at its documented byte offset, read back from the raw bytes.
TEST(XtsHeader, SerializerPutsFieldsAtTheDocumentedOffsets) {
  const XtsHeaderFields f = SampleFields(HeaderSignature::kVeraCrypt, 5);
  const auto h = Serialized(f);
  EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 64), std::vector<uint8_t>(64, 0x5A));
  EXPECT_EQ(std::memcmp(&h[64], "VERA", 4), 0);
  EXPECT_EQ(BigEndian(h, 68, 2), 5u);
  EXPECT_EQ(BigEndian(h, 70, 2), 0x0700u);
  EXPECT_EQ(BigEndian(h, 72, 4), Crc32(&h[256], 256));
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 76, h.begin() + 92), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(BigEndian(h, 92, 8), f.hiddenVolumeSize);
  EXPECT_EQ(BigEndian(h, 100, 8), f.volumeSize);
  EXPECT_EQ(BigEndian(h, 108, 8), f.dataOffset);
  EXPECT_EQ(BigEndian(h, 116, 8), f.dataSize);
  EXPECT_EQ(BigEndian(h, 124, 4), f.flags);
  EXPECT_EQ(BigEndian(h, 128, 4), 512u);
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 132, h.begin() + 252), std::vector<uint8_t>(120, 0));
  EXPECT_EQ(BigEndian(h, 252, 4), Crc32(&h[64], 188));
  EXPECT_EQ(std::memcmp(&h[256], f.keyArea, 256), 0);

  // Before version 5 there is no sector size field; version 3 has no fields checksum.
  EXPECT_EQ(BigEndian(Serialized(SampleFields(HeaderSignature::kTrueCrypt, 4)), 128, 4), 0u);
  const auto v3 = Serialized(SampleFields(HeaderSignature::kTrueCrypt, 3));
  EXPECT_EQ(std::memcmp(&v3[64], "TRUE", 4), 0);
  EXPECT_EQ(BigEndian(v3, 252, 4), 0u);
}

TEST(XtsHeader, RoundTripsEveryGeneration) {
  struct {
    HeaderSignature signature;
    uint16_t version;
  } cases[] = {{HeaderSignature::kTrueCrypt, 3},
               {HeaderSignature::kTrueCrypt, 4},
               {HeaderSignature::kTrueCrypt, 5},
               {HeaderSignature::kVeraCrypt, 5},
               {HeaderSignature::kVeraCrypt, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const XtsHeaderFields f = SampleFields(c.signature, c.version);
    XtsHeaderFields parsed{};
    ASSERT_EQ(ParseXtsHeader(Serialized(f).data(), &parsed), HeaderCheck::kOk);
    ExpectSameFields(parsed, f);
  }
  XtsHeaderFields f = SampleFields(HeaderSignature::kVeraCrypt, 5);
  f.sectorSize = 4096;
  f.dataSize = 4096 * 1000;
  XtsHeaderFields parsed{};
  ASSERT_EQ(ParseXtsHeader(Serialized(f).data(), &parsed), HeaderCheck::kOk);
  EXPECT_EQ(parsed.sectorSize, 4096u);
}

// Every single flipped bit of the key area, and of the checked fields, is refused.
TEST(XtsHeader, AnyFlippedBitIsRefused) {
  const auto good = Serialized(SampleFields(HeaderSignature::kTrueCrypt, 5));
  XtsHeaderFields parsed{};
  for (size_t bit = 0; bit < 256 * 8; ++bit) {
    auto h = good;
    h[256 + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    ASSERT_EQ(ParseXtsHeader(h.data(), &parsed), HeaderCheck::kBadKeyAreaChecksum) << bit;
  }
  for (size_t byte = 68; byte < 256; ++byte) {
    if (byte >= 72 && byte < 76) continue;  // the key area checksum itself
    auto h = good;
    h[byte] ^= 0x10;
    ASSERT_EQ(ParseXtsHeader(h.data(), &parsed), HeaderCheck::kBadFieldsChecksum) << byte;
  }
  // The salt is not covered: it is not part of the encrypted header.
  auto h = good;
  h[3] ^= 1;
  EXPECT_EQ(ParseXtsHeader(h.data(), &parsed), HeaderCheck::kOk);
}

TEST(XtsHeader, RefusesWrongChecksumsSignaturesVersionsAndLayouts) {
  XtsHeaderFields parsed{};
  auto wrongKeyCrc = Serialized(SampleFields(HeaderSignature::kVeraCrypt, 5));
  wrongKeyCrc[75] ^= 0x01;
  EXPECT_EQ(ParseXtsHeader(wrongKeyCrc.data(), &parsed), HeaderCheck::kBadKeyAreaChecksum);
  auto wrongFieldsCrc = Serialized(SampleFields(HeaderSignature::kVeraCrypt, 5));
  wrongFieldsCrc[252] ^= 0x80;
  EXPECT_EQ(ParseXtsHeader(wrongFieldsCrc.data(), &parsed), HeaderCheck::kBadFieldsChecksum);
  auto random = std::vector<uint8_t>(512, 0xC3);
  EXPECT_EQ(ParseXtsHeader(random.data(), &parsed), HeaderCheck::kBadSignature);

  struct {
    const char* name;
    HeaderSignature signature;
    uint16_t version;
    uint32_t sectorSize;
    uint64_t dataOffset, dataSize;
    HeaderCheck expected;
  } cases[] = {
      {"LRW-era version", HeaderSignature::kTrueCrypt, 2, 512, 512, 4096,
       HeaderCheck::kUnsupportedVersion},
      {"future TrueCrypt version", HeaderSignature::kTrueCrypt, 6, 512, 512, 4096,
       HeaderCheck::kUnsupportedVersion},
      {"sector size 0", HeaderSignature::kVeraCrypt, 5, 0, 512, 4096, HeaderCheck::kBadSectorSize},
      {"sector size 1000", HeaderSignature::kVeraCrypt, 5, 1000, 512, 4000,
       HeaderCheck::kBadSectorSize},
      {"sector size 8192", HeaderSignature::kVeraCrypt, 5, 8192, 512, 8192,
       HeaderCheck::kBadSectorSize},
      {"offset not in sectors", HeaderSignature::kVeraCrypt, 5, 512, 100, 4096,
       HeaderCheck::kBadLayout},
      {"size not in sectors", HeaderSignature::kVeraCrypt, 5, 4096, 512, 512,
       HeaderCheck::kBadLayout},
      {"offset plus size overflows", HeaderSignature::kVeraCrypt, 5, 512, 0xFFFFFFFFFFFFFE00ull,
       1024, HeaderCheck::kBadLayout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XtsHeaderFields f = SampleFields(c.signature, c.version);
    f.sectorSize = c.sectorSize;
    f.dataOffset = c.dataOffset;
    f.dataSize = c.dataSize;
    EXPECT_EQ(ParseXtsHeader(Serialized(f).data(), &parsed), c.expected);
  }
}

}  // namespace
