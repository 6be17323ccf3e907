// SPDX-License-Identifier: GPL-3.0-or-later
// Header backups: made without a password, they put back both volumes' headers of a container
// whose header places were overwritten, once the password opens them in the container's layout;
// the backup headers at a container's end stand in for a damaged primary one.
#include "volume/header_backup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "header_fixture.h"
#include "platform/host_file.h"

namespace {

class HeaderBackupTest : public HeaderFixture {
 protected:
  Bytes Backup(const std::string& path) {
    const int fd = OpenContainerFile(path, FileAccess::kReadOnly);
    EXPECT_GE(fd, 0);
    Bytes backup(kHeaderBackupBytes);
    std::string error;
    EXPECT_TRUE(ReadHeaderBackup(fd, ReadAll(path).size(), backup.data(), &error)) << error;
    CloseFile(fd);
    return backup;
  }

  // `write` (when given) stands in for the file's own header writes.
  RekeyResult Restore(const std::string& path, const Made& made, HeaderSource source,
                      const Bytes& backup, const std::string& password, RekeyReport* report,
                      std::string* error, const HeaderWrite* write = nullptr) {
    RekeyTrials trials;
    trials.lrw = made.format == VolumeFormat::kTrueCryptLrw;
    trials.xts.trueCrypt = made.format == VolumeFormat::kTrueCrypt;
    trials.xts.veraCrypt = made.format == VolumeFormat::kVeraCrypt;
    trials.xts.kdf = &HeaderKdfDetails(HeaderKdf::kSha512);
    trials.xts.pim = OldPim(made);
    const int fd = OpenContainerFile(path, FileAccess::kReadWrite);
    EXPECT_GE(fd, 0);
    const RekeyResult result =
        RestoreVolumeHeaders(fd, ReadAll(path).size(), source, backup, Span(password), trials,
                             write != nullptr ? *write : FileHeaderWrite(fd), report, error);
    CloseFile(fd);
    return result;
  }

  // Overwrites the 512 bytes of both header slots of `made`'s layout with `fill`.
  void Wipe(const std::string& path, const Made& made, uint8_t fill) {
    Bytes file = ReadAll(path);
    const bool trailer = made.format == VolumeFormat::kTrueCryptLrw || made.trueCryptVersion == 3;
    for (uint64_t slot : {uint64_t{0}, trailer ? file.size() - 1536 : uint64_t{65536}})
      std::fill(file.begin() + slot, file.begin() + slot + 512, fill);
    ASSERT_TRUE(WriteBytes(path, file));
  }

  Bytes First(const Bytes& image) const { return Bytes(image.begin(), image.begin() + 512); }
};

// Every generation: with either volume's password the backup puts back both headers.
TEST_F(HeaderBackupTest, BackupFilePutsBothHeadersBack) {
  int n = 0;
  for (const Made& made : kMade) {
    SCOPED_TRACE(made.name);
    const std::string path = Make("c" + std::to_string(n++), made);
    const Bytes built = ReadAll(path);
    const Bytes backup = Backup(path);
    Wipe(path, made, 0);
    ASSERT_TRUE(FirstSector(path, made, "outer", OldPim(made), false).empty());
    RekeyReport report;
    std::string error;
    const std::string password = made.hidden ? "hidden" : "outer";
    ASSERT_EQ(Restore(path, made, HeaderSource::kBackupFile, backup, password, &report, &error),
              RekeyResult::kDone)
        << error;
    EXPECT_EQ(report.hidden, made.hidden);
    EXPECT_EQ(report.headersWritten, 2);
    EXPECT_EQ(ReadAll(path), built);
    EXPECT_EQ(FirstSector(path, made, "outer", OldPim(made), false), First(outerImage_));
    EXPECT_EQ(FirstSector(path, made, "hidden", OldPim(made), false), First(hiddenImage_));
  }
}

// A wrong password, a backup of a container of another size (whose header opens with the same
// password) and a file of the wrong length put nothing back.
TEST_F(HeaderBackupTest, RefusedRestoresWriteNothing) {
  const Made made = kMade[0];
  const std::string path = Make("a", made);
  const Bytes backup = Backup(path);
  Wipe(path, made, 0x5A);
  const Bytes wiped = ReadAll(path);
  // A container of another size, whose headers open with the same password.
  BuildOptions options;
  options.containerPath = PathFor("other");
  options.format = made.format;
  options.outer.password = "outer";
  options.outer.kdf = HeaderKdf::kSha512;
  options.outer.pim = 1;
  const Bytes otherImage = Image(kOuterSectors + 8, 0x11);
  options.outer.imageBytes = otherImage;
  std::string error;
  ASSERT_TRUE(BuildContainer(options, &error)) << error;
  const Bytes otherBackup = Backup(options.containerPath);
  struct Case {
    const char* name;
    const Bytes* backup;
    const char* password;
    RekeyResult result;
  } cases[] = {
      {"wrong password", &backup, "wrong", RekeyResult::kNoMatch},
      {"another container's backup", &otherBackup, "outer", RekeyResult::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RekeyReport report;
    EXPECT_EQ(Restore(path, made, HeaderSource::kBackupFile, *c.backup, c.password, &report,
                      &error),
              c.result);
    EXPECT_EQ(ReadAll(path), wiped);
  }
  const Bytes shortFile(backup.begin(), backup.end() - 1);
  RekeyReport report;
  EXPECT_EQ(Restore(path, made, HeaderSource::kBackupFile, shortFile, "outer", &report, &error),
            RekeyResult::kFailed);
  EXPECT_EQ(ReadAll(path), wiped);
}

// The embedded backups put back damaged primary headers of TrueCrypt 7 and VeraCrypt; the
// generations without backup headers refuse.
TEST_F(HeaderBackupTest, EmbeddedBackupPutsPrimaryHeadersBack) {
  int n = 0;
  for (const Made& made : kMade) {
    SCOPED_TRACE(made.name);
    const std::string path = Make("e" + std::to_string(n++), made);
    Wipe(path, made, 0);
    const Bytes wiped = ReadAll(path);
    RekeyReport report;
    std::string error;
    const std::string password = made.hidden ? "hidden" : "outer";
    const RekeyResult result =
        Restore(path, made, HeaderSource::kEmbedded, {}, password, &report, &error);
    if (made.headers == 1) {
      EXPECT_NE(result, RekeyResult::kDone);
      EXPECT_EQ(ReadAll(path), wiped);
      continue;
    }
    ASSERT_EQ(result, RekeyResult::kDone) << error;
    EXPECT_EQ(FirstSector(path, made, "outer", OldPim(made), false), First(outerImage_));
    EXPECT_EQ(FirstSector(path, made, "hidden", OldPim(made), false), First(hiddenImage_));
  }
}

// A restore that stops at any write (after N header slots, cleanly or, where the volume has a
// backup header, half way through the next slot) leaves each volume a header that opens, with
// the password it had or the one the backup file restores, and its data reads as before.
TEST_F(HeaderBackupTest, StopAtAnyWriteLeavesHeadersThatOpen) {
  int n = 0;
  for (const Made& made : kMade) {
    const std::string built = Make("k" + std::to_string(n++), made);
    const Bytes backup = Backup(built);
    // The volume's password changed since the backup: the restore puts the old one back.
    RekeyReport rekeyed;
    std::string error;
    ASSERT_EQ(Rekey(built, made, nullptr, &rekeyed, &error), RekeyResult::kDone) << error;
    const Bytes changedFile = ReadAll(built);
    const std::string restored = made.hidden ? "hidden" : "outer";
    const std::string other = made.hidden ? "outer" : "hidden";
    for (int stopAfter = 0; stopAfter <= 2; ++stopAfter) {
      for (bool torn : {false, true}) {
        if (torn && (stopAfter == 2 || made.headers == 1)) continue;
        SCOPED_TRACE(std::string(made.name) + ", stop after write " + std::to_string(stopAfter) +
                     (torn ? ", the next one torn" : ""));
        const std::string path = PathFor("r");
        ASSERT_TRUE(WriteBytes(path, changedFile));
        const int fd = OpenContainerFile(path, FileAccess::kReadWrite);
        ASSERT_GE(fd, 0);
        int writes = 0;
        const HeaderWrite stopping = [&](uint64_t position, const uint8_t* bytes, size_t length) {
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
        const RekeyResult result = Restore(path, made, HeaderSource::kBackupFile, backup,
                                           restored, &report, &error, &stopping);
        CloseFile(fd);
        EXPECT_EQ(result, stopAfter == 2 ? RekeyResult::kDone : RekeyResult::kFailed) << error;
        // Each volume: some header opens with a password it had or has, and reads as before.
        struct Volume {
          const Bytes& image;
          std::vector<std::pair<std::string, int>> passwords;
        };
        const Volume volumes[] = {
            {made.hidden ? hiddenImage_ : outerImage_,
             {{restored, OldPim(made)}, {changed_, NewPim(made)}}},
            {made.hidden ? outerImage_ : hiddenImage_, {{other, OldPim(made)}}},
        };
        for (const Volume& volume : volumes) {
          int opened = 0;
          for (bool fromBackup : {false, true}) {
            if (fromBackup && made.headers == 1) continue;
            for (const auto& [password, pim] : volume.passwords) {
              const Bytes sector = FirstSector(path, made, password, pim, fromBackup);
              if (sector.empty()) continue;
              EXPECT_EQ(sector, First(volume.image));
              ++opened;
            }
          }
          EXPECT_GE(opened, 1);
        }
      }
    }
  }
}

}  // namespace
