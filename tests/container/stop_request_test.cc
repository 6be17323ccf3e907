// SPDX-License-Identifier: GPL-3.0-or-later
// A stop request (a signal on the command line, Cancel in the window) ends a copy between two of
// its pieces and a tree workflow between two files. The requests here come from a device that
// asks for the stop at its k-th transfer, or from the progress report of the k-th file, so the
// point where the stop arrives is fixed.
#include "platform/stop_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/file_transfer.h"
#include "container/text_conversion.h"
#include "container/transfer_workflows.h"
#include "fat/mount.h"
#include "tests/container/container_fixture.h"
#include "tests/support/container_fat.h"

namespace {

// Passes transfers on, and requests a stop during its k-th write or read (counting from 1).
class StoppingDevice : public SectorDevice {
 public:
  explicit StoppingDevice(std::unique_ptr<SectorDevice> inner) : inner_(std::move(inner)) {}
  void StopAtWrite(uint32_t k) { writeCountdown_ = k; }
  void StopAtRead(uint32_t k) { readCountdown_ = k; }

  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override {
    if (readCountdown_ > 0 && --readCountdown_ == 0) RequestStop();
    return inner_->Read(sector, count, buffer);
  }
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override {
    if (writeCountdown_ > 0 && --writeCountdown_ == 0) RequestStop();
    return inner_->Write(sector, count, buffer);
  }
  int Sync() override { return inner_->Sync(); }

 private:
  std::unique_ptr<SectorDevice> inner_;
  uint32_t writeCountdown_ = 0;
  uint32_t readCountdown_ = 0;
};

// More than four transfer pieces, so a stop within the first few always comes before the end.
const size_t kLargeFile = 4 * kTransferBufferSize + 12345;

class StopRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStopRequest();
    image_ = std::make_unique<FatImageFile>(16, 40000, 4, "STOP");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->MakeFolder("/tree"));
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      ASSERT_TRUE(image_->PutFile(std::string("/tree/") + name, name));
    ASSERT_TRUE(image_->PutFile("/large.bin", PatternBytes(kLargeFile, 7)));
    file_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(file_->ok()) << file_->error();
    ASSERT_TRUE(OpenContainer(container_, file_->path(), kTestPassword));
    // The file system runs over a device that can request the stop.
    DropFileSystem(container_);
    auto device = std::make_unique<StoppingDevice>(std::move(container_.device));
    device_ = device.get();
    container_.device = std::move(device);
    ASSERT_TRUE(RemountFat(container_, container_.device.get()));
    host_ = ScratchPath("vl_stop_dir_");
    ASSERT_EQ(::mkdir(host_.c_str(), 0700), 0);
  }
  void TearDown() override {
    // A stopped run leaves nothing pending that the case has not checked.
    static_cast<void>(CloseContainer(container_));
    ClearStopRequest();
    RunTool({"rm", "-rf", host_});
  }

  // The volume as the FAT tools see it, after the container wrote everything back.
  std::unique_ptr<DecryptedImage> Plain() {
    EXPECT_TRUE(RemountFat(container_));
    return std::make_unique<DecryptedImage>(container_);
  }
  void ExpectClean() {
    auto plain = Plain();
    ASSERT_TRUE(plain->ok());
    std::string report;
    EXPECT_TRUE(plain->Clean(&report)) << report;
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> file_;
  Container container_;
  StoppingDevice* device_ = nullptr;
  std::string host_;
};

TEST_F(StopRequestTest, ImportStoppedMidwayLeavesNoFileAndNoLostClusters) {
  HostFile source(PatternBytes(kLargeFile, 3));
  for (uint32_t k : {1u, 2u, 4u}) {
    SCOPED_TRACE("stop at write " + std::to_string(k));
    ClearStopRequest();
    ASSERT_TRUE(RemountFat(container_));
    const uint64_t freeBefore = FreeBytes(container_);
    device_->StopAtWrite(k);
    EXPECT_FALSE(ImportFile(container_, source.path(), "/new.bin"));
    EXPECT_EQ(container_.errorText.utf8_string(), "Interrupted.");
    ClearStopRequest();
    ASSERT_TRUE(RemountFat(container_));
    EXPECT_EQ(FreeBytes(container_), freeBefore);
    auto plain = Plain();
    EXPECT_FALSE(plain->Exists("/new.bin"));
    std::string report;
    EXPECT_TRUE(plain->Clean(&report)) << report;
  }
}

TEST_F(StopRequestTest, ReplaceStoppedMidwayKeepsTheOldFile) {
  HostFile source(PatternBytes(kLargeFile, 3));
  device_->StopAtWrite(2);
  EXPECT_FALSE(ImportFile(container_, source.path(), "/large.bin"));
  EXPECT_EQ(container_.errorText.utf8_string(), "Interrupted.");
  ClearStopRequest();
  auto plain = Plain();
  std::string bytes;
  ASSERT_TRUE(plain->Read("/large.bin", &bytes));
  EXPECT_TRUE(bytes == PatternBytes(kLargeFile, 7)) << "the old contents changed";
  std::string report;
  EXPECT_TRUE(plain->Clean(&report)) << report;
}

TEST_F(StopRequestTest, ExportStoppedMidwayRemovesThePartialCopy) {
  const std::string target = host_ + "/large.bin";
  device_->StopAtRead(2);
  EXPECT_FALSE(ExportFile(container_, "/large.bin", target));
  EXPECT_EQ(container_.errorText.utf8_string(), "Interrupted.");
  EXPECT_FALSE(HostPathExists(target));
}

// Each workflow over the three files of /tree, with the stop requested while the second file is
// reported: the first is done, the second and third are not touched, and no failure is reported.
TEST_F(StopRequestTest, WorkflowsStopBetweenFiles) {
  HostFile a("new a", "vl_stop_a_"), b("new b", "vl_stop_b_"), c("new c", "vl_stop_c_");
  struct Case {
    const char* name;
    std::function<TransferOutcome(const TransferCallbacks&)> run;
    // After the run: whether file i (0..2) of the operation was done.
    std::function<bool(int i)> done;
  };
  const std::vector<std::string> hostFiles = {a.path(), b.path(), c.path()};
  const std::vector<ContainerItem> items = {
      {"/tree/a.txt", false}, {"/tree/b.txt", false}, {"/tree/c.txt", false}};
  auto inTree = [&](int i) { return "/tree/" + LastPathComponent(hostFiles[i]); };
  const std::vector<Case> cases = {
      {"import",
       [&](const TransferCallbacks& cb) {
         return ImportHostItems(container_, hostFiles, "/tree/", ReplaceMode::Ask, cb);
       },
       [&](int i) {
         FolderSet folders;
         FileMap files;
         return ListFolder(container_, "/tree/", folders, files, false) == FolderRead::kListed &&
                files.count(LastPathComponent(inTree(i))) == 1;
       }},
      {"export",
       [&](const TransferCallbacks& cb) { return ExportItems(container_, items, host_, cb); },
       [&](int i) { return HostPathExists(host_ + "/" + LastPathComponent(items[i].path)); }},
      {"delete", [&](const TransferCallbacks& cb) { return DeleteItems(container_, items, cb); },
       [&](int i) {
         FolderSet folders;
         FileMap files;
         return ListFolder(container_, "/tree/", folders, files, false) == FolderRead::kListed &&
                files.count(LastPathComponent(items[i].path)) == 0;
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ClearStopRequest();
    int errors = 0;
    TransferCallbacks callbacks;
    callbacks.progress = [](int count, const wxString&) {
      if (count == 2) RequestStop();
    };
    callbacks.error = [&errors](const wxString&) { ++errors; };
    TransferOutcome outcome = test.run(callbacks);
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(test.done(0));
    EXPECT_FALSE(test.done(1));
    EXPECT_FALSE(test.done(2));
  }
  ClearStopRequest();
  ExpectClean();
}

}  // namespace
