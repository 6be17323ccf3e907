// SPDX-License-Identifier: GPL-3.0-or-later
// Files past 4 GiB: 64-bit sizes and offsets, written by the engine and read by exfat-fuse, and
// the other way round, on a sparse host image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/exfat/seam_helpers.h"

namespace {

// Passes one file of just over 5 GiB between the engine and exfat-fuse. The engine sizes it and
// writes three markers, the tool reads them back and adds a fourth, and a new engine mount reads
// all four. Each side unmounts before the other opens the image, so what is compared has gone
// through the image file.
constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kSize = 5 * kGiB + 12345;

struct Marker {
  uint64_t offset;
  std::string bytes;
};

TEST(LargeFileTest, FiveGibFileCrossesFourGibBothWays) {
  ExfatImageFile image(6 * kGiB, 0);
  ASSERT_TRUE(image.ok()) << image.error();
  // The markers sit at the edges: the second has 5 bytes below 4 GiB and 16 above, and the third
  // ends exactly at the file's size.
  const std::vector<Marker> ours = {
      {0, "first bytes"},
      {4 * kGiB - 5, "across the 4 GiB line"},
      {kSize - 9, "last nine"},
  };
  const Marker theirs = {4 * kGiB + 4096 * 3 + 17, "written by the tool"};
  {
    PlainFileDevice device(image.path());
    auto fs = MountOn(device, DeviceSectorsOf(image.path()));
    ASSERT_TRUE(fs);
    EXPECT_GE(fs->Traits().largestFile, kSize);
    std::unique_ptr<FsFile> f;
    ASSERT_TRUE(fs->Open("/big.bin", kFsOpenWrite | kFsOpenCreate, &f).ok());
    // The full size is set before the writes, so the markers land inside the file and the gaps
    // around them must read as zeros.
    ASSERT_TRUE(f->SetSize(kSize).ok());
    for (const Marker& m : ours)
      ASSERT_TRUE(f->Write(m.offset, m.bytes.data(), m.bytes.size()).ok());
    EXPECT_EQ(f->Size(), kSize);
    ASSERT_TRUE(f->Close().ok());
    ASSERT_TRUE(fs->Unmount().ok());
  }
  ToolResult check = image.Check();
  EXPECT_EQ(check.status, 0) << check.output;
  std::string why;
  ASSERT_TRUE(image.WithToolMount(
      [&](const std::string& dir) {
        int fd = open((dir + "/big.bin").c_str(), O_RDWR);
        if (fd < 0) return false;
        EXPECT_EQ(static_cast<uint64_t>(lseek(fd, 0, SEEK_END)), kSize);
        for (const Marker& m : ours) {
          // Reads one byte more on each side to see those zeros. The last marker has nothing after
          // it, so 10 of 11 bytes arrive; the marker at 0 has nothing before it and is read again
          // below.
          std::string got(m.bytes.size() + 2, '?');
          ssize_t n = pread(fd, got.data(), got.size(), static_cast<off_t>(m.offset) - 1);
          std::string want = std::string(1, '\0') + m.bytes +
                             (m.offset + m.bytes.size() < kSize ? std::string(1, '\0') : "");
          if (m.offset == 0) {
            n = pread(fd, got.data(), m.bytes.size() + 1, 0);
            want = m.bytes + std::string(1, '\0');
          }
          EXPECT_EQ(got.substr(0, static_cast<size_t>(std::max<ssize_t>(n, 0))), want) << m.offset;
        }
        bool wrote =
            pwrite(fd, theirs.bytes.data(), theirs.bytes.size(),
                   static_cast<off_t>(theirs.offset)) == static_cast<ssize_t>(theirs.bytes.size());
        // Closed before returning, because the volume is unmounted right after.
        close(fd);
        return wrote;
      },
      &why))
      << why;
  PlainFileDevice device(image.path());
  auto fs = MountOn(device, DeviceSectorsOf(image.path()), nullptr, true);
  ASSERT_TRUE(fs);
  NodeInfo info;
  ASSERT_TRUE(fs->Stat("/big.bin", &info).ok());
  EXPECT_EQ(info.size, kSize);
  std::unique_ptr<FsFile> f;
  ASSERT_TRUE(fs->Open("/big.bin", kFsOpenRead, &f).ok());
  std::vector<Marker> all = ours;
  all.push_back(theirs);
  for (const Marker& m : all) {
    std::string got(m.bytes.size(), '?');
    size_t done = 0;
    ASSERT_TRUE(f->Read(m.offset, got.data(), got.size(), &done).ok());
    EXPECT_EQ(got.substr(0, done), m.bytes) << m.offset;
  }
  // Starts at 1 so that the 0 expected below must come from Read.
  size_t done = 1;
  char past[4];
  EXPECT_TRUE(f->Read(kSize, past, sizeof past, &done).ok());
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(f->Close().ok());
}

}  // namespace
