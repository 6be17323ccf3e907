// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/container_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/host_file.h"
#include "tests/volume/container_fixture.h"
#include "volume/container_device.h"
#include "volume/crc32.h"
#include "volume/crypto_context.h"
#include "volume/volume_header.h"

namespace {

class ContainerBuilderTest : public ContainerFixture {};

// An image file larger than the builder's 1 MiB chunk and not a multiple of 512 is streamed,
// padded with zeros, and reads back through the device.
TEST_F(ContainerBuilderTest, StreamsAnImageFileAndPadsIt) {
  std::vector<uint8_t> image = Image(2100, 0x3C);
  image.resize(image.size() + 100, 0x77);  // a partial last sector
  const std::string imagePath = PathFor("image.img");
  {
    std::ofstream out(imagePath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }
  const std::string path = Build("f.tc", {.password = "p",
                                          .chainId = 5,
                                          .hashName = "sha1",
                                          .imagePath = imagePath,
                                          .dataSize = 2200 * 512});
  const std::vector<uint8_t> file = ReadAll(path);
  ASSERT_EQ(file.size(), 512 + 2200 * 512 + 1536u);
  std::vector<uint8_t> decrypted(448);
  const auto keys = DecryptVolumeHeader(RawHeaders(file).data(), decrypted.data(), "p", 1);
  ASSERT_NE(keys, nullptr);
  int fd = OpenContainerFile(path);
  ContainerDevice device(fd, keys->get());
  std::vector<uint8_t> back(2200 * 512);
  ASSERT_EQ(ReadSectors(&device, 0, 2200, back.data()), 0);
  CloseFile(fd);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
  EXPECT_TRUE(std::all_of(back.begin() + static_cast<long>(image.size()), back.end(),
                          [](uint8_t b) { return b == 0; }));
}

// Two builds of the same image differ everywhere: salt, keys and filler are random.
TEST_F(ContainerBuilderTest, SaltsAndKeysAreFresh) {
  const std::vector<uint8_t> image = Image(2, 0);
  const std::vector<uint8_t> a = ReadAll(Build("a.tc", {.password = "p", .imageBytes = image}));
  const std::vector<uint8_t> b = ReadAll(Build("b.tc", {.password = "p", .imageBytes = image}));
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(0, std::memcmp(a.data(), b.data(), 64)) << "salt";
  EXPECT_NE(0, std::memcmp(a.data() + 512, b.data() + 512, 512)) << "data keys";
}

TEST_F(ContainerBuilderTest, BadOptionsFailCleanly) {
  const std::vector<uint8_t> image = Image(2, 0);
  struct Case {
    const char* name;
    VolumeSource source;
    const char* expect;
  } cases[] = {
      {"chain 11", {.password = "p", .chainId = 11, .imageBytes = image}, "chain"},
      {"unknown hash", {.password = "p", .hashName = "md5", .imageBytes = image}, "md5"},
      {"missing image", {.password = "p", .imagePath = PathFor("nope.img")}, "nope.img"},
      {"data size below image", {.password = "p", .imageBytes = image, .dataSize = 512}, "size"},
      {"data size off grid", {.password = "p", .imageBytes = image, .dataSize = 1500}, "512"},
  };
  for (const Case& c : cases) {
    BuildOptions options;
    options.containerPath = PathFor("bad.tc");
    options.outer = c.source;
    std::string error;
    EXPECT_FALSE(BuildContainer(options, &error)) << c.name;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(std::filesystem::exists(options.containerPath)) << c.name;
  }
}

// An existing file is kept unless replacement is asked for; a failed replacement keeps it too.
TEST_F(ContainerBuilderTest, ExistingFileIsNeverLost) {
  const std::string path = PathFor("keep.tc");
  { std::ofstream(path) << "precious"; }
  const std::vector<uint8_t> image = Image(1, 0);
  BuildOptions options;
  options.containerPath = path;
  options.outer = {.password = "p", .imageBytes = image};
  std::string error;
  EXPECT_FALSE(BuildContainer(options, &error));
  EXPECT_NE(error.find("keep.tc"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(path).size(), 8u);

  options.overwrite = true;
  options.outer.hashName = "bogus";
  EXPECT_FALSE(BuildContainer(options, &error));
  EXPECT_EQ(ReadAll(path).size(), 8u);

  options.outer.hashName = "whirlpool";
  ASSERT_TRUE(BuildContainer(options, &error)) << error;
  EXPECT_EQ(ReadAll(path).size(), 512 + 512 + 1536u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            1)
      << "no partial file left behind";
}

// Building while a volume is unlocked leaves its context as it was: the device over it reads the
// same plaintext before and after.
TEST_F(ContainerBuilderTest, DoesNotTouchTheOpenContext) {
  const std::vector<uint8_t> image = Image(2, 9);
  const std::vector<uint8_t> file =
      ReadAll(Build("open.tc", {.password = "p", .imageBytes = image}));
  std::vector<uint8_t> decrypted(448);
  const auto keys = DecryptVolumeHeader(RawHeaders(file).data(), decrypted.data(), "p", 1);
  ASSERT_NE(keys, nullptr);
  int fd = OpenContainerFile(PathFor("open.tc"));
  ContainerDevice device(fd, keys->get());
  std::vector<uint8_t> back(image.size());
  EXPECT_EQ(ReadSectors(&device, 0, 1, back.data()), 0);
  Build("other.tc", {.password = "q", .chainId = 9, .imageBytes = image});
  EXPECT_EQ(keys->get()->chainId, 0);
  EXPECT_EQ(ReadSectors(&device, 0, 2, back.data()), 0);
  CloseFile(fd);
  EXPECT_EQ(back, image);
}

uint64_t BigEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Now as the header counts time: 100-nanosecond steps since 1 January 1601 UTC.
uint64_t HeaderClock() {
  return (static_cast<uint64_t>(std::time(nullptr)) + 11644473600u) * 10000000u;
}

// Every field of the LRW-generation header is filled: format and program version, creation
// times, hidden and volume sizes, and the checksum of the key area; the rest is zero.
TEST_F(ContainerBuilderTest, HeadersCarryEveryDocumentedField) {
  const std::vector<uint8_t> outerImage = Image(40, 1);
  const std::vector<uint8_t> hiddenImage = Image(12, 2);
  const uint64_t before = HeaderClock();
  const VolumeSource hidden{.password = "h", .chainId = 2, .imageBytes = hiddenImage};
  const std::vector<uint8_t> file = ReadAll(
      Build("fields.tc", {.password = "o", .chainId = 7, .imageBytes = outerImage}, &hidden));
  const uint64_t after = HeaderClock() + 10000000u;
  const struct {
    const char* name;
    const char* password;
    uint64_t hiddenSize;
    uint64_t volumeSize;
    size_t keyBytes;  // LRW key field (32) plus the chain's cipher keys
  } cases[] = {
      {"outer", "o", 0, 40 * 512, 32 + 3 * 32},
      {"hidden", "h", 12 * 512, 12 * 512, 32 + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> h(448);
    ASSERT_NE(DecryptVolumeHeader(RawHeaders(file).data(), h.data(), c.password, 1), nullptr);
    EXPECT_EQ(BigEndian(&h[kFormatVersionOffset], 2), kLrwHeaderFormatVersion);
    EXPECT_EQ(BigEndian(&h[kProgramVersionOffset], 2), 0x0410u);
    EXPECT_EQ(BigEndian(&h[kKeyAreaCrcOffset], 4), Crc32(&h[kDataLrwKeyOffset], 256));
    const uint64_t created = BigEndian(&h[kVolumeCreatedOffset], 8);
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    EXPECT_EQ(BigEndian(&h[kHeaderCreatedOffset], 8), created);
    EXPECT_EQ(BigEndian(&h[kHiddenSizeOffset], 8), c.hiddenSize);
    EXPECT_EQ(BigEndian(&h[kVolumeSizeOffset], 8), c.volumeSize);
    EXPECT_TRUE(std::all_of(h.begin() + 108 - 64, h.begin() + kDataLrwKeyOffset, [](uint8_t b) {
      return b == 0;
    })) << "reserved bytes 108-255";
    EXPECT_TRUE(std::all_of(h.begin() + kDataLrwKeyOffset + c.keyBytes, h.end(), [](uint8_t b) {
      return b == 0;
    })) << "unused key bytes";
  }
}

// The checksum is the common CRC-32: check value of "123456789".
TEST(Crc32Test, StandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

}  // namespace
