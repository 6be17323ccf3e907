// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built vaultlens-cli against containers made by its own "encrypt" from mkfs.fat images
// filled with mtools, and referees the result with fsck.fat and mtools after "decrypt".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fat/boot_sector.h"
#include "fat/le_bytes.h"
#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

namespace {

using CliTest = CliScratchTest;

struct FatCase {
  int bits;
  uint32_t sectors;
  uint32_t sectorsPerCluster;
};

class CliEveryFatTest : public CliTest, public ::testing::WithParamInterface<FatCase> {};

TEST_P(CliEveryFatTest, RoundTripThroughEveryCommand) {
  const FatCase& fat = GetParam();
  FatImageFile image(fat.bits, fat.sectors, fat.sectorsPerCluster, "ENDTOEND");
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.MakeFolder("/docs"));
  ASSERT_TRUE(image.PutFile("/docs/readme.txt", "from mtools"));
  ASSERT_TRUE(image.PutFile("/old.txt", "old"));
  const std::string c = dir_ + "/c.tc";

  CliRun r = RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), c}));
  EXPECT_EQ(r.status, 1) << "an existing container must not be replaced\n" << Describe(r);

  r = RunCli(With("info", {c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("Volume: standard\nChain: 0 (AES)\nHash: RIPEMD-160\nFilesystem: FAT" +
                       std::to_string(fat.bits) + "\nLabel: ENDTOEND\n"),
            std::string::npos)
      << r.out;

  // A host tree and a large file go in; a folder is made, entries are moved and deleted.
  const std::string host = dir_ + "/host";
  ASSERT_EQ(::mkdir(host.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((host + "/tree").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((host + "/tree/deeper").c_str(), 0700), 0);
  std::string big(3 * 1048576 + 123, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  Spit(host + "/big.bin", big);
  Spit(host + "/tree/deeper/leaf.txt", "leaf");
  Spit(host + "/tree/empty.txt", "");
  Spit(host + "/old.txt", "replacement");
  r = RunCli(With("put", {c, host + "/big.bin", host + "/tree", host + "/old.txt", "/"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("cat", {c, "/old.txt"}));
  EXPECT_EQ(r.out, "old") << "without a terminal existing files are kept";
  r = RunCli(With("put", {"--replace=all", c, host + "/old.txt", "/"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  ASSERT_EQ(RunCli(With("mkdir", {c, "/made"})).status, 0);
  r = RunCli(With("mv", {c, "/docs/readme.txt", "/made"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("mv", {c, "/tree/empty.txt", "/tree/renamed.txt"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  // A change of letter case renames, a folder's too (it is not a move into the folder itself).
  r = RunCli(With("mv", {c, "/tree/renamed.txt", "/tree/Renamed.TXT"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("mv", {c, "/made", "/Made"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("rm", {c, "/docs"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("rm", {c, "/tree"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vaultlens-cli: " + c + ": Unable to delete file: The directory is not empty, /tree.\n");

  r = RunCli(With("ls", {"-R", c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out,
            "/:\nMade/\ntree/\nbig.bin\nold.txt\n\n/Made:\nreadme.txt\n\n/tree:\ndeeper/\n"
            "Renamed.TXT\n\n/tree/deeper:\nleaf.txt\n");

  // Out again, into a host folder.
  const std::string back = dir_ + "/back";
  ASSERT_EQ(::mkdir(back.c_str(), 0700), 0);
  r = RunCli(With("get", {c, "/tree", "/big.bin", back}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_TRUE(Slurp(back + "/big.bin") == big);
  EXPECT_EQ(Slurp(back + "/tree/deeper/leaf.txt"), "leaf");
  r = RunCli(With("get", {c, "/missing.txt", back}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vaultlens-cli: " + c + ": Unable to open file: File/Directory not found, /missing.txt.\n");

  r = RunCli(With("rm", {"-r", c, "/tree"}));
  ASSERT_EQ(r.status, 0) << Describe(r);

  // The plaintext volume as the FAT tools see it.
  const std::string plain = dir_ + "/plain.img";
  r = RunCli(With("decrypt", {c, plain}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  ToolResult check = RunTool({"fsck.fat", "-n", plain});
  EXPECT_EQ(check.status, 0) << check.output;
  ToolResult read = RunTool({"mcopy", "-n", "-i", plain, "::/big.bin", "-"}, false);
  EXPECT_TRUE(read.status == 0 && read.output == big);
  read = RunTool({"mcopy", "-n", "-i", plain, "::/old.txt", "-"}, false);
  EXPECT_EQ(read.output, "replacement");
  read = RunTool({"mcopy", "-n", "-i", plain, "::/made/readme.txt", "-"}, false);
  EXPECT_EQ(read.output, "from mtools");
  EXPECT_NE(RunTool({"mdir", "-b", "-i", plain, "::/tree"}, false).status, 0);
  EXPECT_NE(RunTool({"mdir", "-b", "-i", plain, "::/docs"}, false).status, 0);
}

INSTANTIATE_TEST_SUITE_P(FatTypes, CliEveryFatTest,
                         ::testing::Values(FatCase{12, 16384, 4}, FatCase{16, 40000, 4},
                                           FatCase{32, 70000, 1}),
                         [](const auto& info) { return "FAT" + std::to_string(info.param.bits); });

TEST_F(CliTest, InfoOpensTheHiddenVolumeWithItsPasswordAndTheOuterWithTheOther) {
  // The outer file system spans the hidden volume too: 8192 of its 12288 sectors are stored.
  FatImageFile outer(12, 8192 + 4096, 4, "OUTER");
  FatImageFile inner(12, 4096, 4, "INNER");
  ASSERT_TRUE(outer.ok() && inner.ok());
  ASSERT_TRUE(outer.StoreOnly(8192));
  ASSERT_TRUE(inner.PutFile("/secret.txt", "hidden words"));
  const std::string c = dir_ + "/h.tc";
  CliRun r =
      RunCli(With("encrypt", {"--format", "tc-lrw", "--chain", "6", "--hash", "sha1", "--hidden-image", inner.path(),
                              "--hidden-password-file", dir_ + "/pw-hidden", outer.path(), c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("info", {c}, "pw-hidden"));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("Volume: hidden\nChain: 6 (Twofish, AES)\nHash: SHA-1\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Label: INNER\n"), std::string::npos) << r.out;
  r = RunCli(With("cat", {c, "/secret.txt"}, "pw-hidden"));
  EXPECT_EQ(r.out, "hidden words");
  r = RunCli(With("info", {c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("Volume: standard\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Label: OUTER\n"), std::string::npos) << r.out;
}

TEST_F(CliTest, PasswordComesFromTheFirstLineOfStandardInput) {
  FatImageFile image(12, 4096, 4);
  ASSERT_TRUE(image.ok());
  ASSERT_TRUE(image.PutFile("/a.txt", "a"));
  const std::string c = dir_ + "/s.tc";
  ASSERT_EQ(RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), c})).status, 0);
  Spit(dir_ + "/stdin", "vaultlens\r\nnot the password\n");
  CliRun r = RunCli({"ls", c}, dir_ + "/stdin");
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "a.txt\n");
  Spit(dir_ + "/stdin", "wrong\nvaultlens\n");
  r = RunCli({"ls", "--format", "tc-lrw", c}, dir_ + "/stdin");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vaultlens-cli: " + c + ": Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are "
            "incorrect.\n");
}

// Names from the volume reach the terminal escaped, and the host files get, decrypt and their
// replace choice touch are never written through a link or over the container.
TEST_F(CliTest, HostFilesAndTheTerminalAreSafeFromTheVolume) {
  FatImageFile image(12, 8192, 4, "SAFE");
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.PutFile("/zq-escape.txt", "escape"));
  ASSERT_TRUE(image.PutFile("/a.txt", "from the container"));
  std::string nested;
  for (int depth = 0; depth < 66; ++depth) {
    nested += "/d";
    ASSERT_TRUE(image.MakeFolder(nested));
  }
  std::vector<uint8_t> bytes = LoadImage(image.path());
  const uint8_t pattern[] = {'z', 0, 'q', 0, '-', 0};
  bool patched = false;
  for (size_t i = 0; i + sizeof pattern <= bytes.size() && !patched; ++i) {
    if (std::equal(pattern, pattern + sizeof pattern, bytes.begin() + i)) {
      bytes[i + 2] = 0x1B;  // "z\033-escape.txt"
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  ASSERT_TRUE(StoreImage(image.path(), bytes));
  const std::string c = dir_ + "/c.tc";
  ASSERT_EQ(RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), c})).status, 0);

  CliRun r = RunCli(With("ls", {c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "d/\na.txt\nz\\033-escape.txt\n");
  r = RunCli(With("ls", {"-R", c}));
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(r.err, "vaultlens-cli: " + c + ": Folders are nested too deeply: " +
                       nested.substr(0, 65 * 2) + ".\n");
  const std::string back = dir_ + "/back";
  ASSERT_EQ(::mkdir(back.c_str(), 0700), 0);
  r = RunCli(With("get", {c, "/", back}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Unsafe file name in the container: /z\\033-escape.txt.\n"),
            std::string::npos)
      << r.err;

  // An existing host name: kept by default and with none, replaced (the link itself) with all.
  Spit(dir_ + "/outside.txt", "outside");
  ASSERT_EQ(::unlink((back + "/a.txt").c_str()), 0);
  ASSERT_EQ(::symlink("../outside.txt", (back + "/a.txt").c_str()), 0);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--replace=none", c, "/a.txt", back},
        std::vector<std::string>{c, "/a.txt", back}}) {
    r = RunCli(With("get", args));
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(Slurp(dir_ + "/outside.txt"), "outside");
  }
  r = RunCli(With("get", {"--replace=all", c, "/a.txt", back}));
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(Slurp(dir_ + "/outside.txt"), "outside");
  EXPECT_EQ(Slurp(back + "/a.txt"), "from the container");

  // decrypt never replaces the container, by its name, a link or a hard link.
  const std::string before = Slurp(c);
  ASSERT_EQ(::symlink(c.c_str(), (dir_ + "/soft.tc").c_str()), 0);
  ASSERT_EQ(::link(c.c_str(), (dir_ + "/hard.tc").c_str()), 0);
  for (const std::string& target : {c, dir_ + "/soft.tc", dir_ + "/hard.tc"}) {
    r = RunCli(With("decrypt", {"--replace=all", c, target}));
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err, "vaultlens-cli: " + c + ": Cannot write over the container itself: " + target +
                         ".\n");
  }
  EXPECT_TRUE(Slurp(c) == before);
  Spit(dir_ + "/plain.img", "older image");
  r = RunCli(With("decrypt", {c, dir_ + "/plain.img"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Slurp(dir_ + "/plain.img"), "older image");
  r = RunCli(With("decrypt", {"--replace=all", c, dir_ + "/plain.img"}));
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(Slurp(dir_ + "/plain.img").size(), 8192u * 512);
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", "c.tc"},
      {"ls", "--replace=all", "c.tc"},
      {"put", "--replace=maybe", "c.tc", "a", "/"},
      {"get", "--replace=maybe", "c.tc", "/a", "."},
      {"decrypt", "--replace=maybe", "c.tc", "a.img"},
      {"encrypt", "--format", "tc-lrw", "--chain", "11", "a.img", "c.tc"},
      {"encrypt", "--format", "tc-lrw", "--hash", "md5", "a.img", "c.tc"},
      {"encrypt", "--format", "tc-lrw", "--hidden-image", "b.img", "a.img", "c.tc"},
      {"rm", "-r", "c.tc", "/"},
      {"mv", "c.tc", "/a"},
      {"ls", "--password-file"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    CliRun r = RunCli(args);
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find("vaultlens-cli --help"), std::string::npos);
  }
  CliRun help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: vaultlens-cli"), std::string::npos);
}

}  // namespace

// Names as a user types them on a FAT32 volume that mkfs.fat made with few clusters: the type
// and serial number come from the boot sector's layout, "." and ".." never become names, and a
// name the volume cannot take is reported as such.
TEST_F(CliTest, NamesOnASmallFat32Volume) {
  FatImageFile image(32, 20480, 1, "SMALL32");
  ASSERT_TRUE(image.ok()) << image.error();
  std::vector<uint8_t> boot = LoadImage(image.path());
  ASSERT_GE(boot.size(), 512u);
  char serial[16];
  const uint32_t number = Load32(&boot[kExtendedRecord32 + kExtendedSerial]);
  std::snprintf(serial, sizeof serial, "%04X-%04X", number >> 16, number & 0xFFFF);
  const std::string c = dir_ + "/c.tc";
  CliRun r = RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("info", {c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("Filesystem: FAT32\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::string("Serial: ") + serial + "\n"), std::string::npos) << r.out;

  ASSERT_EQ(RunCli(With("mkdir", {c, "/docs"})).status, 0);
  for (const char* dots : {"/..", "/.. ", "/."}) {
    r = RunCli(With("mv", {c, "/docs", dots}));
    EXPECT_EQ(r.status, 1) << dots << "\n" << Describe(r);
    r = RunCli(With("mkdir", {c, dots}));
    EXPECT_EQ(r.status, 1) << dots << "\n" << Describe(r);
  }
  const std::string host = dir_ + "/host";
  ASSERT_EQ(::mkdir(host.c_str(), 0700), 0);
  Spit(host + "/a:b.txt", "colon");
  r = RunCli(With("put", {c, host + "/a:b.txt", "/docs"}));
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_NE(r.err.find("Invalid file name: a:b.txt."), std::string::npos) << r.err;
  r = RunCli(With("mkdir", {c, "/docs/what?"}));
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_NE(r.err.find("Invalid file name: what?."), std::string::npos) << r.err;
  // A name with an outer space is refused whole, never stored trimmed (the listing below shows
  // that nothing was made under another name).
  Spit(host + "/trail ", "space");
  r = RunCli(With("put", {c, host + "/trail ", "/docs"}));
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_NE(r.err.find("Invalid file name: trail ."), std::string::npos) << r.err;
  r = RunCli(With("mkdir", {c, "/docs/ lead"}));
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_NE(r.err.find("Invalid file name:  lead."), std::string::npos) << r.err;
  r = RunCli(With("mv", {c, "/docs", "/docs2 "}));
  EXPECT_EQ(r.status, 1) << Describe(r);
  Spit(host + "/report.txt", "report");
  r = RunCli(With("put", {c, host + "/report.txt", "/docs"}));
  ASSERT_EQ(r.status, 0) << Describe(r);

  r = RunCli(With("ls", {"-R", c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "/:\ndocs/\n\n/docs:\nreport.txt\n");
  const std::string plain = dir_ + "/plain.img";
  r = RunCli(With("decrypt", {c, plain}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  ToolResult check = RunTool({"fsck.fat", "-n", "-l", plain});
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("Checking file /docs/report.txt"), std::string::npos) << check.output;
}

namespace {

// Sets a host file's modification time (whole seconds, even: FAT keeps two-second steps).
void SetModified(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

time_t Modified(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// put gives the entries the host files' modification times, in a folder tree too, as mcopy -m
// does (mdir referees); get gives the host files the entries' times, for a file mcopy -m put
// there and one put before (stat referees).
TEST_F(CliTest, GetAndPutKeepModificationTimes) {
  constexpr time_t kPut = 1583298368;     // 2020-03-04 05:06:08 UTC
  constexpr time_t kMtools = 1546398246;  // 2019-01-02 03:04:06 UTC
  ::setenv("TZ", "UTC", 1);
  FatImageFile image(16, 40000, 4, "TIMES");
  ASSERT_TRUE(image.ok()) << image.error();
  Spit(dir_ + "/old.txt", "by mtools");
  SetModified(dir_ + "/old.txt", kMtools);
  ASSERT_EQ(RunTool({"mcopy", "-m", "-i", image.path(), dir_ + "/old.txt", "::/old.txt"}).status,
            0);
  const std::string c = dir_ + "/c.tc";
  ASSERT_EQ(RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), c})).status, 0);

  ASSERT_EQ(::mkdir((dir_ + "/tree").c_str(), 0700), 0);
  Spit(dir_ + "/tree/inner.txt", "inner");
  Spit(dir_ + "/top.txt", "top");
  SetModified(dir_ + "/tree/inner.txt", kPut);
  SetModified(dir_ + "/top.txt", kPut + 2);
  CliRun r = RunCli(With("put", {c, dir_ + "/top.txt", dir_ + "/tree", "/"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("decrypt", {c, dir_ + "/plain.img"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  ToolResult top = RunTool({"mdir", "-i", dir_ + "/plain.img", "::/top.txt"});
  EXPECT_NE(top.output.find("2020-03-04   5:06"), std::string::npos) << top.output;
  ToolResult inner = RunTool({"mdir", "-i", dir_ + "/plain.img", "::/tree/inner.txt"});
  EXPECT_NE(inner.output.find("2020-03-04   5:06"), std::string::npos) << inner.output;

  ASSERT_EQ(::mkdir((dir_ + "/out").c_str(), 0700), 0);
  r = RunCli(With("get", {c, "/old.txt", "/top.txt", "/tree", dir_ + "/out"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(Modified(dir_ + "/out/old.txt"), kMtools);
  EXPECT_EQ(Modified(dir_ + "/out/top.txt"), kPut + 2);
  EXPECT_EQ(Modified(dir_ + "/out/tree/inner.txt"), kPut);
}

// encrypt, like create, makes VeraCrypt with AES and SHA-512 unless told.
TEST_F(CliTest, EncryptMakesVeraCryptUnlessTold) {
  FatImageFile image(12, 4096, 4);
  ASSERT_TRUE(image.ok()) << image.error();
  const std::string c = dir_ + "/v.hc";
  CliRun r = RunCli(With("encrypt", {"--pim", "1", image.path(), c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli(With("info", {"--format", "vc", "--pim", "1", c}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out.rfind("Volume: standard\nFormat: VeraCrypt\nChain: AES\nPRF: SHA-512\n", 0), 0u)
      << r.out;
}

}  // namespace
