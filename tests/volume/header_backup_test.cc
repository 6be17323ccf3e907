// SPDX-License-Identifier: GPL-3.0-or-later
// Header backups: made without a password, they put back both volumes' headers of a container
// whose header places were overwritten, once the password opens them in the container's layout;
// the backup headers at a container's end stand in for a damaged primary one.
#include "volume/header_backup.h"

#include <gtest/gtest.h>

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

  RekeyResult Restore(const std::string& path, const Made& made, HeaderSource source,
                      const Bytes& backup, const std::string& password, RekeyReport* report,
                      std::string* error) {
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
                             FileHeaderWrite(fd), report, error);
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

}  // namespace
