// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile containers and passwords: each case gets its exact message, and the container file is
// byte for byte what it was before (nothing written, nothing lost).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "container/container.h"
#include "container/file_transfer.h"
#include "fat/boot_sector.h"
#include "fat/le_bytes.h"
#include "tests/reliability/reliability_support.h"
#include "volume/container_builder.h"
#include "tests/support/container_fat.h"

namespace {

// Checks that opening a damaged, truncated or wrongly keyed container fails with one exact message
// and leaves the file's bytes alone, and that unusual but valid passwords still open theirs. A
// table pairs a byte generator and a password with the expected message, and one parameterised
// test stores those bytes in a scratch file, tries to open it, then reads the file back.
// Containers in the table start from a FAT12 image that is altered in memory and then encrypted.
// Noise comes from a generator with fixed seeds, so a failing case gives the same bytes on the
// next run.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// A container (AES, RIPEMD-160) built from a FAT12 image changed by `edit` before encryption.
std::vector<uint8_t> ContainerOf(const std::function<void(std::vector<uint8_t>&)>& edit,
                                 const char* password = kTestPassword) {
  FatImageFile image(12, 256, 1);
  // These checks are EXPECT, not ASSERT, because a fatal assertion needs a function returning void
  // and this one returns the bytes.
  EXPECT_TRUE(image.ok());
  EXPECT_TRUE(image.PutFile("/kept.txt", "a file that must survive"));
  // The image is read only after the file has been put in it, and `edit` then changes this copy,
  // not the image file.
  std::vector<uint8_t> plain = LoadImage(image.path());
  // A null `edit` becomes an empty std::function, which would throw if called; skipping it gives
  // an undamaged container.
  if (edit) edit(plain);
  // Built straight from the bytes: the command line's encrypt would mend the OEM name.
  BuildOptions options;
  options.containerPath = ScratchPath("vl_hostile_build_") + ".tc";
  options.outer.password = password;
  options.outer.imageBytes = plain;
  std::string error;
  EXPECT_TRUE(BuildContainer(options, &error)) << error;
  // The bytes must be in memory before the scratch file is unlinked, since callers store them
  // again under a path of their own.
  std::vector<uint8_t> bytes = LoadImage(options.containerPath);
  ::unlink(options.containerPath.c_str());
  return bytes;
}

// `make` is a function, so a container is built when its test runs and not while the table is
// being filled.
struct OpenCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  std::string password;
  const char* message;
};

// Random data and a wrong password share this message.
constexpr char kWrongVolume[] =
    "Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are incorrect.";
// Expected where the password does open the header but the decrypted contents are refused, so
// these cases also show that the header was accepted.
constexpr char kNotFat[] =
    "The volume holds no file system this program can open (FAT, exFAT, NTFS, ext2/3/4).";

std::vector<OpenCase> OpenCases() {
  // The inner lambda captures `size` by value because it runs long after the call to `sized` has
  // returned.
  auto sized = [](size_t size) { return [size] { return RandomBytes(size, 7); }; };
  return {
      {"empty file", sized(0), kTestPassword, "Cannot read standard volume header."},
      {"100 bytes", sized(100), kTestPassword, "Cannot read standard volume header."},
      {"511 bytes", sized(511), kTestPassword, "Cannot read standard volume header."},
      {"512 bytes", sized(512), kTestPassword, kWrongVolume},
      {"1023 bytes", sized(1023), kTestPassword, "Cannot read hidden volume header."},
      {"2047 bytes", sized(2047), kTestPassword, "Cannot read hidden volume header."},
      {"2048 bytes", sized(2048), kTestPassword, kWrongVolume},
      {"size not a multiple of 512", sized(70000), kTestPassword,
       "Cannot read hidden volume header."},
      {"random bytes", sized(1 << 17), kTestPassword, kWrongVolume},
      {"valid header over random data",
       [] {
         std::vector<uint8_t> bytes = ContainerOf(nullptr);
         // Leaves the first 512 and the last 1536 bytes as built and replaces what lies between.
         // The subtraction is unsigned, so the container must hold at least 2048 bytes or the
         // length would wrap.
         std::vector<uint8_t> noise = RandomBytes(bytes.size() - 512 - 1536, 9);
         std::copy(noise.begin(), noise.end(), bytes.begin() + 512);
         return bytes;
       },
       kTestPassword, kNotFat},
      {"boot sector without signature",
       [] { return ContainerOf([](auto& p) { p[kBootSignature] = 0; }); }, kTestPassword, kNotFat},
      {"wrong OEM name",
       [] {
         return ContainerOf(
             [](auto& p) { std::memcpy(&p[kBootOemName], "MSWIN4.1", kBootOemNameLength); });
       },
       kTestPassword, kNotFat},
      {"zero allocation tables", [] { return ContainerOf([](auto& p) { p[16] = 0; }); },
       kTestPassword, kNotFat},
      {"zero sectors per cluster", [] { return ContainerOf([](auto& p) { p[13] = 0; }); },
       kTestPassword, kNotFat},
      {"geometry past the end of the file",
       [] { return ContainerOf([](auto& p) { Store16(&p[19], 60000); }); }, kTestPassword, kNotFat},
      {"empty password against another", [] { return ContainerOf(nullptr); }, "", kWrongVolume},
      {"10,000-byte password against another", [] { return ContainerOf(nullptr); },
       std::string(10000, 'p'), kWrongVolume},
  };
}

class HostileOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(HostileOpenTest, ExactMessageAndNothingWritten) {
  const OpenCase& c = GetParam();
  const std::vector<uint8_t> bytes = c.make();
  const std::string path = ScratchPath("vl_hostile_") + ".tc";
  // Fatal, because the checks below mean nothing if the file was not stored.
  ASSERT_TRUE(StoreImage(path, bytes));
  {
    // The inner block destroys the container before the file is compared, so a write made during
    // its destruction would be noticed too.
    Container container;
    // The fixtures are LRW-generation containers; the XTS-era trials have their own tests.
    OpenOptions options;
    options.format = VolumeFormat::kTrueCryptLrw;
    EXPECT_FALSE(OpenContainer(container, path, c.password.c_str(), options));
    EXPECT_EQ(container.errorText.utf8_string(), c.message);
    // A refused open must leave neither a file handle nor a file system behind in the container
    // object.
    EXPECT_FALSE(container.file.valid());
    EXPECT_EQ(container.fileSystem, nullptr);
  }
  EXPECT_EQ(LoadImage(path), bytes) << "the container file changed";
  ::unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Containers, HostileOpenTest, ::testing::ValuesIn(OpenCases()),
                         [](const auto& info) {
                           // Test names may not hold spaces or punctuation, so "512 bytes" becomes
                           // "512_bytes". Case names must still differ after this replacement,
                           // since duplicate test names are rejected.
                           std::string name;
                           for (char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// Passwords of 0 and 10,000 bytes work like any other.
TEST(HostilePasswordTest, EmptyAndVeryLongPasswordsOpenTheirContainers) {
  // The strings hold no NUL, so passing them through c_str() keeps their full length, 0 or 10,000.
  for (const std::string& password : {std::string(), std::string(10000, 'q')}) {
    SCOPED_TRACE(password.size());
    const std::vector<uint8_t> bytes = ContainerOf(nullptr, password.c_str());
    const std::string path = ScratchPath("vl_hostile_") + ".tc";
    ASSERT_TRUE(StoreImage(path, bytes));
    Container container;
    ASSERT_TRUE(OpenContainer(container, path, password.c_str()))
        << container.errorText.utf8_string();
    HostFile out("", "vl_hostile_out_");
    EXPECT_TRUE(ExportFile(container, "/kept.txt", out.path(), true));
    EXPECT_EQ(ReadHostFile(out.path()), "a file that must survive");
    // Closing comes before the comparison, so that bytes written by the close would show up as a
    // difference.
    EXPECT_TRUE(CloseContainer(container));
    EXPECT_EQ(LoadImage(path), bytes);
    ::unlink(path.c_str());
  }
}

// A hidden header whose size field is larger than the file: the hidden volume would begin before
// the start of the file. A hidden volume is built, and its header moved into a file too small
// for it.
TEST(HostileHiddenTest, HiddenSizeLargerThanTheFile) {
  // The outer image is given 256 + 200 = 456 where the hidden one is given 200.
  FatImageFile outer(12, 256 + 200, 1), hidden(12, 200, 1);  // the outer spans the hidden one
  ASSERT_TRUE(outer.ok() && hidden.ok() && outer.StoreOnly(256));
  EncryptOptions options;
  options.hiddenImage = hidden.path();
  options.hiddenPassword = "hidden words";
  TestContainer full(outer, kTestPassword, options);
  ASSERT_TRUE(full.ok()) << full.error();
  const std::vector<uint8_t> original = LoadImage(full.path());
  std::vector<uint8_t> small(2048);
  // The first 512 bytes stay at the start. The hidden header, 512 bytes beginning 1536 before the
  // end, goes to offset 512, which in a 2048-byte file is again 2048 - 1536. The remaining 1024
  // bytes stay zero.
  std::copy(original.begin(), original.begin() + 512, small.begin());
  std::copy(original.end() - 1536, original.end() - 1024, small.begin() + 512);
  const std::string path = ScratchPath("vl_hostile_") + ".tc";
  ASSERT_TRUE(StoreImage(path, small));
  Container container;
  // Uses the hidden volume's password. The header must decrypt for its size to be judged, so the
  // message below differs from the one for a wrong password.
  EXPECT_FALSE(OpenContainer(container, path, "hidden words"));
  EXPECT_EQ(container.errorText.utf8_string(),
            "The hidden volume does not fit in the container: its header gives a size larger "
            "than the file.");
  EXPECT_EQ(LoadImage(path), small);
  ::unlink(path.c_str());
}

}  // namespace
