// SPDX-License-Identifier: GPL-3.0-or-later
// A new password for a volume: the headers are written anew around the same master keys, the
// backup one before the primary one, so that a write that stops at any point (whole, or half
// way through a header) leaves a header that opens with the old password or the new one.
#include "volume/header_rekey.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "header_fixture.h"
#include "platform/host_file.h"
#include "volume/container_device.h"
#include "volume/xts_cipher_suite.h"

namespace {

using HeaderRekeyTest = HeaderFixture;

// After the full change the new password opens both headers and the old one neither, the data
// reads as before and the other volume of the container still opens with its own password.
TEST_F(HeaderRekeyTest, NewPasswordOpensEveryHeaderOfTheVolume) {
  int n = 0;
  for (const Made& made : kMade) {
    SCOPED_TRACE(made.name);
    const std::string path = Make("c" + std::to_string(n++), made);
    const Bytes before = ReadAll(path);
    RekeyReport report;
    std::string error;
    ASSERT_EQ(Rekey(path, made, nullptr, &report, &error), RekeyResult::kDone) << error;
    EXPECT_EQ(report.format, made.format);
    EXPECT_EQ(report.hidden, made.hidden);
    EXPECT_EQ(report.headersWritten, made.headers);
    const Bytes& image = made.hidden ? hiddenImage_ : outerImage_;
    const Bytes first(image.begin(), image.begin() + 512);
    const std::string old = made.hidden ? "hidden" : "outer";
    EXPECT_EQ(FirstSector(path, made, changed_, NewPim(made), false), first);
    EXPECT_TRUE(FirstSector(path, made, old, OldPim(made), false).empty());
    if (made.headers == 2) {
      EXPECT_EQ(FirstSector(path, made, changed_, NewPim(made), true), first);
      EXPECT_TRUE(FirstSector(path, made, old, OldPim(made), true).empty());
    }
    const std::string other = made.hidden ? "outer" : "hidden";
    const Bytes& otherImage = made.hidden ? outerImage_ : hiddenImage_;
    EXPECT_EQ(FirstSector(path, made, other, OldPim(made), false),
              Bytes(otherImage.begin(), otherImage.begin() + 512));
    // Only the header slots changed, each one under a salt of its own.
    const Bytes after = ReadAll(path);
    ASSERT_EQ(after.size(), before.size());
    size_t changedBytes = 0;
    for (size_t i = 0; i < after.size(); ++i) changedBytes += after[i] != before[i];
    EXPECT_GT(changedBytes, 400u * made.headers);
    EXPECT_LE(changedBytes, 512u * made.headers);
  }
}

// A write that stops after N headers (N from 0 to all of them), cleanly or, with two headers, half
// way through the next one, leaves a header that opens with the old password or the new one, and
// the volume's data reads as before through it. A volume with one header has it replaced by one
// write of one whole aligned sector, which a kill cannot tear (and the disk writes whole).
TEST_F(HeaderRekeyTest, StopAtAnyWriteLeavesAHeaderThatOpens) {
  int n = 0;
  for (const Made& made : kMade) {
    const std::string built = Make("m" + std::to_string(n++), made);
    const Bytes original = ReadAll(built);
    const Bytes& image = made.hidden ? hiddenImage_ : outerImage_;
    const Bytes first(image.begin(), image.begin() + 512);
    for (int stopAfter = 0; stopAfter <= made.headers; ++stopAfter) {
      for (bool torn : {false, true}) {
        if (torn && (stopAfter == made.headers || made.headers == 1)) continue;
        SCOPED_TRACE(std::string(made.name) + ", stop after write " + std::to_string(stopAfter) +
                     (torn ? ", the next one torn" : ""));
        const std::string path = PathFor("k");
        ASSERT_TRUE(WriteBytes(path, original));
        const int fd = OpenContainerFile(path, FileAccess::kReadWrite);
        ASSERT_GE(fd, 0);
        int writes = 0;
        std::vector<uint64_t> places;
        const HeaderWrite stopping = [&](uint64_t position, const uint8_t* bytes, size_t length) {
          places.push_back(position);
          EXPECT_EQ(position % 512, 0u);
          EXPECT_EQ(length, 512u);
          if (writes++ < stopAfter) return WriteAt(fd, position, bytes, length);
          if (torn) {
            EXPECT_TRUE(WriteAt(fd, position, bytes, length / 2));
          }
          errno = EIO;
          return false;
        };
        RekeyReport report;
        std::string error;
        const RekeyResult result = Rekey(path, made, stopping, &report, &error);
        CloseFile(fd);
        EXPECT_EQ(result, stopAfter == made.headers ? RekeyResult::kDone : RekeyResult::kFailed);
        EXPECT_EQ(report.headersWritten, stopAfter);
        const std::string old = made.hidden ? "hidden" : "outer";
        int opened = 0;
        for (bool backup : {false, true}) {
          for (const auto& [password, pim] :
               {std::pair{old, OldPim(made)}, std::pair{changed_, NewPim(made)}}) {
            const Bytes sector = FirstSector(path, made, password, pim, backup);
            if (sector.empty()) {
            continue;
          }
            EXPECT_EQ(sector, first);
            ++opened;
          }
        }
        EXPECT_GE(opened, 1);
        // With two headers, the primary one is written last.
        if (made.headers == 2 && !places.empty()) {
          const uint64_t primary = made.hidden ? 65536 : 0;
          EXPECT_NE(places.front(), primary);
          if (places.size() == 2) {
            EXPECT_EQ(places.back(), primary);
          }
        }
      }
    }
  }
}

// Opened through the backup header (the primary one damaged), the damaged primary is written
// first and the backup that opened last.
TEST_F(HeaderRekeyTest, OpenedByTheBackupWritesItLast) {
  const Made made = kMade[0];
  const std::string path = Make("b", made);
  Bytes file = ReadAll(path);
  file[100] ^= 0x01;
  ASSERT_TRUE(WriteBytes(path, file));
  RekeyTrials trials;
  trials.lrw = false;
  trials.xts.trueCrypt = false;
  trials.xts.kdf = &HeaderKdfDetails(HeaderKdf::kSha512);
  trials.xts.pim = 1;
  trials.xts.backup = true;
  NewHeaderKey next;
  next.password = Span(changed_);
  const int fd = OpenContainerFile(path, FileAccess::kReadWrite);
  ASSERT_GE(fd, 0);
  std::vector<uint64_t> places;
  const HeaderWrite recording = [&](uint64_t position, const uint8_t* bytes, size_t length) {
    places.push_back(position);
    return WriteAt(fd, position, bytes, length);
  };
  RekeyReport report;
  std::string error;
  ASSERT_EQ(RekeyVolumeHeaders(fd, file.size(), Span("outer"), trials, next, recording, &report,
                               &error),
            RekeyResult::kDone)
      << error;
  CloseFile(fd);
  EXPECT_EQ(places, (std::vector<uint64_t>{0, file.size() - 131072}));
  const Bytes first(outerImage_.begin(), outerImage_.begin() + 512);
  EXPECT_EQ(FirstSector(path, made, changed_, 0, false), first);
  EXPECT_EQ(FirstSector(path, made, changed_, 0, true), first);
}

// A new PRF the format offers is taken; one it does not, a PIM on TrueCrypt and a wrong old
// password change nothing.
TEST_F(HeaderRekeyTest, NewPrfAndRefusals) {
  const std::string path = Make("p", kMade[2]);  // TrueCrypt 7
  const Bytes before = ReadAll(path);
  struct Case {
    const char* name;
    const char* oldPassword;
    const char* prf;
    int pim;
    RekeyResult result;
  } cases[] = {
      {"PRF TrueCrypt lacks", "outer", "blake2s", 0, RekeyResult::kFailed},
      {"LRW hash name", "outer", "rmd160", 0, RekeyResult::kFailed},
      {"PIM on TrueCrypt", "outer", "", 5, RekeyResult::kFailed},
      {"wrong old password", "wrong", "", 0, RekeyResult::kNoMatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RekeyTrials trials;
    trials.lrw = false;
    trials.xts.veraCrypt = false;
    NewHeaderKey next;
    next.password = Span(changed_);
    next.prf = c.prf;
    next.pim = c.pim;
    const int fd = OpenContainerFile(path, FileAccess::kReadWrite);
    RekeyReport report;
    std::string error;
    EXPECT_EQ(RekeyVolumeHeaders(fd, before.size(), Span(c.oldPassword), trials, next,
                                 FileHeaderWrite(fd), &report, &error),
              c.result);
    CloseFile(fd);
    EXPECT_EQ(ReadAll(path), before);
  }
  // Whirlpool, which TrueCrypt offers: the new header opens with it only.
  RekeyTrials trials;
  trials.lrw = false;
  trials.xts.veraCrypt = false;
  NewHeaderKey next;
  next.password = Span(changed_);
  next.prf = "whirlpool";
  const int fd = OpenContainerFile(path, FileAccess::kReadWrite);
  RekeyReport report;
  std::string error;
  ASSERT_EQ(RekeyVolumeHeaders(fd, before.size(), Span("outer"), trials, next, FileHeaderWrite(fd),
                               &report, &error),
            RekeyResult::kDone)
      << error;
  XtsTrialOptions whirlpool;
  whirlpool.veraCrypt = false;
  whirlpool.kdf = &HeaderKdfDetails(HeaderKdf::kWhirlpool);
  std::unique_ptr<XtsVolumeKeys> keys;
  EXPECT_EQ(TryXtsHeaders(fd, before.size(), Span(changed_).data(), changed_.size(), whirlpool,
                          &keys, &error),
            XtsTrialResult::kOpened);
  whirlpool.kdf = &HeaderKdfDetails(HeaderKdf::kSha512);
  EXPECT_EQ(TryXtsHeaders(fd, before.size(), Span(changed_).data(), changed_.size(), whirlpool,
                          &keys, &error),
            XtsTrialResult::kNoMatch);
  CloseFile(fd);
}

}  // namespace
