// SPDX-License-Identifier: GPL-3.0-or-later
// The installed shell completions, run by the shells themselves: bash completes commands, each
// command's own options, option values and past option values; the zsh function parses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

namespace {

// What bash's completion function offers for the words typed (the last one being completed).
std::string BashOffers(const std::vector<std::string>& typed) {
  std::string words;
  // Single quotes keep an empty last word as an element of its own, which stands for completing
  // after a space. A word must not contain a single quote itself.
  for (const std::string& word : typed) words += " '" + word + "'";
  const std::string script = ScratchPath("vl_complete_") + ".sh";
  // The script sets by hand what bash sets on a Tab press, then calls the function. Index 0 is the
  // program's name, so {"ls", "--format", ""} gives COMP_CWORD=3, the empty word. The count guard
  // matters because printf without arguments would still print a newline, which tr turns into a
  // space instead of no output.
  Spit(script, "source '" VL_BASH_COMPLETION "'\nCOMP_WORDS=(vaultlens-cli" + words +
                   ")\nCOMP_CWORD=" + std::to_string(typed.size()) +
                   "\n_vaultlens_cli\n((${#COMPREPLY[@]})) && printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr "
                   "'\\n' ' '\n");
  std::string out;
  // Both options keep the user's own startup files from affecting the result.
  if (FILE* pipe = ::popen(("bash --norc --noprofile " + script).c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::remove(script.c_str());
  return out;
}

TEST(CompletionTest, BashCompletesFromTheTables) {
  // Offers are sorted, and each ends in a space. "ls --new-p" offers nothing because those options
  // belong to passwd, and "--pim 3 in" shows that an option's value is not taken for the command.
  const struct {
    std::vector<std::string> typed;
    const char* offers;
  } cases[] = {
      {{"pas"}, "passwd "},
      {{"header-"}, "header-backup header-restore "},
      {{"passwd", "--new-p"}, "--new-password-file --new-pim --new-prf "},
      {{"ls", "--new-p"}, ""},
      {{"ls", "--re"}, "--read-only "},
      {{"--pim", "3", "in"}, "info "},
      {{"ls", "--format", ""}, "tc tc-lrw vc "},
      {{"get", "--replace", "a"}, "all ask "},
      {{"passwd", "--new-prf", "sha"}, "sha256 sha512 "},
      {{"--ver"}, "--version "},
  };
  for (const auto& c : cases) {
    std::string typed;
    for (const std::string& word : c.typed) typed += word + " ";
    EXPECT_EQ(BashOffers(c.typed), c.offers) << typed;
  }
}

TEST(CompletionTest, ZshFunctionParsesAndNamesEveryCommand) {
  const std::string script = Slurp(VL_ZSH_COMPLETION);
  // zsh's compinit looks for the #compdef tag on the first line, hence offset 0.
  ASSERT_EQ(script.rfind("#compdef vaultlens-cli\n", 0), 0u);
  for (const char* command : {"passwd", "header-backup", "header-restore", "ls", "mount"})
    EXPECT_NE(script.find(std::string(" ") + command), std::string::npos) << command;
  // With -n zsh parses the script without running it. The result is a wait status, so it is
  // decoded before comparing; a missing zsh gives 127 and fails the test.
  const int status = std::system(("zsh -n '" + std::string(VL_ZSH_COMPLETION) + "'").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
