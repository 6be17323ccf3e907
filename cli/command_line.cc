// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_line.h"

#include <cstdio>

#include "cli/command_table.h"
#include "cli/option_table.h"

// Turns the argument list into a CommandLine, and supplies the usage error and the help text.
// Parsing has two stages, because options may stand before the command they belong to: the scan
// over argv only collects plain words and recognised options, and once the command is known each
// option is checked against it and stored. Help and version requests return between the stages,
// leaving the collected options unchecked. A false result comes with the reason in `error`, and
// `line` may then be partly filled.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string& error) {
  // An option found during the scan, waiting for the command to be known. The value stays empty
  // for a flag; the pointer refers to the specification FindOption returned.
  struct Pending {
    const OptionSpec* option;
    std::string value;
  };
  std::vector<Pending> options;
  std::vector<std::string> words;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and an empty argument count as words, and so does everything after the first
    // "--", even a second "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      // The scan goes on, so an unknown option elsewhere on the line is still an error.
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg.compare(0, 2, "--") == 0) {
      // Splits at the first "=" only, so "--password-file=a=b" gives the value "a=b". Without one,
      // find returns npos and substr yields the whole argument.
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const OptionSpec* option = FindOption(name);
      if (option == nullptr) {
        error = "unknown option " + name;
        return false;
      }
      // A null `value` in the specification marks a flag; even an empty value, as in
      // "--read-only=", is refused for it.
      if (option->value == nullptr) {
        if (equals != std::string::npos) {
          error = "option " + name + " takes no value";
          return false;
        }
        options.push_back({option, ""});
      } else if (equals != std::string::npos) {
        // An empty value after "=" is kept as it is; the next argument is not taken instead.
        options.push_back({option, arg.substr(equals + 1)});
      } else if (i + 1 < argc) {
        // The next argument is consumed whatever it looks like, so "--password-file -- ls" names a
        // file "--" and does not end the options.
        options.push_back({option, std::string(argv[++i])});
      } else {
        error = "option " + name + " needs a value";
        return false;
      }
    } else {
      // Single-letter flags, alone or together ("-lR").
      for (size_t k = 1; k < arg.size(); ++k) {
        const std::string flag = std::string("-") + arg[k];
        const OptionSpec* option = FindOption(flag);
        // An option that needs a value is refused in this form, since a letter within a group has
        // no place for one.
        if (option == nullptr || option->value != nullptr) {
          error = "unknown option " + flag;
          return false;
        }
        options.push_back({option, ""});
      }
    }
  }
  // The first word is the command wherever it stands: "-l ls c.tc /docs" gives the command ls with
  // the operands c.tc and /docs.
  if (!words.empty()) {
    line.command = words.front();
    line.operands.assign(words.begin() + 1, words.end());
  }
  // Version comes before help and before any check of the command, so it works with no command or
  // an unknown one.
  if (line.version) return true;
  // Null covers both a missing and an unknown command; the branches below tell them apart.
  const CommandSpec* command = line.command.empty() ? nullptr : FindCommand(line.command);
  if (line.help) {
    // vaultlens-cli COMMAND --help shows that command's usage; anything else the whole.
    if (command == nullptr) line.command.clear();
    return true;
  }
  if (words.empty()) {
    error = "no command given";
    return false;
  }
  for (const Pending& pending : options) {
    // Tested only when an option is waiting. An unknown command without options returns true with
    // its name in line.command, so the caller still has to look it up.
    if (command == nullptr) {
      error = "unknown command " + line.command;
      return false;
    }
    if (!CommandTakesOption(*command, *pending.option)) {
      error = "the command " + line.command + " takes no option " + pending.option->name;
      return false;
    }
    std::string takes;
    // On refusal the check fills `takes` with a phrase that must read well between the option's
    // name and the rejected value.
    if (pending.option->check != nullptr && !pending.option->check(pending.value, &takes)) {
      error = std::string(pending.option->name) + " " + takes + ", not '" + pending.value + "'";
      return false;
    }
    // Runs in command-line order, once per occurrence, so a repeated option reaches its store
    // function again.
    pending.option->store(line, pending.value);
  }
  return true;
}

// Returns the exit status, so a command can report the mistake and leave in one statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "vaultlens-cli: %s\nTry 'vaultlens-cli --help'.\n", message.c_str());
  return kExitUsage;
}

std::string UsageText() {
  // The raw strings are printed exactly as laid out, line breaks included. The help from
  // OptionHelp is followed directly by "Which PRF", so it must end with a line break of its own.
  // Limits, defaults and chain names in the fixed passages are plain text: a change to them in the
  // code has to be repeated here.
  return R"(Usage: vaultlens-cli [--password-file FILE] [--read-only] COMMAND ARGUMENTS

Opens a TrueCrypt container (4.1-7.1a, LRW and XTS generations) or a VeraCrypt
container, standard or hidden volume, and works on the FAT file system inside it.
Container paths are absolute, "/"-separated.

)" + CommandHelp() +
         R"(
The password is read from --password-file FILE (its first line), else from the
terminal without echo, else from the first line of standard input; never from
the command line or the environment. Only the line end (LF, or CR LF) is
removed; every other byte is used as given (UTF-8 is not normalised). At most
4096 bytes; a NUL byte or a UTF-16/UTF-32 byte-order mark is refused. encrypt
asks before it makes a container with an empty password; without a terminal it
needs --allow-empty-password. encrypt refuses a password longer than the
format's own programs take: 64 bytes for tc-lrw and tc, 128 for vc.

Every command that opens a container takes
)" + OptionHelp() +
         R"(Which PRF and cipher a container uses is stored nowhere: every combination is
tried, on all usable CPUs, cheapest first, Argon2id last; a terminal shows the
progress. A wrong password therefore takes as long as all of them together
spread over the CPUs (VeraCrypt's are slow). An Argon2id trial that would take
more than a minute (a high PIM) is tried only with --prf argon2id. With keyfiles
and a password, a container that earlier versions of this program made
(combining them in a way of their own) is tried last, and opens with a notice;
info says so too, and shows the header version of TrueCrypt 5-7 and VeraCrypt
containers.

encrypt makes a container in --format tc-lrw (the default), tc (TrueCrypt 7,
header version 5) or vc (VeraCrypt); --chain takes 0 to 10 for tc-lrw and a
chain name for the others (AES, Serpent, Twofish, AES-Twofish,
AES-Twofish-Serpent, Serpent-AES, Serpent-Twofish-AES, Twofish-Serpent; vc also
Camellia, Kuznyechik, Camellia-Kuznyechik, Camellia-Serpent, Kuznyechik-AES,
Kuznyechik-Serpent-Camellia, Kuznyechik-Twofish); --hash takes rmd160, sha1 or
whirlpool for tc-lrw, sha512, whirlpool or ripemd160 for tc, and any PRF above
for vc (default sha512); --pim and --keyfile apply to both volumes.

info, ls, cat, get and decrypt open the container read-only; --read-only makes
every command do so (put, rm, mv and mkdir are then refused). A container that
cannot be written, or that is shorter than its volume, opens read-only by itself
with a notice. While a command changes a container, no other program may open
it; while one reads it, no other program may change it.

--replace says what happens to a file that exists already where get, put or
decrypt would write one: ask (the default on a terminal), all (replace) or none
(keep it; the default otherwise). get and decrypt write each host file under a
temporary name first, never through a symbolic link, and never over the
container itself.

Hidden volumes: writing into the outer volume of a container that also holds a
hidden volume overwrites the hidden one, unless the outer volume is opened with
  --protect-hidden-password-file F   (the hidden volume's password, first line of F)
Then no change uses the space the hidden volume occupies, and one that would
need it fails with "Not enough space: the rest is protected for the hidden
volume."; info shows "hidden volume protected". Without the hidden volume's
password nothing can tell whether a container holds a hidden volume, so nothing
can protect it.

Interrupts: Ctrl-C (SIGINT), SIGTERM and SIGHUP stop a command at the next safe
point: the file being copied is abandoned, the container is closed normally,
and the exit status is 128 + the signal number (130, 143, 129).

Messages are in the language LANGUAGE, LC_ALL, LC_MESSAGES or LANG names, when
a translation is installed; --version prints the version, the licence and the
libraries' versions.

Exit status: 0 success, 1 an operation failed, 2 usage error, 129/130/143
interrupted by SIGHUP/SIGINT/SIGTERM.
)";
}
