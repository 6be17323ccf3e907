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

TEST(CommandTableTest, TheParserTakesTheTablesOptionsAndRefusesOthers) {
  const std::vector<std::pair<std::string, std::string>> options = {
      {"-l", ""},
      {"-R", ""},
      {"-r", ""},
      {"--read-only", ""},
      {"--allow-empty-password", ""},
      {"--replace", "all"},
      {"--chain", "1"},
      {"--hash", "sha1"},
      {"--hidden-image", "b.img"},
      {"--hidden-password-file", "pw"},
      {"--protect-hidden-password-file", "pw"},
      {"--password-file", "pw"},
      {"--format", "tc"},
      {"--prf", "sha512"},
      {"--pim", "1"},
      {"--keyfile", "k"},
      {"--backup-header", ""},
  };
  for (const CommandSpec& command : CommandTable()) {
    for (const auto& [option, value] : options) {
      SCOPED_TRACE(std::string(command.name) + " " + option);
      std::vector<std::string> args = {command.name, option};
      if (!value.empty()) args.push_back(value);
      args.push_back("c.tc");
      std::string error;
      const bool takes = CommandTakesOption(command, option);
      EXPECT_EQ(Parses(args, error), takes) << error;
      if (!takes) {
        EXPECT_EQ(error, std::string("the command ") + command.name + " takes no option " + option);
      }
    }
  }
  std::string error;
  EXPECT_FALSE(Parses({"frobnicate", "--read-only", "c.tc"}, error));
  EXPECT_EQ(error, "unknown command frobnicate");
  EXPECT_EQ(FindCommand("frobnicate"), nullptr);
}

}  // namespace
