// SPDX-License-Identifier: GPL-3.0-or-later
// The parsed command line of vaultlens-cli.
#pragma once
#include <optional>
#include <string>
#include <vector>

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // an operation failed (the others still ran)
constexpr int kExitUsage = 2;   // the command line was wrong

struct CommandLine {
  std::string command;
  std::vector<std::string> operands;
  bool help = false;
  bool version = false;  // --version: print the version, licence and libraries, nothing else
  bool longFormat = false;  // ls -l
  bool recursive = false;   // ls -R, rm -r
  bool readOnly = false;    // --read-only: open the container for reading only
  bool foreground = false;  // mount --foreground: stay in the foreground until unmounted
  std::optional<std::string> passwordFile;
  std::optional<std::string> replace;  // ask, all, none
  std::optional<std::string> chain;
  std::optional<std::string> hash;
  std::optional<std::string> hiddenImage;
  std::optional<std::string> hiddenPasswordFile;
  bool allowEmptyPassword = false;                       // encrypt --allow-empty-password
  std::optional<std::string> protectHiddenPasswordFile;  // opens the outer volume protecting
                                                         // the hidden one
  std::optional<std::string> format;                     // tc-lrw, tc or vc
  std::optional<std::string> prf;
  std::optional<std::string> pim;
  std::vector<std::string> keyfiles;  // --keyfile, repeatable
  bool backupHeader = false;          // --backup-header
  bool system = false;                // --system: only the system-encryption header
  std::optional<std::string> partition;  // --partition N of a system-encrypted drive
  // passwd: the new key; header-restore: --from-embedded.
  std::optional<std::string> newPasswordFile;
  std::vector<std::string> newKeyfiles;
  bool noKeyfiles = false;
  std::optional<std::string> newPim;
  std::optional<std::string> newPrf;
  bool fromEmbedded = false;
  // create: the container's size, its file system, the hidden volume's size.
  std::optional<std::string> size;
  std::optional<std::string> fileSystem;
  std::optional<std::string> hiddenSize;
  bool parents = false;  // mkdir -p
  std::optional<std::string> name;  // find --name GLOB
  bool repair = false;  // check --repair
  bool yes = false;     // check --yes: repair without asking
};

// Parses argv[1..] by the option table (cli/option_table.h). Options may stand anywhere before
// "--"; "--name=value" and "--name value" are both accepted. false with `error` set for an unknown
// option, a missing value, a value the option does not take, or an option the command does not
// take. With --help, `command` names the command whose usage is asked for, or is empty.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string& error);

// The --help text.
std::string UsageText();

// Prints `message` as a usage error (with a pointer to --help) and returns kExitUsage.
int UsageError(const std::string& message);
