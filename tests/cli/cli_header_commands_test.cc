// SPDX-License-Identifier: GPL-3.0-or-later
// passwd, header-backup and header-restore through the command line: a new password (from a
// file, or the next line of standard input) opens the same files, the old one nothing; a backup puts damaged
// headers back; an open refused by a damaged first header points at the backup header.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

namespace {

class CliHeaderCommandsTest : public CliScratchTest {
 protected:
  // A VeraCrypt container (PIM 1) with the file /a.txt, password "vaultlens" (pw).
  std::string Make() {
    FatImageFile image(12, 2048, 1, "HEADERS");
    EXPECT_TRUE(image.ok());
    EXPECT_TRUE(image.PutFile("/a.txt", "kept"));
    const std::string container = dir_ + "/c.vc";
    const CliRun r = RunCli(With("encrypt", {"--format", "vc", "--pim", "1", image.path(), container}));
    EXPECT_EQ(r.status, 0) << Describe(r);
    Spit(dir_ + "/new", "changed\n");
    return container;
  }

  CliRun Cat(const std::string& container, const std::string& passwordFile, const char* pim) {
    return RunCli(With("cat", {"--format", "vc", "--pim", pim, container, "/a.txt"}, passwordFile));
  }
};

TEST_F(CliHeaderCommandsTest, PasswdFromFilesAndStandardInput) {
  const std::string container = Make();
  CliRun r = RunCli(With("passwd", {"--format", "vc", "--pim", "1", "--new-pim", "2",
                                    "--new-password-file", dir_ + "/new", container}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "");
  r = Cat(container, "new", "2");
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "kept");
  EXPECT_EQ(Cat(container, "pw", "1").status, 1);

  // Without files and without a terminal: the current password is the first line of standard
  // input, the new one the next.
  Spit(dir_ + "/lines", "changed\nthird\n");
  r = RunCli({"passwd", "--format", "vc", "--pim", "2", container}, dir_ + "/lines");
  ASSERT_EQ(r.status, 0) << Describe(r);
  Spit(dir_ + "/third", "third\n");
  EXPECT_EQ(Cat(container, "third", "2").out, "kept");
  // No new password at all: nothing changes.
  Spit(dir_ + "/one-line", "third\n");
  r = RunCli({"passwd", "--format", "vc", "--pim", "2", container}, dir_ + "/one-line");
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(Cat(container, "third", "2").out, "kept");
  // A wrong current password: the path and the reason.
  r = RunCli(With("passwd", {"--format", "vc", "--pim", "2", "--new-password-file", dir_ + "/new",
                             container}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vaultlens-cli: " + container +
                       ": Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles "
                       "are incorrect.\n");
}

TEST_F(CliHeaderCommandsTest, BackupRestoreAndTheHintAboutTheBackupHeader) {
  const std::string container = Make();
  const std::string backup = dir_ + "/headers";
  CliRun r = RunCli({"header-backup", container, backup});
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(Slurp(backup).size(), 131584u);
  // header-backup takes no password.
  EXPECT_EQ(RunCli(With("header-backup", {container, dir_ + "/b2"})).status, 2);
  // The first header damaged: the open fails and says that the backup header opens.
  std::string bytes = Slurp(container);
  const std::string intact = bytes;
  bytes.replace(0, 512, std::string(512, '\0'));
  Spit(container, bytes);
  r = Cat(container, "pw", "1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The backup header at the end of the container opens with this password"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("--backup-header"), std::string::npos) << r.err;
  // A wrong password gets no such hint.
  r = Cat(container, "pw-hidden", "1");
  EXPECT_EQ(r.err.find("backup header"), std::string::npos) << r.err;

  r = RunCli(With("header-restore", {"--format", "vc", "--pim", "1", "--from-embedded", container}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(Cat(container, "pw", "1").out, "kept");
  Spit(container, bytes);
  r = RunCli(With("header-restore", {"--format", "vc", "--pim", "1", container, backup}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(Slurp(container), intact);
  r = RunCli(With("header-restore", {"--format", "vc", "--pim", "1", container, backup},
                  "pw-hidden"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(CliHeaderCommandsTest, CommandHelpShowsItsOptionsOnly) {
  const CliRun r = RunCli({"passwd", "--help"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("  passwd [--new-password-file F]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  --new-pim N "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("--read-only"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Commands:"), std::string::npos) << r.out;
  const CliRun whole = RunCli({"--help"});
  EXPECT_NE(whole.out.find("Commands:"), std::string::npos);
  const CliRun bad = RunCli({"ls", "--prf", "md5", "c.tc"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--prf takes sha512"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

using CliCreateTest = CliScratchTest;

// create with a hidden volume: both volumes hold the files put there, and fsck.fat finds the
// decrypted volumes clean; a hidden volume inside ext4 is refused with nothing left behind, and
// --fs exfat makes a volume fsck.exfat finds clean.
TEST_F(CliCreateTest, CreateWithAHiddenVolumeAndTheReferee) {
  const std::string container = dir_ + "/n.vc";
  CliRun r = RunCli(With("create", {"--size", "12M", "--pim", "1", "--hidden-size", "4M",
                                    "--hidden-password-file", dir_ + "/pw-hidden", container}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  Spit(dir_ + "/f.txt", "outer file");
  r = RunCli(With("put", {"--format", "vc", "--pim", "1", "--protect-hidden-password-file",
                          dir_ + "/pw-hidden", container, dir_ + "/f.txt", "/"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  for (const char* password : {"pw", "pw-hidden"}) {
    SCOPED_TRACE(password);
    const std::string image = dir_ + "/" + password + ".img";
    r = RunCli(With("decrypt", {"--format", "vc", "--pim", "1", container, image}, password));
    ASSERT_EQ(r.status, 0) << Describe(r);
    ToolResult check = RunTool({"fsck.fat", "-n", image});
    EXPECT_EQ(check.status, 0) << check.output;
  }
  r = RunCli(With("ls", {"--format", "vc", "--pim", "1", container}));
  EXPECT_EQ(r.out, "f.txt\n") << Describe(r);
  r = RunCli(With("create", {"--size", "4M", "--fs", "ext4", "--hidden-size", "1M",
                             "--hidden-password-file", dir_ + "/pw-hidden", dir_ + "/e.vc"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vaultlens-cli: " + dir_ +
                       "/e.vc: A hidden volume can be made inside FAT or exFAT only.\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/e.vc"));
  r = RunCli(With("create", {"--size", "4M", "--pim", "1", "--fs", "exfat", dir_ + "/x.vc"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("decrypt", {"--pim", "1", dir_ + "/x.vc", dir_ + "/x.img"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  ToolResult check = RunTool({"fsck.exfat", "-n", dir_ + "/x.img"});
  EXPECT_EQ(check.status, 0) << check.output;
  r = RunCli(With("create", {"--size", "4Q", dir_ + "/e.vc"}));
  EXPECT_EQ(r.status, 2);
}

}  // namespace

namespace {

using CliCheckTest = CliScratchTest;

// check on a container whose FAT image had lost clusters written into both tables: exit 1 with
// the problem, --repair --yes frees them, and then check and fsck.fat find it clean.
TEST_F(CliCheckTest, CheckFindsAndRepairsLostClusters) {
  FatImageFile image(16, 20480, 4, "CHECKS");
  ASSERT_TRUE(image.ok());
  ASSERT_TRUE(image.PutFile("/A.TXT", "kept"));
  std::vector<uint8_t> bytes = LoadImage(image.path());
  const size_t fat = (bytes[14] | (bytes[15] << 8)) * 512;
  const size_t fatBytes = (bytes[22] | (bytes[23] << 8)) * 512;
  for (size_t table = 0; table < 2; ++table) {
    bytes[fat + table * fatBytes + 2 * 60] = 0xFF;  // cluster 60: a chain of its own
    bytes[fat + table * fatBytes + 2 * 60 + 1] = 0xFF;
  }
  ASSERT_TRUE(StoreImage(image.path(), bytes));
  const std::string container = dir_ + "/c.vc";
  CliRun r = RunCli(With("encrypt", {"--format", "vc", "--pim", "1", image.path(), container}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  auto check = [&](std::vector<std::string> extra) {
    std::vector<std::string> rest = {"--format", "vc", "--pim", "1"};
    rest.insert(rest.end(), extra.begin(), extra.end());
    rest.push_back(container);
    return RunCli(With("check", rest));
  };
  r = check({});
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(r.out, "/: 1 clusters in 1 chains are in use but no entry reaches them\n");
  EXPECT_EQ(check({"--repair"}).status, 2);  // no terminal to ask on
  r = check({"--repair", "--yes"});
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out,
            "/: 1 clusters in 1 chains are in use but no entry reaches them\n"
            "freed 1 lost clusters\n");
  r = check({});
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "clean: 1 files, 1 folders\n");
  const std::string plain = dir_ + "/plain.img";
  r = RunCli(With("decrypt", {"--format", "vc", "--pim", "1", container, plain}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  ToolResult fsck = RunTool({"fsck.fat", "-n", plain});
  EXPECT_EQ(fsck.status, 0) << fsck.output;
}

}  // namespace
