// SPDX-License-Identifier: GPL-3.0-or-later
// The command table against what users read: every command and each of its options appears in
// --help and in the man page, neither lists a command the table lacks, and the parser accepts
// exactly the options the table gives a command.
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/option_table.h"
#include "tests/cli/cli_support.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The man page as text: font changes dropped and "\-" read as "-".
std::string ManPageText() {
  std::string page = Slurp(VL_MAN_PAGE);
  page = std::regex_replace(page, std::regex(R"(\\f[BIR])"), "");
  return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

// The item lines (".B name ...") of the man page's COMMANDS section, by command name.
std::vector<std::pair<std::string, std::string>> ManPageCommands() {
  std::istringstream in(ManPageText());
  std::vector<std::pair<std::string, std::string>> items;
  bool inCommands = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH", 0) == 0) inCommands = line == ".SH COMMANDS";
    if (inCommands && line.rfind(".B ", 0) == 0) items.push_back({Words(line)[1], line});
  }
  return items;
}

// The command lines of --help: those of its "Commands:" part that start with two spaces and a
// lower-case word.
std::vector<std::pair<std::string, std::string>> HelpCommands() {
  std::istringstream in(UsageText());
  std::vector<std::pair<std::string, std::string>> lines;
  bool inCommands = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Commands:")
      inCommands = true;
    else if (line.empty())
      inCommands = false;
    else if (inCommands && std::regex_search(line, std::regex("^  [a-z]")))
      lines.push_back({Words(line)[0], line});
  }
  return lines;
}

bool Parses(std::vector<std::string> args, std::string& error) {
  args.insert(args.begin(), "vaultlens-cli");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  CommandLine line;
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), line, error);
}

TEST(CommandTableTest, HelpAndManPageListEveryCommandOfTheTableAndNoOther) {
  const auto help = HelpCommands();
  const auto man = ManPageCommands();
  std::vector<std::string> names;
  for (const CommandSpec& command : CommandTable()) names.push_back(command.name);
  std::vector<std::string> helpNames, manNames;
  for (const auto& [name, line] : help) helpNames.push_back(name);
  for (const auto& [name, line] : man) manNames.push_back(name);
  EXPECT_EQ(helpNames, names) << UsageText();
  EXPECT_EQ(manNames, names);

  for (size_t i = 0; i < names.size() && i < help.size() && i < man.size(); ++i) {
    const CommandSpec& command = CommandTable()[i];
    SCOPED_TRACE(command.name);
    // The help shows the whole synopsis (its first line here) and the man page names every
    // option of the command in its item line.
    EXPECT_EQ(help[i].second.find(std::string("  ") + Words(command.synopsis)[0]), 0u);
    for (const std::string& option : Words(command.options)) {
      EXPECT_NE(std::string(command.synopsis).find(option), std::string::npos) << option;
      EXPECT_NE(man[i].second.find(option), std::string::npos) << option << " in " << man[i].second;
    }
  }
}

// A value each option takes; every option of the table must have one here.
std::string SampleValue(const OptionSpec& option) {
  static const std::vector<std::pair<std::string, std::string>> kValues = {
      {"--password-file", "pw"}, {"--keyfile", "k"}, {"--pim", "1"}, {"--format", "tc"},
      {"--prf", "sha512"}, {"--protect-hidden-password-file", "pw"}, {"--partition", "1"},
      {"--replace", "all"}, {"--chain", "1"}, {"--hash", "sha1"}, {"--hidden-image", "b.img"},
      {"--hidden-password-file", "pw"}, {"--new-password-file", "pw"}, {"--new-keyfile", "k"},
      {"--new-pim", "2"}, {"--new-prf", "whirlpool"}, {"--size", "4M"}, {"--fs", "fat"},
      {"--hidden-size", "1M"}, {"--name", "*.txt"},
  };
  for (const auto& [name, value] : kValues)
    if (name == option.name) return value;
  ADD_FAILURE() << "no sample value for " << option.name;
  return "x";
}

TEST(CommandTableTest, TheParserTakesTheTablesOptionsAndRefusesOthers) {
  for (const CommandSpec& command : CommandTable()) {
    for (const OptionSpec& option : OptionTable()) {
      SCOPED_TRACE(std::string(command.name) + " " + option.name);
      std::vector<std::string> args = {command.name, option.name};
      if (option.value != nullptr) args.push_back(SampleValue(option));
      args.push_back("c.tc");
      std::string error;
      const bool takes = CommandTakesOption(command, option);
      EXPECT_EQ(Parses(args, error), takes) << error;
      if (!takes) {
        EXPECT_EQ(error, std::string("the command ") + command.name + " takes no option " + option.name);
      }
    }
  }
  std::string error;
  EXPECT_FALSE(Parses({"frobnicate", "--read-only", "c.tc"}, error));
  EXPECT_EQ(error, "unknown command frobnicate");
  EXPECT_EQ(FindCommand("frobnicate"), nullptr);
  EXPECT_FALSE(Parses({"ls", "--frobnicate", "c.tc"}, error));
  EXPECT_EQ(error, "unknown option --frobnicate");
  EXPECT_FALSE(Parses({"ls", "--read-only=yes", "c.tc"}, error));
  EXPECT_EQ(error, "option --read-only takes no value");
  EXPECT_TRUE(Parses({"ls", "-lR", "c.tc"}, error)) << error;
}

// Every option of the table has its item in the man page's OPTIONS section, in the table's
// order, and each command's own --help lists exactly the options it takes.
TEST(CommandTableTest, ManPageAndCommandHelpListTheTablesOptions) {
  std::istringstream in(ManPageText());
  std::vector<std::string> items;
  bool inOptions = false;
  std::string previous;
  for (std::string line; std::getline(in, line); previous = line) {
    if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
    if (inOptions && previous == ".TP") items.push_back(Words(line)[0]);
  }
  std::vector<std::string> names;
  for (const OptionSpec& option : OptionTable()) names.push_back(option.name);
  EXPECT_EQ(items, names);
  for (const CommandSpec& command : CommandTable()) {
    SCOPED_TRACE(command.name);
    const std::string usage = CommandUsageText(command);
    for (const OptionSpec& option : OptionTable()) {
      const bool listed =
          std::regex_search(usage, std::regex("\\n  " + std::string(option.name) + "[ \\n]"));
      EXPECT_EQ(listed, CommandTakesOption(command, option)) << option.name << "\n" << usage;
    }
  }
}

// Values an option does not take are usage errors that say what it takes.
TEST(CommandTableTest, BadOptionValuesAreUsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"ls", "--pim", "abc", "c"}, "--pim takes a number from 0 to 2147468, not 'abc'"},
      {{"ls", "--pim=-1", "c"}, "--pim takes a number from 0 to 2147468, not '-1'"},
      {{"ls", "--prf", "md5", "c"},
       "--prf takes sha512, sha256, whirlpool, ripemd160, streebog, blake2s or argon2id, not "
       "'md5'"},
      {{"ls", "--format", "luks", "c"}, "--format takes tc-lrw, tc or vc, not 'luks'"},
      {{"get", "--replace", "maybe", "c", "/a", "d"},
       "--replace takes ask, all or none, not 'maybe'"},
      {{"ls", "--partition", "0", "c"}, "--partition takes a partition number from 1 to 4096, not '0'"},
      {{"passwd", "--new-pim", "x", "c"}, "--new-pim takes a number from 0 to 2147468, not 'x'"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Parses(c.args, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
