// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/secure_buffer.h"

namespace {

std::string TempFile(size_t size) {
  char name[] = "/tmp/vl_host_file_XXXXXX";
  int fd = mkstemp(name);
  std::vector<char> zeros(size, 0);
  EXPECT_EQ(write(fd, zeros.data(), zeros.size()), static_cast<ssize_t>(size));
  close(fd);
  return name;
}

TEST(HostFile, WholeTransfersAndShortReadIsFailure) {
  std::string path = TempFile(1024);
  int fd = OpenContainerFile(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FileSize(fd), 1024);
  const char text[] = "sector";
  ASSERT_TRUE(WriteAt(fd, 512, text, sizeof text));
  char back[sizeof text] = {};
  ASSERT_TRUE(ReadAt(fd, 512, back, sizeof back));
  EXPECT_STREQ(back, text);
  char tail[600];
  errno = 0;
  EXPECT_FALSE(ReadAt(fd, 512, tail, sizeof tail)) << "reading past the end must fail";
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(SyncFileData(fd));
  CloseFile(fd);
  unlink(path.c_str());
}

TEST(HostFile, MissingFileGivesSystemText) {
  EXPECT_EQ(OpenContainerFile("/nonexistent/vl"), -1);
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
}

TEST(SecureBuffer, StartsZeroedAndMovesOwnership) {
  SecureBuffer a(64);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], 0);
  a[3] = 7;
  SecureBuffer b(std::move(a));
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b[3], 7);
  b.Wipe();
  EXPECT_EQ(b[3], 0);
}

}  // namespace
