// SPDX-License-Identifier: GPL-3.0-or-later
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
// all ones, never finalised), its bytes most significant first added into the pool at a cursor
// restarting for every keyfile, then the zero-padded password and the pool added byte by byte
// modulo 256. The pool holds 64 bytes, 128 for a password longer than 64. `earlier` gives what
// this program did before: a 64-byte pool XORed in.
Bytes Reference(const std::string& password, const std::vector<Bytes>& keyfiles,
                bool earlier = false) {
  const size_t poolSize = !earlier && password.size() > 64 ? 128 : 64;
  uint8_t pool[128] = {};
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
        cursor = (cursor + 1) % poolSize;
      }
    }
  }
  Bytes p(password.begin(), password.end());
  if (p.size() < poolSize) p.resize(poolSize, 0);
  for (size_t i = 0; i < poolSize; ++i) p[i] = earlier ? p[i] ^ pool[i] : uint8_t(p[i] + pool[i]);
  return p;
}

Bytes Apply(const std::string& password, const std::vector<Bytes>& keyfiles,
            KeyfileRule rule = KeyfileRule::kStandard) {
  KeyfilePool pool;
  for (const Bytes& file : keyfiles) pool.AddKeyfile(file.data(), file.size());
  SecureBuffer out =
      pool.ApplyTo(reinterpret_cast<const uint8_t*>(password.data()), password.size(), rule);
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
  const Bytes wraps64 = Pattern(20, 6);  // 80 register bytes: past a 64-byte pool, not a 128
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
      {"password as long as the short pool", std::string(64, 'p'), {small}},
      {"password one byte longer: the long pool", std::string(65, 'p'), {small}},
      {"password as long as the long pool", std::string(128, '\xF0'), {medium, small}},
      {"password longer than the long pool", std::string(200, 'q') + "tail", {medium, small}},
      {"short keyfile wrapping the short pool only", "pw", {wraps64}},
      {"short keyfile under a long password", std::string(100, 'r'), {wraps64}},
      {"keyfile shorter than one CRC step per pool byte", "pw", {Bytes{0x42}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Apply(c.password, c.keyfiles), Reference(c.password, c.keyfiles));
    EXPECT_EQ(Apply(c.password, c.keyfiles, KeyfileRule::kEarlierXor),
              Reference(c.password, c.keyfiles, true));
  }
}

// Fixed vectors worked out by hand, not through the reference: a keyfile of one zero byte leaves
// the CRC-32 register at 0xD202EF8D ^ 0xFFFFFFFF = 0x2DFD1072 (0xD202EF8D being the published
// CRC-32 of a single zero byte), so the pool starts 2D FD 10 72 and is zero after that.
TEST(KeyfilePool, FixedVectorsAddModulo256) {
  const Bytes zeroByte{0x00};
  struct {
    const char* name;
    std::string password;
    KeyfileRule rule;
    Bytes head;     // the first bytes of the result
    size_t length;  // its length; every byte past `head` is the password's (or zero)
  } cases[] = {
      // 'p' 0x70 + 0x2D = 0x9D; 'w' 0x77 + 0xFD = 0x174 -> 0x74; then 0x10 and 0x72 on zeros.
      {"short password", "pw", KeyfileRule::kStandard, {0x9D, 0x74, 0x10, 0x72}, 64},
      // 0x70 ^ 0x2D = 0x5D; 0x77 ^ 0xFD = 0x8A.
      {"short password, earlier rule", "pw", KeyfileRule::kEarlierXor, {0x5D, 0x8A, 0x10, 0x72},
       64},
      // 'a' 0x61 + 0x2D = 0x8E; 0x61 + 0xFD = 0x15E -> 0x5E; 0x61 + 0x10 = 0x71; 0x61 + 0x72 =
      // 0xD3; padded to the 128-byte pool.
      {"65-byte password", std::string(65, 'a'), KeyfileRule::kStandard,
       {0x8E, 0x5E, 0x71, 0xD3}, 128},
      // 0x61 ^ 0x2D = 0x4C; 0x61 ^ 0xFD = 0x9C; 0x61 ^ 0x10 = 0x71; 0x61 ^ 0x72 = 0x13; no padding.
      {"65-byte password, earlier rule", std::string(65, 'a'), KeyfileRule::kEarlierXor,
       {0x4C, 0x9C, 0x71, 0x13}, 65},
      {"empty password", "", KeyfileRule::kStandard, {0x2D, 0xFD, 0x10, 0x72}, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes out = Apply(c.password, {zeroByte}, c.rule);
    ASSERT_EQ(out.size(), c.length);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), c.head);
    for (size_t i = 4; i < out.size(); ++i) {
      const uint8_t expected = i < c.password.size() ? uint8_t(c.password[i]) : 0;
      ASSERT_EQ(out[i], expected) << "byte " << i;
    }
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
  // Password bytes past the long pool are not touched.
  const std::string longPassword(150, 'z');
  const Bytes applied = Apply(longPassword, {medium});
  ASSERT_EQ(applied.size(), 150u);
  EXPECT_EQ(Bytes(applied.begin() + 128, applied.end()), Bytes(22, 'z'));
  EXPECT_NE(Bytes(applied.begin() + 64, applied.begin() + 128), Bytes(64, 'z'));
  // No keyfile: the password unchanged, not padded, under either rule.
  EXPECT_EQ(Apply("pw", {}), Bytes({'p', 'w'}));
  EXPECT_EQ(Apply("pw", {}, KeyfileRule::kEarlierXor), Bytes({'p', 'w'}));
  // With an empty password both rules give the pool itself.
  EXPECT_EQ(Apply("", {medium}), Apply("", {medium}, KeyfileRule::kEarlierXor));
  KeyfilePool pool;
  EXPECT_FALSE(pool.RulesDiffer(5));
  pool.AddKeyfile(medium.data(), medium.size());
  EXPECT_FALSE(pool.RulesDiffer(0));
  EXPECT_TRUE(pool.RulesDiffer(1));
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

// An empty keyfile adds nothing to the pool, so a container "protected" by it opens with the
// password alone: it is refused by name, given directly or found in a folder.
TEST_F(KeyfileFolder, EmptyKeyfileIsRefusedByName) {
  Write("good.key", Pattern(100, 21));
  Write("empty.key", {});
  ASSERT_EQ(mkdir((folder_ + "/set").c_str(), 0700), 0);
  Write("set/a.key", Pattern(100, 22));
  Write("set/b.empty", {});
  struct {
    const char* name;
    std::vector<std::string> paths;
    std::string named;
  } cases[] = {
      {"empty file", {folder_ + "/empty.key"}, folder_ + "/empty.key"},
      {"empty file after a good one", {folder_ + "/good.key", folder_ + "/empty.key"},
       folder_ + "/empty.key"},
      {"empty file in a folder", {folder_ + "/set"}, folder_ + "/set/b.empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyfilePool pool;
    std::string error;
    EXPECT_FALSE(AddKeyfilePaths(c.paths, &pool, &error));
    EXPECT_EQ(error, "The keyfile " + c.named + " is empty: it would protect nothing.");
  }
  KeyfilePool pool;
  std::string error;
  EXPECT_TRUE(AddKeyfilePaths({folder_ + "/good.key"}, &pool, &error)) << error;
  EXPECT_EQ(pool.keyfileCount(), 1u);
}

TEST_F(KeyfileFolder, MissingFolderIsAnError) {
  std::vector<std::string> paths{"stale"};
  int error = 0;
  EXPECT_FALSE(ListRegularFiles(folder_ + "/none", &paths, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(paths.empty());
}

}  // namespace
