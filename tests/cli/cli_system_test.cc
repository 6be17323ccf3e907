// SPDX-License-Identifier: GPL-3.0-or-later
// A drive under system encryption through the command line: info names it and the partition,
// --partition chooses, --system forces, and bad values are usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"
#include "volume/system_builder.h"
#include "volume/xts_cipher_suite.h"

namespace {

class CliSystemTest : public CliScratchTest {
 protected:
  void SetUp() override {
    CliScratchTest::SetUp();
    FatImageFile system(12, 2000, 1, "SYSTEM");
    FatImageFile plain(12, 2000, 1, "PLAIN");
    ASSERT_TRUE(system.ok() && plain.ok());
    ASSERT_TRUE(system.PutFile("/boot.ini", "system side"));
    ASSERT_TRUE(plain.PutFile("/data.txt", "plain side"));
    SystemDriveOptions options;
    drive_ = dir_ + "/drive.img";
    options.drivePath = drive_;
    options.scheme = PartitionScheme::kGpt;
    options.password = "vaultlens";
    options.xtsChain = FindXtsChain("AES");
    options.kdf = HeaderKdf::kSha256;
    DrivePartitionSource first, second;
    first.imagePath = system.path();
    second.imagePath = plain.path();
    second.encrypted = false;
    options.partitions = {first, second};
    std::string error;
    ASSERT_TRUE(BuildSystemDrive(options, &error)) << error;
  }

  std::string drive_;
};

TEST_F(CliSystemTest, InfoShowsSystemEncryptionAndThePartition) {
  CliRun run = RunCli(With("info", {"--prf", "sha256", "--partition", "1", drive_}));
  ASSERT_EQ(run.status, 0) << Describe(run);
  EXPECT_NE(run.out.find("Volume: system encryption\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Partition: 1 of 2 (GPT): Partition 1 (sector 2048, 1.0 MiB, "
                         "encrypted)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Format: VeraCrypt\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("PRF: SHA-256\n"), std::string::npos) << run.out;

  run = RunCli(With("cat", {"--system", "--partition", "2", drive_, "/data.txt"}));
  ASSERT_EQ(run.status, 0) << Describe(run);
  EXPECT_EQ(run.out, "plain side");
}

TEST_F(CliSystemTest, PartitionMustBeChosenAndValid) {
  CliRun run = RunCli(With("ls", {"--system", "--prf", "sha256", drive_}));
  EXPECT_EQ(run.status, 1) << Describe(run);
  EXPECT_NE(run.err.find("The drive has 2 partitions: choose one with --partition N.\n"
                         "  Partition 1 (sector 2048, 1.0 MiB, encrypted)\n"
                         "  Partition 2 (sector 4096, 1.0 MiB, not encrypted)"),
            std::string::npos)
      << run.err;
  for (const char* bad : {"0", "x", "-1", "99999"}) {
    // As for a bad --pim: a usage error, before anything is read.
    run = RunCli(With("ls", {"--partition", bad, drive_}));
    EXPECT_EQ(run.status, 2) << bad << ": " << Describe(run);
    EXPECT_NE(run.err.find("--partition takes a partition number from 1 to 4096"),
              std::string::npos)
        << run.err;
  }
  run = RunCli(With("ls", {"--system", "--backup-header", drive_}));
  EXPECT_EQ(run.status, 1) << Describe(run);
  EXPECT_NE(run.err.find("--system and --backup-header cannot be combined"), std::string::npos)
      << run.err;
  run = RunCli(With("encrypt", {"--system", drive_, dir_ + "/new.tc"}));
  EXPECT_EQ(run.status, 2) << Describe(run);
}

}  // namespace
