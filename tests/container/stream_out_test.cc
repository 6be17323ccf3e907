// SPDX-License-Identifier: GPL-3.0-or-later
// A container file copied to a descriptor (cat, get -): a second thread reads the next piece
// from the container while this one writes a piece, a pipe's buffer grows to a piece, and a
// failed read or write ends the copy with its error. The schedule comes from the device: the
// reader of the output waits for a given piece read before it drains anything.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "container/file_transfer.h"
#include "container/text_conversion.h"
#include "container/volume_stream.h"
#include "platform/host_pipe.h"
#include "platform/unique_fd.h"
#include "tests/container/container_fixture.h"
#include "tests/support/container_fat.h"

namespace {

const size_t kFileBytes = 3 * kTransferBufferSize + 777;
// A read of at least this many sectors is one of the copy's pieces: folder and table reads
// are far smaller.
constexpr uint64_t kPieceReadSectors = kTransferBufferSize / kSectorSize / 2;

// Passes transfers on, counts the piece reads (from whichever thread makes them) and fails the
// k-th one when asked.
class PieceReadDevice : public SectorDevice {
 public:
  explicit PieceReadDevice(SectorDevice* inner) : inner_(inner) {}
  void FailPieceRead(int k) {
    std::lock_guard<std::mutex> lock(mutex_);
    failAt_ = k;
  }

  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override {
    if (count < kPieceReadSectors) return inner_->Read(sector, count, buffer);
    bool fail = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fail = ++pieceReads_ == failAt_;
    }
    changed_.notify_all();
    return fail ? -EIO : inner_->Read(sector, count, buffer);
  }
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override {
    return inner_->Write(sector, count, buffer);
  }
  int Sync() override { return inner_->Sync(); }

  // Whether `k` piece reads were made within `limit`. The limit only ends a wait that would
  // otherwise never end: a copy that reads no piece while a write blocks never gets there.
  bool WaitForPieceReads(int k, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pieceReads_ >= k; });
  }

 private:
  SectorDevice* inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int pieceReads_ = 0;
  int failAt_ = 0;
};

// Everything that arrives at `fd` until the writer closes its end.
std::string Drain(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

class StreamOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<FatImageFile>(16, 40000, 4, "STREAM");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->PutFile("/big.bin", PatternBytes(kFileBytes, 5)));
    file_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(file_->ok()) << file_->error();
    ASSERT_TRUE(OpenContainer(container_, file_->path(), kTestPassword));
    device_ = std::make_unique<PieceReadDevice>(container_.device.get());
    ASSERT_TRUE(RemountFat(container_, device_.get()));
  }
  void TearDown() override {
    DropFileSystem(container_);
    static_cast<void>(CloseContainer(container_));
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> file_;
  Container container_;
  std::unique_ptr<PieceReadDevice> device_;
};

// A socket whose buffers hold far less than a piece: a piece's write returns only once the other
// end has drained most of it.
void NarrowSocketPair(UniqueFd* writeEnd, UniqueFd* readEnd) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  writeEnd->reset(ends[0]);
  readEnd->reset(ends[1]);
  const int small = 4096;
  ASSERT_EQ(::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(::setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
}

TEST_F(StreamOutTest, NextPieceIsReadWhileAPieceIsWritten) {
  UniqueFd writeEnd, readEnd;
  NarrowSocketPair(&writeEnd, &readEnd);
  bool secondReadBeforeDrain = false;
  std::string arrived;
  std::thread reader([&] {
    // Nothing is drained before the second piece was read, so its read cannot wait for the
    // first piece's write.
    secondReadBeforeDrain = device_->WaitForPieceReads(2, std::chrono::seconds(20));
    arrived = Drain(readEnd.get());
  });
  const bool copied = ExportFileToDescriptor(container_, "/big.bin", writeEnd.get(), "-");
  writeEnd.reset();
  reader.join();
  EXPECT_TRUE(copied) << container_.errorText.utf8_string();
  EXPECT_TRUE(secondReadBeforeDrain)
      << "the second piece was read only after the first was written";
  EXPECT_TRUE(arrived == PatternBytes(kFileBytes, 5)) << arrived.size() << " bytes arrived";
}

TEST_F(StreamOutTest, PipeBufferGrowsToAPiece) {
  UniqueFd readEnd, writeEnd;
  ASSERT_TRUE(OpenHostPipe(&readEnd, &writeEnd));
  ASSERT_LT(::fcntl(writeEnd.get(), F_GETPIPE_SZ), static_cast<int>(kTransferBufferSize));
  std::string arrived;
  std::thread reader([&] { arrived = Drain(readEnd.get()); });
  const bool copied = ExportFileToDescriptor(container_, "/big.bin", writeEnd.get(), "-");
  const int pipeBytes = ::fcntl(writeEnd.get(), F_GETPIPE_SZ);
  writeEnd.reset();
  reader.join();
  EXPECT_TRUE(copied) << container_.errorText.utf8_string();
  EXPECT_GE(pipeBytes, static_cast<int>(kTransferBufferSize));
  EXPECT_TRUE(arrived == PatternBytes(kFileBytes, 5)) << arrived.size() << " bytes arrived";
}

// The whole volume into a pipe (image -): the pipe grows too, and the plaintext sectors arrive.
TEST_F(StreamOutTest, VolumeStreamGrowsThePipe) {
  UniqueFd readEnd, writeEnd;
  ASSERT_TRUE(OpenHostPipe(&readEnd, &writeEnd));
  std::string arrived;
  std::thread reader([&] { arrived = Drain(readEnd.get()); });
  const bool streamed = StreamVolume(container_, writeEnd.get());
  const int pipeBytes = ::fcntl(writeEnd.get(), F_GETPIPE_SZ);
  writeEnd.reset();
  reader.join();
  EXPECT_TRUE(streamed) << container_.errorText.utf8_string();
  EXPECT_GE(pipeBytes, static_cast<int>(kTransferBufferSize));
  const std::string plain = ReadHostFile(image_->path());
  EXPECT_EQ(arrived.size(), plain.size());
  EXPECT_TRUE(arrived == plain.substr(0, arrived.size()));
}

// A read that fails part way ends the copy with the read's error, after the pieces read before
// it and nothing of later ones; a reader gone ends it with the write's.
TEST_F(StreamOutTest, FailedReadOrWriteEndsTheCopyWithItsError) {
  {
    SCOPED_TRACE("third piece read fails");
    device_->FailPieceRead(3);
    UniqueFd readEnd, writeEnd;
    ASSERT_TRUE(OpenHostPipe(&readEnd, &writeEnd));
    std::string arrived;
    std::thread reader([&] { arrived = Drain(readEnd.get()); });
    const bool copied = ExportFileToDescriptor(container_, "/big.bin", writeEnd.get(), "-");
    writeEnd.reset();
    reader.join();
    EXPECT_FALSE(copied);
    EXPECT_EQ(container_.errorText.utf8_string().rfind("Unable to read file: ", 0), 0u)
        << container_.errorText.utf8_string();
    EXPECT_TRUE(arrived == PatternBytes(kFileBytes, 5).substr(0, 2 * kTransferBufferSize))
        << arrived.size() << " bytes arrived";
  }
  {
    SCOPED_TRACE("reader gone");
    UniqueFd readEnd, writeEnd;
    ASSERT_TRUE(OpenHostPipe(&readEnd, &writeEnd));
    readEnd.reset();
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    const bool copied = ExportFileToDescriptor(container_, "/big.bin", writeEnd.get(), "-");
    ::sigaction(SIGPIPE, &before, nullptr);
    EXPECT_FALSE(copied);
    EXPECT_EQ(container_.errorText.utf8_string().rfind("Error writing file. ", 0), 0u)
        << container_.errorText.utf8_string();
  }
}

}  // namespace
