// SPDX-License-Identifier: GPL-3.0-or-later
// The built vaultlens-cli speaks the language the environment names, from the catalogue the
// build compiled beside it, and English without one; --version names the licence.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

namespace {

// Sets the language variables for the test's children, and restores the old values.
class LanguageEnvironment {
 public:
  explicit LanguageEnvironment(const char* lang) {
    for (const char* name : kNames) {
      const char* value = ::getenv(name);
      saved_.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
      ::unsetenv(name);
    }
    ::setenv("LANG", lang, 1);
  }
  ~LanguageEnvironment() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

struct LanguageCase {
  const char* lang;
  const char* licence;        // a piece of --version
  const char* wrongPassword;  // a piece of the message for a wrong password
};

class CliLanguageTest : public CliScratchTest,
                        public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(CliLanguageTest, VersionAndErrorsInTheLanguageOfTheEnvironment) {
  const LanguageCase& c = GetParam();
  FatImageFile image(16, 20480, 4, "LANGUAGE");
  ASSERT_TRUE(image.ok()) << image.error();
  const std::string container = dir_ + "/c.tc";
  CliRun r = RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), container}));
  ASSERT_EQ(r.status, 0) << Describe(r);

  LanguageEnvironment language(c.lang);
  r = RunCli({"--version"});
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find(c.licence), std::string::npos) << Describe(r);
  EXPECT_NE(r.out.find("GPL-3.0-or-later"), std::string::npos) << Describe(r);
  EXPECT_NE(r.out.find("libgcrypt "), std::string::npos) << Describe(r);

  r = RunCli(With("info", {"--format", "tc-lrw", container}, "pw-hidden"));
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_NE(r.err.find(c.wrongPassword), std::string::npos) << Describe(r);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, CliLanguageTest,
    ::testing::Values(
        LanguageCase{"de_DE.UTF-8", "Lizenz: GNU General Public License",
                     "Kein TrueCrypt- oder VeraCrypt-Volume, oder Passwort, PIM oder "
                     "Schlüsseldateien sind falsch."},
        LanguageCase{"C.UTF-8", "Licence: GNU General Public License",
                     "Not a TrueCrypt or VeraCrypt volume, or the password"},
        // A language without a catalogue stays English.
        LanguageCase{"fr_FR.UTF-8", "Licence: GNU General Public License",
                     "Not a TrueCrypt or VeraCrypt volume, or the password"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
      std::string name = info.param.lang;
      return name.substr(0, name.find('.')) + "_" + std::to_string(info.index);
    });

}  // namespace
