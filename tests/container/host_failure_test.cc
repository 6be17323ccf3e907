// SPDX-License-Identifier: GPL-3.0-or-later
// What the container layer says when the host refuses the container file, and making a new
// container while another is open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "container/file_transfer.h"
#include "platform/host_file.h"
#include "tests/container/container_fixture.h"
#include "tests/support/file_size_limit.h"

namespace {

// Every write to a regular file fails with EFBIG, as a full disk fails them; reads still work.
class NoFileWrites : public FileSizeLimit {
 public:
  NoFileWrites() : FileSizeLimit(0) {}
};

class HostFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<FatImageFile>(16, 40000, 4, "HOSTFAIL");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->PutFile("/kept.bin", PatternBytes(300000)));
    file_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(file_->ok()) << file_->error();
    ASSERT_TRUE(OpenContainer(container_, file_->path(), kTestPassword));
  }
  // The cases make the host refuse writes and syncs; each checks what it reports itself.
  void TearDown() override { static_cast<void>(CloseContainer(container_)); }
  std::string Error() const { return container_.errorText.utf8_string(); }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> file_;
  Container container_;
};

TEST_F(HostFailureTest, AFailedWriteShowsTheSystemsReasonAndTheContainer) {
  HostFile data(PatternBytes(200000));
  {
    NoFileWrites full;
    EXPECT_FALSE(ImportFile(container_, data.path(), "/data.bin"));
  }
  EXPECT_EQ(Error(), "Unable to write file: cannot write the container " + file_->path() + ": " +
                         SystemErrorText(EFBIG) + ", /data.bin.");
  // Told once: a later failure of the engine's own is not blamed on the host.
  EXPECT_FALSE(DeleteEntry(container_, "/missing.txt"));
  EXPECT_EQ(Error(), "Unable to delete file: File/Directory not found, /missing.txt.");
}

TEST_F(HostFailureTest, AFailedReadShowsTheSystemsReasonAndTheContainer) {
  // A first export leaves the folder and table sectors in the cache, so the second one fails
  // where it reads the file's clusters from the device.
  const std::string target = ScratchPath("vl_hostfail_out_");
  ASSERT_TRUE(ExportFile(container_, "/kept.bin", target)) << Error();
  ::unlink(target.c_str());
  // The container's descriptor now names a folder: every read of it fails with EISDIR.
  const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::dup3(folder, container_.file.get(), O_CLOEXEC), container_.file.get());
  ::close(folder);
  EXPECT_FALSE(ExportFile(container_, "/kept.bin", target));
  ::unlink(target.c_str());
  const std::string reason =
      "cannot read the container " + file_->path() + ": " + SystemErrorText(EISDIR);
  EXPECT_NE(Error().find(reason), std::string::npos) << Error();
  EXPECT_EQ(Error().find("invalid cluster"), std::string::npos) << Error();
}

// Building a container keys contexts of its own: the open container keeps reading and writing.
TEST_F(HostFailureTest, EncryptingAnotherImageLeavesTheOpenContainerWorking) {
  FatImageFile other(12, 4096, 4, "OTHER");
  ASSERT_TRUE(other.ok());
  TestContainer made(other, "another password");
  ASSERT_TRUE(made.ok()) << made.error();
  const std::string copy = ScratchPath("vl_hostfail_copy_");
  EXPECT_TRUE(ExportFile(container_, "/kept.bin", copy)) << Error();
  std::string bytes;
  {
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(copy.c_str(), "rb"), std::fclose);
    ASSERT_NE(in, nullptr);
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;)
      bytes.append(buffer, n);
  }
  ::unlink(copy.c_str());
  EXPECT_TRUE(bytes == PatternBytes(300000));
  HostFile data("written after the build");
  EXPECT_TRUE(ImportFile(container_, data.path(), "/after.txt")) << Error();
  EXPECT_TRUE(CloseContainer(container_));
  ASSERT_TRUE(OpenContainer(container_, file_->path(), kTestPassword));
  DecryptedImage plain(container_);
  ASSERT_TRUE(plain.ok());
  std::string text;
  EXPECT_TRUE(plain.Read("/after.txt", &text));
  EXPECT_EQ(text, "written after the build");
}

}  // namespace
