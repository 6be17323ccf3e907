#include "volume/keyfile_pool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/keyfile_source.h"
#include "volume/crc32.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The documented algorithm written out plainly: a bit-by-bit CRC-32 register (initial value
// all ones, never finalised), its bytes most significant first added into a 64-byte pool at a
// cursor restarting for every keyfile, then the zero-padded password XORed with the pool.
Bytes Reference(const std::string& password, const std::vector<Bytes>& keyfiles) {
  uint8_t pool[64] = {};
  for (const Bytes& file : keyfiles) {
    uint32_t crc = 0xFFFFFFFF;
    size_t cursor = 0;
    for (size_t i = 0; i < file.size() && i < 1048576; ++i) {
      crc ^= file[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320 : 0);
      const uint8_t t[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8),
                            uint8_t(crc)};
      for (uint8_t b : t) {
        pool[cursor] = uint8_t(pool[cursor] + b);
        cursor = (cursor + 1) % 64;
      }
    }
  }
  Bytes p(password.begin(), password.end());
  if (p.size() < 64) p.resize(64, 0);
  for (size_t i = 0; i < 64; ++i) p[i] ^= pool[i];
  return p;
}

Bytes Apply(const std::string& password, const std::vector<Bytes>& keyfiles) {
  KeyfilePool pool;
  for (const Bytes& file : keyfiles) pool.AddKeyfile(file.data(), file.size());
  SecureBuffer out =
      pool.ApplyTo(reinterpret_cast<const uint8_t*>(password.data()), password.size());
  return Bytes(out.data(), out.data() + out.size());
}

Bytes Pattern(size_t length, uint32_t seed) {
  Bytes bytes(length);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return bytes;
}

TEST(KeyfilePool, ReferenceRegisterIsTheStandardCrc) {
  // Guards the reference itself: finishing its register gives volume/crc32's checksum.
  const Bytes data = Pattern(1000, 3);
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320 : 0);
  }
  EXPECT_EQ(crc ^ 0xFFFFFFFF, Crc32(data.data(), data.size()));
}

TEST(KeyfilePool, MatchesTheDocumentedAlgorithm) {
  const Bytes small = Pattern(7, 1), medium = Pattern(5000, 2), empty;
  const Bytes huge = Pattern(1048576 + 333, 4);
  struct {
    const char* name;
    std::string password;
    std::vector<Bytes> keyfiles;
  } cases[] = {
      {"one keyfile", "secret", {medium}},
      {"two keyfiles", "secret", {small, medium}},
      {"empty password", "", {medium}},
      {"empty keyfile", "secret", {empty}},
      {"keyfile longer than the bytes used", "x", {huge}},
      {"password as long as the pool", std::string(64, 'p'), {small}},
      {"password longer than the pool", std::string(100, 'q') + "tail", {medium, small}},
      {"keyfile shorter than one CRC step per pool byte", "pw", {Bytes{0x42}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Apply(c.password, c.keyfiles), Reference(c.password, c.keyfiles));
  }
}

TEST(KeyfilePool, EdgeCases) {
  const Bytes medium = Pattern(5000, 2);
  // The order of keyfiles does not matter.
  EXPECT_EQ(Apply("pw", {Pattern(10, 5), medium}), Apply("pw", {medium, Pattern(10, 5)}));
  // Only the first MiB counts.
  Bytes longer = Pattern(1048576, 9);
  const Bytes firstMiB = longer;
  longer.push_back(0x55);
  EXPECT_EQ(Apply("pw", {longer}), Apply("pw", {firstMiB}));
  // An empty keyfile pads the password but leaves its bytes as they were.
  Bytes padded(64, 0);
  padded[0] = 'p';
  padded[1] = 'w';
  EXPECT_EQ(Apply("pw", {Bytes{}}), padded);
  // Password bytes past the pool are not touched.
  const std::string longPassword(90, 'z');
  const Bytes applied = Apply(longPassword, {medium});
  ASSERT_EQ(applied.size(), 90u);
  EXPECT_EQ(Bytes(applied.begin() + 64, applied.end()), Bytes(26, 'z'));
  EXPECT_NE(Bytes(applied.begin(), applied.begin() + 64), Bytes(64, 'z'));
  // No keyfile: the password unchanged, not padded.
  EXPECT_EQ(Apply("pw", {}), Bytes({'p', 'w'}));
}

class KeyfileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vl_keyfiles_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::system(("rm -rf '" + folder_ + "'").c_str());
    std::remove((folder_ + "-outside").c_str());
  }

  void Write(const std::string& name, const Bytes& contents) {
    std::ofstream(folder_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(contents.data()), contents.size());
  }

  std::string folder_;
};

// A folder of keyfiles: its regular files, not its links, hidden files or subfolders.
TEST_F(KeyfileFolder, FolderContributesItsRegularFilesOnly) {
  const Bytes a = Pattern(300, 11), b = Pattern(70, 12), outside = Pattern(90, 13);
  Write("a.key", a);
  Write("b.key", b);
  Write(".hidden", Pattern(50, 14));
  ASSERT_EQ(mkdir((folder_ + "/sub").c_str(), 0700), 0);
  Write("sub/inner", Pattern(40, 15));
  Write("../" + folder_.substr(5) + "-outside", outside);  // a file next to the folder
  ASSERT_EQ(symlink((folder_ + "-outside").c_str(), (folder_ + "/link").c_str()), 0);

  std::vector<std::string> paths;
  int error = 0;
  ASSERT_TRUE(ListRegularFiles(folder_, &paths, &error)) << error;
  EXPECT_EQ(paths, (std::vector<std::string>{folder_ + "/a.key", folder_ + "/b.key"}));

  KeyfilePool pool;
  for (const std::string& path : paths) {
    SecureBuffer contents;
    ASSERT_TRUE(ReadFileHead(path, kKeyfileBytesUsed, false, &contents, &error)) << error;
    pool.AddKeyfile(contents.data(), contents.size());
  }
  SecureBuffer out = pool.ApplyTo(reinterpret_cast<const uint8_t*>("pw"), 2);
  EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), Reference("pw", {a, b}));

  SecureBuffer contents;
  EXPECT_FALSE(ReadFileHead(folder_ + "/link", 100, false, &contents, &error));
  EXPECT_EQ(error, ELOOP);
  EXPECT_TRUE(ReadFileHead(folder_ + "/link", 100, true, &contents, &error));
  EXPECT_EQ(Bytes(contents.data(), contents.data() + contents.size()), outside);
  EXPECT_FALSE(ReadFileHead(folder_ + "/sub", 100, true, &contents, &error));
  EXPECT_EQ(error, EINVAL);
}

TEST_F(KeyfileFolder, MissingFolderIsAnError) {
  std::vector<std::string> paths{"stale"};
  int error = 0;
  EXPECT_FALSE(ListRegularFiles(folder_ + "/none", &paths, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(paths.empty());
}

}  // namespace
