// SPDX-License-Identifier: GPL-3.0-or-later
// XTS-era containers made by the builder open through the header trials, for every format,
// chain and PRF, standard and hidden; damaged headers are refused and the backup headers stand in.
#include "volume/xts_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <fstream>
#include <string>
#include <vector>

#include "container_fixture.h"
#include "platform/host_file.h"
#include "volume/container_device.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_header.h"

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

struct Made {
  VolumeFormat format;
  const char* chain;
  HeaderKdf kdf;
};

class XtsVolumeTest : public ContainerFixture {
 protected:
  static constexpr size_t kOuterSectors = 40;
  static constexpr size_t kHiddenSectors = 24;

  // Builds a container of `made` with a hidden volume; outer password "outer", hidden "hidden",
  // PIM 1 for VeraCrypt so that the derivations stay quick.
  std::string Make(const std::string& name, const Made& made,
                   uint16_t trueCryptVersion = kTrueCryptHeaderVersion) {
    outerImage_ = Image(kOuterSectors, 0x11);
    hiddenImage_ = Image(kHiddenSectors, 0x77);
    BuildOptions options;
    options.containerPath = PathFor(name);
    options.format = made.format;
    options.trueCryptHeaderVersion = trueCryptVersion;
    auto fill = [&](VolumeSource& source, const char* password, const std::vector<uint8_t>& image) {
      source.password = password;
      source.xtsChain = FindXtsChain(made.chain);
      source.kdf = made.kdf;
      source.pim = made.format == VolumeFormat::kVeraCrypt ? 1 : 0;
      source.imageBytes = image;
    };
    fill(options.outer, "outer", outerImage_);
    options.withHidden = true;
    fill(options.hidden, "hidden", hiddenImage_);
    std::string error;
    EXPECT_TRUE(BuildContainer(options, &error)) << error;
    return options.containerPath;
  }

  // Runs the trials on `path` narrowed to the format and PRF of `made`.
  XtsTrialResult Open(const std::string& path, const Made& made, const char* password,
                      std::unique_ptr<XtsVolumeKeys>* keys, bool backup = false) {
    XtsTrialOptions options;
    options.trueCrypt = made.format == VolumeFormat::kTrueCrypt;
    options.veraCrypt = made.format == VolumeFormat::kVeraCrypt;
    options.kdf = &HeaderKdfDetails(made.kdf);
    options.pim = 1;
    options.backup = backup;
    const int fd = OpenContainerFile(path);
    EXPECT_GE(fd, 0);
    std::string error;
    const XtsTrialResult result =
        TryXtsHeaders(fd, ReadAll(path).size(), reinterpret_cast<const uint8_t*>(password),
                      std::strlen(password), options, keys, &error);
    CloseFile(fd);
    return result;
  }

  // The sectors the device serves from `path` with `keys` are `image`.
  void ExpectImage(const std::string& path, XtsVolumeKeys* keys,
                   const std::vector<uint8_t>& image) {
    const int fd = OpenContainerFile(path);
    ASSERT_GE(fd, 0);
    ContainerDevice device(fd, keys);
    std::vector<uint8_t> sectors(image.size());
    EXPECT_EQ(ReadSectors(&device, 0, static_cast<uint32_t>(image.size() / 512), sectors.data()),
              0);
    EXPECT_TRUE(sectors == image);
    CloseFile(fd);
  }

  std::vector<uint8_t> outerImage_, hiddenImage_;
};

std::vector<Made> Cases() {
  std::vector<Made> cases;
  // Every chain of each format with one PRF, every PRF of each format with a cascade.
  for (int chain = 0; chain < kXtsChainCount; ++chain) {
    for (VolumeFormat format : {VolumeFormat::kTrueCrypt, VolumeFormat::kVeraCrypt}) {
      if (FormatOffersChain(format, chain))
        cases.push_back({format, kXtsChains[chain].name, HeaderKdf::kSha512});
    }
  }
  for (const HeaderKdfInfo& info : kHeaderKdfs) {
    if (info.kdf == HeaderKdf::kSha512) continue;
    if (FormatOffersKdf(VolumeFormat::kTrueCrypt, info.kdf))
      cases.push_back({VolumeFormat::kTrueCrypt, "Serpent-Twofish-AES", info.kdf});
    cases.push_back({VolumeFormat::kVeraCrypt, "Kuznyechik-Serpent-Camellia", info.kdf});
  }
  return cases;
}

TEST_F(XtsVolumeTest, EveryFormatChainAndPrfOpensStandardAndHidden) {
  int n = 0;
  for (const Made& made : Cases()) {
    SCOPED_TRACE(std::string(VolumeFormatTitle(made.format)) + " " + made.chain + " " +
                 HeaderKdfDetails(made.kdf).name);
    const std::string path = Make("c" + std::to_string(n++), made);
    for (bool hidden : {false, true}) {
      std::unique_ptr<XtsVolumeKeys> keys;
      ASSERT_EQ(Open(path, made, hidden ? "hidden" : "outer", &keys), XtsTrialResult::kOpened);
      EXPECT_EQ(keys->format, made.format);
      EXPECT_EQ(keys->kdf, made.kdf);
      EXPECT_STREQ(kXtsChains[keys->chain].name, made.chain);
      EXPECT_EQ(keys->hidden, hidden);
      EXPECT_EQ(keys->dataOffset, hidden ? 131072 + kOuterSectors * 512 : 131072);
      ExpectImage(path, keys.get(), hidden ? hiddenImage_ : outerImage_);
    }
    std::unique_ptr<XtsVolumeKeys> keys;
    EXPECT_EQ(Open(path, made, "wrong", &keys), XtsTrialResult::kNoMatch);
    EXPECT_EQ(keys, nullptr);
  }
}

// The layout the documentation gives: version, program version, sizes, offsets and both header
// copies of each volume under different salts.
TEST_F(XtsVolumeTest, HeaderFieldsAndPlaces) {
  for (VolumeFormat format : {VolumeFormat::kTrueCrypt, VolumeFormat::kVeraCrypt}) {
    const Made made{format, "AES", HeaderKdf::kSha512};
    const std::string path = Make(format == VolumeFormat::kVeraCrypt ? "v" : "t", made);
    const std::vector<uint8_t> file = ReadAll(path);
    const uint64_t size = 131072 + (kOuterSectors + kHiddenSectors) * 512 + 131072;
    ASSERT_EQ(file.size(), size);
    // Every header has its own salt.
    for (uint64_t a : {uint64_t{0}, uint64_t{65536}, size - 131072, size - 65536})
      for (uint64_t b : {uint64_t{0}, uint64_t{65536}, size - 131072, size - 65536})
        if (a < b) EXPECT_NE(std::memcmp(&file[a], &file[b], 64), 0) << a << " " << b;
    std::unique_ptr<XtsVolumeKeys> keys;
    ASSERT_EQ(Open(path, made, "outer", &keys), XtsTrialResult::kOpened);
    EXPECT_EQ(keys->headerVersion, format == VolumeFormat::kVeraCrypt ? 2 : 5);
    EXPECT_EQ(keys->dataSize, (kOuterSectors + kHiddenSectors) * 512);
    ASSERT_EQ(Open(path, made, "hidden", &keys), XtsTrialResult::kOpened);
    EXPECT_EQ(keys->dataSize, kHiddenSectors * 512);
  }
}

// Every TrueCrypt header version opens, standard and hidden, in its own layout: versions 4 and
// 5 with the 64 KiB header areas and backup headers, version 3 with its data area at 512 spanning
// the rest of the file, the hidden header at S - 1536 right after the hidden data, and no backups. A VeraCrypt header is
// never looked for at the version 3 place, nor a later TrueCrypt header.
TEST_F(XtsVolumeTest, EveryTrueCryptHeaderVersionOpensInItsLayout) {
  const Made made{VolumeFormat::kTrueCrypt, "Twofish-Serpent", HeaderKdf::kWhirlpool};
  const uint64_t d = kOuterSectors * 512, h = kHiddenSectors * 512;
  struct Case {
    uint16_t version;
    uint64_t size, outerAt, outerSize, hiddenAt, hiddenHeaderAt;
    bool backups;
  } cases[] = {
      {3, 512 + d + h + 1536, 512, d + h + 1536, 512 + d, 512 + d + h, false},
      {4, 131072 + d + h + 131072, 131072, d + h, 131072 + d, 65536, true},
      {5, 131072 + d + h + 131072, 131072, d + h, 131072 + d, 65536, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string path = Make("v" + std::to_string(c.version), made, c.version);
    const std::vector<uint8_t> file = ReadAll(path);
    ASSERT_EQ(file.size(), c.size);
    for (bool hidden : {false, true}) {
      std::unique_ptr<XtsVolumeKeys> keys;
      ASSERT_EQ(Open(path, made, hidden ? "hidden" : "outer", &keys), XtsTrialResult::kOpened);
      EXPECT_EQ(keys->headerVersion, c.version);
      EXPECT_EQ(keys->hidden, hidden);
      EXPECT_EQ(keys->dataOffset, hidden ? c.hiddenAt : c.outerAt);
      EXPECT_EQ(keys->dataSize, hidden ? h : c.outerSize);
      ExpectImage(path, keys.get(), hidden ? hiddenImage_ : outerImage_);
      EXPECT_EQ(Open(path, made, hidden ? "hidden" : "outer", &keys, true),
                c.backups ? XtsTrialResult::kOpened : XtsTrialResult::kNoMatch);
    }
    // The hidden header is where the version puts it: damaging those bytes stops it opening.
    std::vector<uint8_t> damaged = file;
    damaged[c.hiddenHeaderAt + 300] ^= 0x04;  // in the key area, which every version checks
    const std::string damagedPath = PathFor("dv" + std::to_string(c.version));
    ASSERT_TRUE(WriteBytes(damagedPath, damaged));
    std::unique_ptr<XtsVolumeKeys> keys;
    EXPECT_EQ(Open(damagedPath, made, "hidden", &keys), XtsTrialResult::kNoMatch);
  }
  // A later-version header copied to the version 3 place is not taken for a hidden volume.
  const std::string path = Make("moved", made, 5);
  std::vector<uint8_t> file = ReadAll(path);
  std::memcpy(&file[file.size() - 1536], &file[65536], 512);
  std::memset(&file[65536], 0x5C, 512);
  const std::string moved = PathFor("moved-header");
  ASSERT_TRUE(WriteBytes(moved, file));
  std::unique_ptr<XtsVolumeKeys> keys;
  EXPECT_EQ(Open(moved, made, "hidden", &keys), XtsTrialResult::kNoMatch);
}

// Decrypts the header at `at` of `file` (TrueCrypt, `made`'s PRF and chain) in place, lets
// `change` read or change its fields, and encrypts it again with the same key.
void WithHeader(std::vector<uint8_t>& file, uint64_t at, const Made& made, const char* password,
                const std::function<void(uint8_t* header)>& change) {
  uint8_t derived[kHeaderKeyMaterialBytes];
  ASSERT_TRUE(DeriveXtsHeaderKey(made.format, made.kdf, 0,
                                 reinterpret_cast<const uint8_t*>(password), std::strlen(password),
                                 &file[at], derived));
  std::string error;
  auto cipher = XtsChainCipher::Create(FindXtsChain(made.chain), derived, XtsEngine::kPreferred,
                                       &error);
  ASSERT_NE(cipher, nullptr) << error;
  ASSERT_TRUE(cipher->Transform(kDecrypt, &file[at + 64], 448, 0, 448));
  ASSERT_EQ(std::memcmp(&file[at + 64], "TRUE", 4), 0);
  change(&file[at]);
  ASSERT_TRUE(cipher->Transform(kEncrypt, &file[at + 64], 448, 0, 448));
}

uint64_t Field64(const uint8_t* header, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | header[at + i];
  return v;
}

void SetField64(uint8_t* header, size_t at, uint64_t v) {
  for (size_t i = 8; i-- > 0; v >>= 8) header[at + i] = static_cast<uint8_t>(v);
}

// TrueCrypt 5.0-5.1a write header version 3 with 0 in the data offset (108) and data size (116)
// and no checksum at 252; the data area starts at 512 with its first unit numbered 1, the hidden
// volume lies right before its header at S - 1536. The builder writes such headers and they open;
// the headers this program's builder wrote before (offset 512 stored) open as well; a version 3
// header whose layout cannot be is refused.
TEST_F(XtsVolumeTest, Version3HeadersLeaveTheDataAreaToTheLayout) {
  const Made made{VolumeFormat::kTrueCrypt, "AES", HeaderKdf::kSha512};
  const uint64_t d = kOuterSectors * 512, h = kHiddenSectors * 512;
  const uint64_t size = 512 + d + h + 1536;
  const std::string path = Make("v3", made, 3);
  std::vector<uint8_t> file = ReadAll(path);
  ASSERT_EQ(file.size(), size);
  struct {
    const char* password;
    uint64_t headerAt, dataAt, volumeSize, hiddenSize;
  } headers[] = {{"outer", 0, 512, size - 512, 0}, {"hidden", size - 1536, 512 + d, h, h}};
  for (const auto& c : headers) {
    SCOPED_TRACE(c.password);
    std::vector<uint8_t> copy = file;
    WithHeader(copy, c.headerAt, made, c.password, [&](uint8_t* header) {
      EXPECT_EQ(header[68] * 256 + header[69], 3);
      EXPECT_EQ(Field64(header, 92), c.hiddenSize);
      EXPECT_EQ(Field64(header, 100), c.volumeSize);
      EXPECT_EQ(Field64(header, 108), 0u) << "data offset";
      EXPECT_EQ(Field64(header, 116), 0u) << "data size";
      EXPECT_EQ(std::memcmp(header + 252, "\0\0\0\0", 4), 0) << "no fields checksum";
    });
    std::unique_ptr<XtsVolumeKeys> keys;
    ASSERT_EQ(Open(path, made, c.password, &keys), XtsTrialResult::kOpened);
    EXPECT_EQ(keys->dataOffset, c.dataAt);
    // Sector 0 of the volume is the data unit numbered by its place in the file: 1 for the
    // outer volume.
    std::vector<uint8_t> plain(file.begin() + c.dataAt, file.begin() + c.dataAt + 512);
    ASSERT_TRUE(keys->cipher->Transform(kDecrypt, plain.data(), 512, c.dataAt / 512));
    const std::vector<uint8_t>& image = c.hiddenSize ? hiddenImage_ : outerImage_;
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), image.begin()));
  }
  std::unique_ptr<XtsVolumeKeys> keys;
  ASSERT_EQ(Open(path, made, "outer", &keys), XtsTrialResult::kOpened);
  EXPECT_EQ(keys->dataSize, size - 512);

  struct Variant {
    const char* name;
    const char* password;
    uint64_t headerAt;
    std::function<void(uint8_t*)> change;
    bool opens;
    uint64_t dataAt, dataSize;
  } variants[] = {
      {"offset and size stored, as this program wrote them before", "outer", 0,
       [&](uint8_t* header) {
         SetField64(header, 108, 512);
         SetField64(header, 116, size - 512);
       },
       true, 512, size - 512},
      {"hidden offset stored", "hidden", size - 1536,
       [&](uint8_t* header) {
         SetField64(header, 108, 512 + d);
         SetField64(header, 116, h);
       },
       true, 512 + d, h},
      {"volume size 0: the rest of the file", "outer", 0,
       [&](uint8_t* header) { SetField64(header, 100, 0); }, true, 512, size - 512},
      {"volume size smaller than the file", "outer", 0,
       [&](uint8_t* header) { SetField64(header, 100, d); }, true, 512, d},
      {"hidden volume reaching over the first header", "hidden", size - 1536,
       [&](uint8_t* header) { SetField64(header, 92, size - 1536); }, false, 0, 0},
      {"hidden size only in the volume size field", "hidden", size - 1536,
       [&](uint8_t* header) { SetField64(header, 92, 0); }, true, 512 + d, h},
      {"hidden volume of size 0", "hidden", size - 1536,
       [&](uint8_t* header) {
         SetField64(header, 92, 0);
         SetField64(header, 100, 0);
       },
       false, 0, 0},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::vector<uint8_t> copy = file;
    WithHeader(copy, v.headerAt, made, v.password, v.change);
    const std::string changed = PathFor("changed");
    std::filesystem::remove(changed);
    ASSERT_TRUE(WriteBytes(changed, copy));
    ASSERT_EQ(Open(changed, made, v.password, &keys),
              v.opens ? XtsTrialResult::kOpened : XtsTrialResult::kNoMatch);
    if (!v.opens) continue;
    EXPECT_EQ(keys->dataOffset, v.dataAt);
    EXPECT_EQ(keys->dataSize, v.dataSize);
  }
  // A version 3 header with its fields 0 is no volume at the hidden header's place of later
  // versions: nothing there says where its data would be.
  std::vector<uint8_t> big = ReadAll(Make("v5", made, 5));
  std::memcpy(&big[65536], &file[0], 512);
  std::memset(&big[0], 0x5C, 512);
  const std::string moved = PathFor("moved-v3");
  ASSERT_TRUE(WriteBytes(moved, big));
  EXPECT_EQ(Open(moved, made, "outer", &keys), XtsTrialResult::kNoMatch);
}

// A header is accepted only whole: one flipped bit anywhere in its encrypted part (key area or
// fields, which the checksums cover) and it does not open; the backup header then does.
TEST_F(XtsVolumeTest, DamagedHeaderIsRefusedAndTheBackupOpens) {
  const Made made{VolumeFormat::kVeraCrypt, "AES-Twofish", HeaderKdf::kSha256};
  const std::string path = Make("d", made);
  const std::vector<uint8_t> original = ReadAll(path);
  struct {
    const char* what;
    size_t byte;
  } flips[] = {{"salt", 10}, {"signature", 64}, {"fields", 100}, {"key area", 300},
               {"last byte", 511}};
  for (const auto& flip : flips) {
    SCOPED_TRACE(flip.what);
    for (uint64_t base : {uint64_t{0}, uint64_t{65536}}) {
      std::vector<uint8_t> bytes = original;
      bytes[base + flip.byte] ^= 0x01;
      const std::string damaged = PathFor("damaged");
      std::filesystem::remove(damaged);
      ASSERT_TRUE(WriteBytes(damaged, bytes));
      const char* password = base == 0 ? "outer" : "hidden";
      std::unique_ptr<XtsVolumeKeys> keys;
      EXPECT_EQ(Open(damaged, made, password, &keys), XtsTrialResult::kNoMatch);
      ASSERT_EQ(Open(damaged, made, password, &keys, true), XtsTrialResult::kOpened);
      EXPECT_TRUE(keys->backupHeader);
      EXPECT_EQ(keys->hidden, base != 0);
      ExpectImage(damaged, keys.get(), base == 0 ? outerImage_ : hiddenImage_);
    }
  }
}

// A header with valid signature but a wrong checksum (made by re-encrypting a changed header)
// is refused: the checksums, not the signature alone, decide.
TEST_F(XtsVolumeTest, WrongChecksumIsRefused) {
  const Made made{VolumeFormat::kTrueCrypt, "Serpent", HeaderKdf::kRipemd160};
  const std::string path = Make("w", made);
  std::vector<uint8_t> bytes = ReadAll(path);
  uint8_t derived[kHeaderKeyMaterialBytes];
  ASSERT_TRUE(DeriveXtsHeaderKey(made.format, made.kdf, 0,
                                 reinterpret_cast<const uint8_t*>("outer"), 5, bytes.data(),
                                 derived));
  std::string error;
  auto cipher = XtsChainCipher::Create(FindXtsChain(made.chain), derived, XtsEngine::kPreferred,
                                       &error);
  ASSERT_NE(cipher, nullptr) << error;
  for (size_t crcAt : {size_t{72}, size_t{252}}) {
    SCOPED_TRACE(crcAt);
    std::vector<uint8_t> copy = bytes;
    ASSERT_TRUE(cipher->Transform(kDecrypt, copy.data() + 64, 448, 0, 448));
    ASSERT_EQ(std::memcmp(copy.data() + 64, "TRUE", 4), 0);
    copy[crcAt] ^= 0x80;
    ASSERT_TRUE(cipher->Transform(kEncrypt, copy.data() + 64, 448, 0, 448));
    const std::string damaged = PathFor("crc" + std::to_string(crcAt));
    ASSERT_TRUE(WriteBytes(damaged, copy));
    std::unique_ptr<XtsVolumeKeys> keys;
    EXPECT_EQ(Open(damaged, made, "outer", &keys), XtsTrialResult::kNoMatch);
  }
}

// Sectors written through the device come back, land at the data unit numbered from the start
// of the file (checked against a cipher keyed on the master keys directly) and leave the
// neighbouring volume alone.
TEST_F(XtsVolumeTest, WritesGoThroughXtsUnitsNumberedFromTheFileStart) {
  const Made made{VolumeFormat::kVeraCrypt, "Serpent-AES", HeaderKdf::kSha512};
  const std::string path = Make("x", made);
  std::unique_ptr<XtsVolumeKeys> keys;
  ASSERT_EQ(Open(path, made, "hidden", &keys), XtsTrialResult::kOpened);
  const std::vector<uint8_t> before = ReadAll(path);
  const int fd = OpenContainerFile(path);
  ASSERT_GE(fd, 0);
  {
    ContainerDevice device(fd, keys.get());
    std::vector<uint8_t> data = Image(3, 0x5A);
    ASSERT_EQ(WriteSectors(&device, 5, 3, data.data()), 0);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(ReadSectors(&device, 5, 3, back.data()), 0);
    EXPECT_TRUE(back == data);
  }
  CloseFile(fd);
  const std::vector<uint8_t> after = ReadAll(path);
  const uint64_t at = keys->dataOffset + 5 * 512;
  std::vector<uint8_t> plain(after.begin() + at, after.begin() + at + 3 * 512);
  ASSERT_TRUE(keys->cipher->Transform(kDecrypt, plain.data(), plain.size(), at / 512));
  EXPECT_TRUE(plain == Image(3, 0x5A));
  for (size_t i = 0; i < after.size(); ++i) {
    if (i >= at && i < at + 3 * 512) continue;
    if (after[i] != before[i]) {
      ADD_FAILURE() << "byte " << i << " changed";
      break;
    }
  }
}

// A long transfer goes in two halves at once, the second on a worker thread with the keys'
// twin: the units of both halves are numbered from the file start as the cipher itself numbers
// them, and a long read gives the plaintext back.
TEST_F(XtsVolumeTest, SplitRunsNumberTheirUnitsLikeTheCipher) {
  const Made made{VolumeFormat::kVeraCrypt, "AES-Twofish-Serpent", HeaderKdf::kSha512};
  const std::string path = Make("x", made);
  std::unique_ptr<XtsVolumeKeys> keys;
  ASSERT_EQ(Open(path, made, "outer", &keys), XtsTrialResult::kOpened);
  ASSERT_FALSE(keys->twins.empty());
  const uint32_t count = ContainerDevice::kSplitSectors + 77;
  const std::vector<uint8_t> data = Image(count, 0x3E);
  const int fd = OpenContainerFile(path);
  ASSERT_GE(fd, 0);
  {
    ContainerDevice device(fd, keys.get());
    ASSERT_EQ(WriteSectors(&device, 2, count, data.data()), 0);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(ReadSectors(&device, 2, count, back.data()), 0);
    EXPECT_TRUE(back == data);
  }
  CloseFile(fd);
  const std::vector<uint8_t> after = ReadAll(path);
  const uint64_t at = keys->dataOffset + 2 * 512;
  ASSERT_GE(after.size(), at + data.size());
  std::vector<uint8_t> plain(after.begin() + at, after.begin() + at + data.size());
  ASSERT_TRUE(keys->cipher->Transform(kDecrypt, plain.data(), plain.size(), at / 512));
  EXPECT_TRUE(plain == data);
}

// Read system calls the process has made so far (the kernel's count in /proc/self/io).
uint64_t ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  ADD_FAILURE() << "no syscr in /proc/self/io";
  return 0;
}

// A long read of an XTS-era volume comes into the caller's buffer in runs of
// kXtsReadRunSectors, one system call each, and is decrypted there; a read that meets the end of
// the file fails and still delivers the plaintext of the sectors before it.
TEST_F(XtsVolumeTest, LongReadsDecryptInTheCallersBufferInFewCalls) {
  const Made made{VolumeFormat::kVeraCrypt, "AES", HeaderKdf::kSha512};
  const std::string path = Make("r", made);
  std::unique_ptr<XtsVolumeKeys> keys;
  ASSERT_EQ(Open(path, made, "outer", &keys), XtsTrialResult::kOpened);
  const uint32_t count = 2 * ContainerDevice::kXtsReadRunSectors + 77;
  const std::vector<uint8_t> data = Image(count, 0x5D);
  const int fd = OpenContainerFile(path);
  ASSERT_GE(fd, 0);
  {
    ContainerDevice device(fd, keys.get());
    ASSERT_EQ(WriteSectors(&device, 2, count, data.data()), 0);
    std::vector<uint8_t> back(data.size(), 0xAA);
    const uint64_t idle = ReadCalls();
    const uint64_t before = ReadCalls();  // the count's own reads: before - idle
    ASSERT_EQ(ReadSectors(&device, 2, count, back.data()), 0);
    EXPECT_EQ(ReadCalls() - before - (before - idle), 3u);  // AES alone: one lane, three runs
    EXPECT_TRUE(back == data);
    // The file ends just after the sectors written.
    ASSERT_EQ(ReadAll(path).size(), keys->dataOffset + (2 + uint64_t{count}) * 512);
    std::vector<uint8_t> past(size_t{count + 300} * 512, 0xAA);
    EXPECT_NE(ReadSectors(&device, 2, count + 300, past.data()), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), past.begin()));
  }
  CloseFile(fd);
}

// A long read shared among four lanes (a volume keyed with three twins) whose parts are made to
// end in reverse order, the last part first and the caller's own part last: every part lands in
// its place, and a read that meets the end of the file inside the third part fails, with what
// lies before the end delivered. Runs under ThreadSanitizer too.
TEST_F(XtsVolumeTest, PartsOfASharedReadMayEndInAnyOrder) {
  ASSERT_TRUE(RegisterXtsCiphers());
  const int chain = FindXtsChain("Serpent");
  ASSERT_GE(chain, 0);
  std::vector<uint8_t> master(XtsChainKeyBytes(chain));
  for (size_t i = 0; i < master.size(); ++i) master[i] = static_cast<uint8_t>(i * 7 + 3);
  XtsVolumeKeys keys;
  keys.chain = chain;
  std::string error;
  keys.cipher = XtsChainCipher::Create(chain, master.data(), XtsEngine::kPreferred, &error);
  ASSERT_NE(keys.cipher, nullptr) << error;
  for (int i = 0; i < 3; ++i) {
    keys.twins.push_back(XtsChainCipher::Create(chain, master.data(), XtsEngine::kPreferred, &error));
    ASSERT_NE(keys.twins.back(), nullptr) << error;
  }
  constexpr int kParts = 4;
  const uint32_t count = kParts * 2 * ContainerDevice::kChunkSectors;  // 4 parts of 2 chunks
  const std::vector<uint8_t> data = Image(count, 0x2B);
  const std::string path = PathFor("parts.bin");
  ASSERT_TRUE(WriteBytes(path, {}));
  const int fd = OpenContainerFile(path);
  ASSERT_GE(fd, 0);
  {
    ContainerDevice device(fd, &keys);
    ASSERT_EQ(WriteSectors(&device, 0, count, data.data()), 0);
    std::mutex mutex;
    std::condition_variable changed;
    int next = kParts - 1;  // the part that may start now
    std::vector<int> ended;
    device.SetPartHook([&](int part, bool done) {
      std::unique_lock<std::mutex> lock(mutex);
      if (!done) {
        changed.wait(lock, [&] { return next == part; });
        return;
      }
      ended.push_back(part);
      --next;
      changed.notify_all();
    });
    std::vector<uint8_t> back(data.size(), 0xAA);
    ASSERT_EQ(ReadSectors(&device, 0, count, back.data()), 0);
    EXPECT_EQ(ended, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_TRUE(back == data);

    // From sector 300 on: the file ends 300 sectors before the read would, in the third part.
    next = kParts - 1;
    ended.clear();
    std::vector<uint8_t> past(data.size(), 0xAA);
    EXPECT_EQ(ReadSectors(&device, 300, count, past.data()), -EIO);
    EXPECT_EQ(ended, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_TRUE(std::equal(data.begin() + 300 * 512, data.end(), past.begin()));
  }
  CloseFile(fd);
  // The sectors are the cipher's units 0 on, as one thread would have written them.
  std::vector<uint8_t> plain = ReadAll(path);
  ASSERT_EQ(plain.size(), data.size());
  ASSERT_TRUE(keys.cipher->Transform(kDecrypt, plain.data(), plain.size(), 0));
  EXPECT_TRUE(plain == data);
}

// The stoppable PBKDF2 gives what the library's (tested against published vectors) gives, for
// every PRF, output lengths across block boundaries and an empty password; a cancel stops it.
TEST(XtsHeaderKey, StoppablePbkdf2MatchesTheLibrary) {
  const uint8_t salt[64] = {1, 2, 3, 4, 5};
  for (const HeaderKdfInfo& info : kHeaderKdfs) {
    if (info.kdf == HeaderKdf::kArgon2id) continue;
    for (size_t length : {size_t{20}, size_t{64}, size_t{100}, size_t{192}}) {
      for (const std::string password : {std::string(), std::string("pass word")}) {
        SCOPED_TRACE(std::string(info.name) + " " + std::to_string(length) + " " + password);
        std::vector<uint8_t> expected(length), got(length);
        const auto* p = reinterpret_cast<const uint8_t*>(password.data());
        ASSERT_TRUE(DerivePbkdf2(info.kdf, p, password.size(), salt, sizeof salt, 1500,
                                 expected.data(), length));
        ASSERT_TRUE(DerivePbkdf2Cancellable(info.kdf, p, password.size(), salt, sizeof salt, 1500,
                                            got.data(), length, nullptr));
        EXPECT_TRUE(got == expected);
      }
    }
  }
  std::atomic<bool> cancel{true};
  uint8_t out[64];
  EXPECT_FALSE(DerivePbkdf2Cancellable(HeaderKdf::kSha512, salt, 3, salt, sizeof salt, 500000,
                                       out, sizeof out, &cancel));
}

}  // namespace
