// SPDX-License-Identifier: GPL-3.0-or-later
// TrueCrypt 7 and VeraCrypt containers through the command line: made by "encrypt" with keyfiles,
// a PIM and a hidden volume, changed by every writing command, opened with the backup header, and
// refereed with fsck.fat and mtools after "decrypt".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

namespace {

using CliXtsTest = CliScratchTest;

// One format under test. The format string goes to --format and also becomes the container's
// suffix and the test's name; title is what info prints after "Format: ".
struct XtsCase {
  const char* format;
  const char* chain;
  const char* hash;
  const char* title;
};

class CliXtsFormatTest : public CliXtsTest, public ::testing::WithParamInterface<XtsCase> {};

// All steps work on one container, so their order matters: each expectation holds for the state
// the earlier steps left, and the header is spoilt last because plain opens of the outer volume
// fail from then on.
TEST_P(CliXtsFormatTest, MakeChangeAndRefereeWithKeyfilesAndHiddenVolume) {
  const XtsCase& c = GetParam();
  const bool vera = std::string(c.format) == "vc";
  // The outer file system spans the hidden volume too: 4096 of its sectors are stored.
  FatImageFile outer(12, 4096 + 1024, 4, "OUTER");
  // These 1024 sectors match the tail of the outer file system that StoreOnly(4096) leaves out:
  // 5120 - 4096 = 1024.
  FatImageFile hidden(12, 1024, 1, "INNER");
  ASSERT_TRUE(outer.ok() && hidden.ok());
  ASSERT_TRUE(outer.PutFile("/a.txt", "outer file"));
  ASSERT_TRUE(outer.StoreOnly(4096));
  ASSERT_TRUE(hidden.PutFile("/h.txt", "hidden file"));
  Spit(dir_ + "/key.bin", std::string(5000, 'k') + "tail");
  ASSERT_EQ(::mkdir((dir_ + "/keys").c_str(), 0700), 0);
  Spit(dir_ + "/keys/one", "first keyfile of the folder");
  Spit(dir_ + "/keys/two", std::string(70000, '\x7f'));
  // The link makes key.bin reachable twice, by its own name and through the folder. Opens that
  // must succeed pass the same two --keyfile arguments as encrypt, so both sides meet the same
  // set.
  ASSERT_EQ(::symlink((dir_ + "/key.bin").c_str(), (dir_ + "/keys/link").c_str()), 0);
  Spit(dir_ + "/empty", "");

  const std::string container = dir_ + "/c." + c.format;
  // The keyfiles are named once, yet the hidden volume is later opened with them too. The file
  // pw-hidden is not written here, so the fixture's directory must already hold it.
  std::vector<std::string> make = {"encrypt", "--format", c.format, "--chain", c.chain, "--hash",
                                   c.hash, "--password-file", dir_ + "/empty", "--hidden-image",
                                   hidden.path(), "--hidden-password-file", dir_ + "/pw-hidden",
                                   "--keyfile", dir_ + "/key.bin", "--keyfile", dir_ + "/keys"};
  // With tc, --pim is a usage error (see OptionsAreChecked), so only vc gets it.
  if (vera) {
    make.push_back("--pim");
    make.push_back("1");
  }
  make.push_back(outer.path());
  make.push_back(container);
  CliRun r = RunCli(make);
  ASSERT_EQ(r.status, 0) << Describe(r);

  // The outer volume has an empty password: the keyfiles alone open it. The opens name the
  // format (and VeraCrypt's PIM), so that a refused password costs little.
  auto opening = [&](const std::string& command, std::vector<std::string> rest,
                     const std::string& passwordFile) {
    std::vector<std::string> args = {command, "--password-file", dir_ + "/" + passwordFile,
                                     "--keyfile", dir_ + "/key.bin", "--keyfile", dir_ + "/keys",
                                     "--format", c.format};
    if (vera) {
      args.push_back("--pim");
      args.push_back("1");
    }
    // The caller's part goes last, so it may hold more options followed by the positional
    // arguments, as in {"--backup-header", container}.
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  r = RunCli(opening("info", {container}, "empty"));
  ASSERT_EQ(r.status, 0) << Describe(r);
  // The search string spans four lines, so info must print them adjacent and in this order. It
  // stops after "PRF: ", so the PRF's name is not compared.
  EXPECT_NE(r.out.find(std::string("Volume: standard\nFormat: ") + c.title + "\nChain: " +
                       c.chain + "\nPRF: "),
            std::string::npos)
      << r.out;
  // The newlines at both ends pin the whole line: "5" cannot match a version "50".
  EXPECT_NE(r.out.find(std::string("\nHeader version: ") + (vera ? "2" : "5") + "\n"),
            std::string::npos)
      << r.out;
  r = RunCli(opening("info", {container}, "pw-hidden"));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("Volume: hidden\n"), std::string::npos) << r.out;
  // Without the folder's keyfiles nothing opens.
  std::vector<std::string> partial = {"ls", "--password-file", dir_ + "/empty", "--keyfile",
                                      dir_ + "/key.bin", "--format", c.format, "--pim", "1"};
  // The list ends in "--pim", "1", so for tc the cut takes nine entries down to seven. The
  // container is appended afterwards, or the cut would remove it.
  if (!vera) partial.resize(partial.size() - 2);
  partial.push_back(container);
  r = RunCli(partial);
  // Status 1 is a failed open; 2 would be a usage error and say nothing about the keyfiles.
  EXPECT_EQ(r.status, 1) << Describe(r);

  // Every writing command on the outer volume, protecting the hidden one.
  Spit(dir_ + "/new.txt", std::string(20000, 'n'));
  const std::vector<std::string> protect = {"--protect-hidden-password-file",
                                            dir_ + "/pw-hidden"};
  auto changing = [&](const std::string& command, std::vector<std::string> rest) {
    std::vector<std::string> args = opening(command, protect, "empty");
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  // Each command needs the ones before it: mv and the last put need /d, and rm needs the first
  // put. The outer root ends up with only d, which holds b.txt and new.txt; the checks below count
  // on that.
  for (const auto& args :
       {changing("put", {container, dir_ + "/new.txt", "/"}), changing("mkdir", {container, "/d"}),
        changing("mv", {container, "/a.txt", "/d/b.txt"}), changing("rm", {container, "/new.txt"}),
        changing("put", {container, dir_ + "/new.txt", "/d"})}) {
    r = RunCli(args);
    ASSERT_EQ(r.status, 0) << Describe(r);
  }
  // This writes to the hidden volume itself, so no protection option is given. Both volumes are
  // decrypted only after all writes, so damage that either did to the other can show up.
  r = RunCli(opening("put", {container, dir_ + "/new.txt", "/"}, "pw-hidden"));
  ASSERT_EQ(r.status, 0) << Describe(r);

  // Referees: both volumes decrypted are clean file systems holding what was written.
  for (const auto& [password, image] :
       {std::pair<std::string, std::string>{"empty", dir_ + "/outer.img"},
        {"pw-hidden", dir_ + "/hidden.img"}}) {
    r = RunCli(opening("decrypt", {container, image}, password));
    ASSERT_EQ(r.status, 0) << Describe(r);
    // With -n fsck.fat changes nothing, so mcopy reads below exactly what decrypt wrote.
    ToolResult check = RunTool({"fsck.fat", "-n", image});
    EXPECT_EQ(check.status, 0) << check.output;
  }
  EXPECT_EQ(RunTool({"mcopy", "-n", "-i", dir_ + "/outer.img", "::/d/b.txt", "-"}, false).output,
            "outer file");
  EXPECT_EQ(RunTool({"mcopy", "-n", "-i", dir_ + "/outer.img", "::/d/new.txt", "-"}, false).output,
            std::string(20000, 'n'));
  // Listing the removed file must fail, while its second copy in /d has just been read.
  EXPECT_NE(RunTool({"mdir", "-b", "-i", dir_ + "/outer.img", "::/new.txt"}, false).status, 0);
  EXPECT_EQ(RunTool({"mcopy", "-n", "-i", dir_ + "/hidden.img", "::/h.txt", "-"}, false).output,
            "hidden file");
  EXPECT_EQ(RunTool({"mcopy", "-n", "-i", dir_ + "/hidden.img", "::/new.txt", "-"}, false).output,
            std::string(20000, 'n'));

  // The first 64 KiB spoilt: the standard header is gone, its backup at the end opens.
  {
    // Opening with in and out keeps the contents; out alone would truncate the container. Leaving
    // the block closes the stream, so the 512 zeros at offset 0 are in the file before the next
    // run reads it.
    std::fstream file(container, std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(512, '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  r = RunCli(opening("ls", {container}, "empty"));
  // The failure shows that the damage took effect and that the backup header is not used unless
  // asked for.
  EXPECT_EQ(r.status, 1) << Describe(r);
  r = RunCli(opening("ls", {"--backup-header", container}, "empty"));
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "d/\n") << Describe(r);
}

// The format doubles as the test name, and gtest wants those unique: a second tc case would need a
// different name.
INSTANTIATE_TEST_SUITE_P(Formats, CliXtsFormatTest,
                         ::testing::Values(XtsCase{"tc", "AES-Twofish-Serpent", "whirlpool",
                                                   "TrueCrypt 7 (XTS)"},
                                           XtsCase{"vc", "Camellia-Kuznyechik", "sha512",
                                                   "VeraCrypt"}),
                         [](const auto& info) { return std::string(info.param.format); });

TEST_F(CliXtsTest, OptionsAreChecked) {
  FatImageFile image(12, 2048, 1, "OPTIONS");
  ASSERT_TRUE(image.ok());
  const std::string c = dir_ + "/c.tc";
  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--format", "zip"}, "--format takes tc-lrw, tc or vc"},
      {{"--format", "tc", "--chain", "Camellia"}, "--chain takes a cipher chain"},
      {{"--format", "tc", "--hash", "sha256"}, "--hash takes a PRF the format offers"},
      {{"--format", "tc", "--pim", "5"}, "--pim is for --format vc only"},
      {{"--format", "vc", "--pim", "-1"}, "--pim takes a number"},
  };
  for (const auto& k : cases) {
    // The image and container complete the command line, so the option under test is the only
    // thing left to refuse.
    std::vector<std::string> args = With("encrypt", k.args);
    args.push_back(image.path());
    args.push_back(c);
    CliRun r = RunCli(args);
    EXPECT_EQ(r.status, 2) << Describe(r);
    EXPECT_NE(r.err.find(k.message), std::string::npos) << Describe(r);
  }
  // The refused runs made no container at this path, so the message has to come from checking the
  // option's value.
  CliRun r = RunCli(With("ls", {"--prf", "md5", c}));
  EXPECT_NE(r.err.find("--prf takes"), std::string::npos) << Describe(r);
}

}  // namespace
