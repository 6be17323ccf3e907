// SPDX-License-Identifier: GPL-3.0-or-later
// The password rules of vaultlens-cli (a line of bytes, used as given; text in UTF-16 or UTF-32
// refused; an empty password for a new container only when confirmed) and the FAT32 boot sector
// copies of a container made by encrypt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fat/boot_sector.h"
#include "fat/le_bytes.h"
#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

namespace {

class PasswordRulesTest : public CliScratchTest {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    Spit(dir_ + "/" + name, bytes);
    return dir_ + "/" + name;
  }
  bool Exists(const std::string& path) const { return access(path.c_str(), F_OK) == 0; }
};

TEST_F(PasswordRulesTest, TextInUtf16OrUtf32IsRefusedWithAClearMessage) {
  FatImageFile image(12, 4096, 4);
  ASSERT_TRUE(image.ok());
  const std::string c = dir_ + "/c.tc";
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"UTF-16 LE with mark",
       std::string("\xFF\xFE"
                   "a\0b\0c\0\n\0",
                   10),
       "byte-order mark"},
      {"UTF-16 BE with mark", std::string("\xFE\xFF\0a\0b\0c\0\n", 10), "byte-order mark"},
      {"UTF-32 LE with mark", std::string("\xFF\xFE\0\0a\0\0\0\n\0\0\0", 12), "byte-order mark"},
      {"UTF-32 BE with mark", std::string("\0\0\xFE\xFF\0\0\0a\0\0\0\n", 12), "byte-order mark"},
      {"UTF-16 LE without mark", std::string("a\0b\0c\0\n\0", 8), "NUL byte"},
      {"NUL inside the line", std::string("pass\0word\n", 10), "NUL byte"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string pw = File("pw", k.bytes);
    CliRun r = RunCli({"encrypt", "--format", "tc-lrw", "--password-file", pw, image.path(), c});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err.rfind("vaultlens-cli: Cannot read the password: " + pw + ": the password ", 0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(c)) << "a container was made with a mangled password";
  }
}

// The bytes of the first line are the password: CR LF is a line end, UTF-8 is not normalised,
// and 4096 bytes is the limit.
TEST_F(PasswordRulesTest, TheFirstLineIsUsedByteForByte) {
  FatImageFile image(12, 4096, 4);
  ASSERT_TRUE(image.ok());
  ASSERT_TRUE(image.PutFile("/a.txt", "a"));
  const std::string c = dir_ + "/c.tc";
  const std::string composed = "caf\xC3\xA9";     // e with acute accent, one code point
  const std::string decomposed = "cafe\xCC\x81";  // e followed by a combining accent
  CliRun r = RunCli(
      {"encrypt", "--format", "tc-lrw", "--password-file", File("pw", composed + "\r\nsecond line\n"), image.path(), c});
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = RunCli({"ls", "--password-file", File("same", composed), c});
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "a.txt\n");
  // Narrowed to the generation the container is of: a wrong password tries nothing else.
  r = RunCli({"ls", "--format", "tc-lrw", "--password-file", File("other", decomposed + "\n"), c});
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(r.err,
            "vaultlens-cli: " + c + ": Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are "
            "incorrect.\n");

  r = RunCli({"ls", "--password-file", File("long", std::string(4097, 'x') + "\n"), c});
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_NE(r.err.find("longer than 4096 bytes"), std::string::npos) << r.err;
}

TEST_F(PasswordRulesTest, AnEmptyPasswordNeedsConsent) {
  FatImageFile image(12, 4096, 4);
  ASSERT_TRUE(image.ok());
  ASSERT_TRUE(image.PutFile("/a.txt", "a"));
  const std::string empty = File("empty", "\n");
  const std::string c = dir_ + "/c.tc";

  // Without a terminal: refused unless the option is given.
  CliRun r = RunCli({"encrypt", "--format", "tc-lrw", "--password-file", empty, image.path(), c});
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_NE(r.err.find("--allow-empty-password"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(c));

  // On a terminal: the question, answered no and then yes.
  const int probe = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "no pseudo-terminals here for the question's part";
  close(probe);
  r = RunOnTerminal({"encrypt", "--format", "tc-lrw", "--password-file", empty, image.path(), c}, "n\n");
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_NE(r.err.find("The password is empty"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(c));
  r = RunOnTerminal({"encrypt", "--format", "tc-lrw", "--password-file", empty, image.path(), c}, "y\n");
  EXPECT_EQ(r.status, 0) << Describe(r);
  r = RunCli({"ls", "--password-file", empty, c});
  EXPECT_EQ(r.out, "a.txt\n") << Describe(r);

  // With the option no question is asked, for the hidden volume's password too.
  const std::string c2 = dir_ + "/c2.tc";
  FatImageFile inner(12, 2048, 4);
  FatImageFile outer(12, 4096 + 2048, 4);  // spans the hidden volume; 4096 sectors stored
  ASSERT_TRUE(inner.ok() && outer.ok() && outer.StoreOnly(4096));
  r = RunCli({"encrypt", "--format", "tc-lrw", "--password-file", File("pw", "outer\n"), "--hidden-image", inner.path(),
              "--hidden-password-file", empty, outer.path(), c2});
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_NE(r.err.find("--allow-empty-password"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(c2));
  r = RunCli({"encrypt", "--format", "tc-lrw", "--allow-empty-password", "--password-file", dir_ + "/pw",
              "--hidden-image", inner.path(), "--hidden-password-file", empty, outer.path(), c2});
  EXPECT_EQ(r.status, 0) << Describe(r);
  r = RunCli({"info", "--password-file", empty, c2});
  EXPECT_NE(r.out.find("Volume: hidden\n"), std::string::npos) << Describe(r);
}

TEST_F(PasswordRulesTest, HelpStatesTheRules) {
  CliRun r = RunCli({"--help"});
  for (const char* rule : {"first line", "CR LF", "not normalised", "4096 bytes", "byte-order mark",
                           "--allow-empty-password"}) {
    EXPECT_NE(r.out.find(rule), std::string::npos) << rule;
  }
}

// mkfs.fat writes its own OEM name into both boot sector copies of a FAT32 volume; the container
// must keep them alike, or fsck.fat reports that they differ.
TEST_F(PasswordRulesTest, EncryptedFat32KeepsItsBackupBootSectorAlike) {
  const std::string image = dir_ + "/fat32.img";
  ToolResult made = RunTool({"mkfs.fat", "-F", "32", "-S", "512", "-s", "1", "-C", image, "40000"});
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_EQ(RunTool({"fsck.fat", "-n", image}).status, 0);
  const std::string c = dir_ + "/c.tc";
  const std::string pw = File("pw", "secret\n");
  CliRun r = RunCli({"encrypt", "--format", "tc-lrw", "--password-file", pw, image, c});
  ASSERT_EQ(r.status, 0) << Describe(r);
  const std::string plain = dir_ + "/plain.img";
  r = RunCli({"decrypt", "--password-file", pw, c, plain});
  ASSERT_EQ(r.status, 0) << Describe(r);
  ToolResult check = RunTool({"fsck.fat", "-n", plain});
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("differ"), std::string::npos) << check.output;
  const std::vector<uint8_t> bytes = LoadImage(plain);
  ASSERT_GE(bytes.size(), 7u * 512);
  const unsigned backup = Load16(&bytes[kBootBackupSector]);
  ASSERT_EQ(backup, 6u);
  EXPECT_EQ(
      std::string(bytes.begin() + kBootOemName, bytes.begin() + kBootOemName + kBootOemNameLength),
      "MSDOS5.0");
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 512, bytes.begin() + backup * 512));
}


// TrueCrypt takes passwords of at most 64 bytes, VeraCrypt of at most 128: encrypt refuses a
// longer one (the outer or the hidden volume's) rather than make a container that they cannot
// open, and makes nothing.
TEST_F(PasswordRulesTest, EncryptRefusesPasswordsTheFormatDoesNotTake) {
  FatImageFile image(12, 4096, 4);
  FatImageFile hidden(12, 1024, 1);
  FatImageFile outer(12, 4096 + 1024, 4);  // spans the hidden volume; 4096 sectors stored
  ASSERT_TRUE(image.ok() && hidden.ok() && outer.ok() && outer.StoreOnly(4096));
  const struct {
    const char* format;
    size_t outer, hidden;  // password lengths; 0: no hidden volume
    const char* refusal;   // empty: made
  } cases[] = {
      {"tc-lrw", 64, 0, ""},
      {"tc-lrw", 65, 0, "Cannot use the password: it is 65 bytes long, and TrueCrypt takes at most 64."},
      {"tc", 64, 64, ""},
      {"tc", 65, 0, "Cannot use the password: it is 65 bytes long, and TrueCrypt takes at most 64."},
      {"tc", 10, 65,
       "Cannot use the hidden volume's password: it is 65 bytes long, and TrueCrypt takes at "
       "most 64."},
      {"vc", 128, 0, ""},
      {"vc", 129, 0,
       "Cannot use the password: it is 129 bytes long, and VeraCrypt takes at most 128."},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.format) + " " + std::to_string(k.outer) + "/" +
                 std::to_string(k.hidden));
    const std::string c = dir_ + "/c" + std::to_string(n++);
    std::vector<std::string> args = {"encrypt", "--format", k.format, "--password-file",
                                     File("pw", std::string(k.outer, 'o') + "\n")};
    if (std::string(k.format) != "tc-lrw") args.insert(args.end(), {"--hash", "sha512"});
    if (std::string(k.format) == "vc") args.insert(args.end(), {"--pim", "1"});
    if (k.hidden > 0) {
      args.insert(args.end(), {"--hidden-image", hidden.path(), "--hidden-password-file",
                               File("hpw", std::string(k.hidden, 'h') + "\n")});
    }
    args.insert(args.end(), {k.hidden > 0 ? outer.path() : image.path(), c});
    CliRun r = RunCli(args);
    if (*k.refusal == '\0') {
      EXPECT_EQ(r.status, 0) << Describe(r);
      EXPECT_TRUE(Exists(c));
    } else {
      EXPECT_EQ(r.status, 1) << Describe(r);
      EXPECT_EQ(r.err, "vaultlens-cli: " + std::string(k.refusal) + "\n");
      EXPECT_FALSE(Exists(c));
    }
  }
}

// An empty keyfile adds nothing: encrypt refuses it by name and makes nothing.
TEST_F(PasswordRulesTest, EncryptRefusesAnEmptyKeyfile) {
  FatImageFile image(12, 4096, 4);
  ASSERT_TRUE(image.ok());
  const std::string empty = File("empty.key", "");
  const std::string c = dir_ + "/c.tc";
  CliRun r = RunCli({"encrypt", "--format", "tc-lrw", "--password-file", File("pw", "pw\n"), "--keyfile", empty,
                     image.path(), c});
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_NE(r.err.find("The keyfile " + empty + " is empty: it would protect nothing."),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(Exists(c));
}

}  // namespace
