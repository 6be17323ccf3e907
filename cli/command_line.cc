#include "cli/command_line.h"

#include <cstring>
#include <map>

namespace {

// Options each command takes (besides --password-file, which every container command takes, and
// --read-only, which every command that opens a container takes).
bool CommandTakes(const std::string& command, const std::string& option) {
  static const std::map<std::string, std::string> kOptions = {
      {"info", ""},
      {"ls", "-l -R"},
      {"cat", ""},
      {"get", "--replace"},
      {"put", "--replace"},
      {"rm", "-r"},
      {"mv", ""},
      {"mkdir", ""},
      {"decrypt", "--replace"},
      {"encrypt", "--chain --hash --hidden-image --hidden-password-file --allow-empty-password"},
  };
  auto found = kOptions.find(command);
  if (found == kOptions.end()) return false;
  if (option == "--password-file") return true;
  if (option == "--read-only") return command != "encrypt";
  // Every command that opens a container can protect a hidden volume inside it.
  if (option == "--protect-hidden-password-file") return command != "encrypt";
  std::string list = " " + found->second + " ";
  return list.find(" " + option + " ") != std::string::npos;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string& error) {
  struct Pending {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Pending> options;
  std::vector<std::string> words;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--read-only") {
      options.push_back({arg, std::nullopt});
    } else if (arg.compare(0, 2, "--") == 0) {
      size_t equals = arg.find('=');
      std::string name = arg.substr(0, equals);
      static const char* const kValued[] = {"--password-file",
                                            "--replace",
                                            "--chain",
                                            "--hash",
                                            "--hidden-image",
                                            "--hidden-password-file",
                                            "--protect-hidden-password-file"};
      bool known = false;
      for (const char* v : kValued) known |= name == v;
      if (name == "--allow-empty-password" && equals == std::string::npos) {
        options.push_back({name, std::nullopt});
        continue;
      }
      if (!known) {
        error = "unknown option " + name;
        return false;
      }
      if (equals != std::string::npos) {
        options.push_back({name, arg.substr(equals + 1)});
      } else if (i + 1 < argc) {
        options.push_back({name, std::string(argv[++i])});
      } else {
        error = "option " + name + " needs a value";
        return false;
      }
    } else {
      for (size_t k = 1; k < arg.size(); ++k) {
        std::string flag = std::string("-") + arg[k];
        if (flag != "-l" && flag != "-R" && flag != "-r") {
          error = "unknown option " + flag;
          return false;
        }
        options.push_back({flag, std::nullopt});
      }
    }
  }
  if (line.help) return true;
  if (words.empty()) {
    error = "no command given";
    return false;
  }
  line.command = words.front();
  line.operands.assign(words.begin() + 1, words.end());
  for (const Pending& option : options) {
    if (!CommandTakes(line.command, option.name)) {
      error = CommandTakes(line.command, "--password-file")
                  ? "the command " + line.command + " takes no option " + option.name
                  : "unknown command " + line.command;
      return false;
    }
    if (option.name == "-l") line.longFormat = true;
    if (option.name == "-R" || option.name == "-r") line.recursive = true;
    if (option.name == "--read-only") line.readOnly = true;
    if (option.name == "--password-file") line.passwordFile = option.value;
    if (option.name == "--replace") line.replace = option.value;
    if (option.name == "--chain") line.chain = option.value;
    if (option.name == "--hash") line.hash = option.value;
    if (option.name == "--hidden-image") line.hiddenImage = option.value;
    if (option.name == "--hidden-password-file") line.hiddenPasswordFile = option.value;
    if (option.name == "--allow-empty-password") line.allowEmptyPassword = true;
    if (option.name == "--protect-hidden-password-file")
      line.protectHiddenPasswordFile = option.value;
  }
  return true;
}

const char* UsageText() {
  return R"(Usage: vaultlens-cli [--password-file FILE] [--read-only] COMMAND ARGUMENTS

Opens a TrueCrypt container of the LRW generation (standard or hidden volume) and
works on the FAT file system inside it. Container paths are absolute, "/"-separated.

Commands:
  info C                        volume kind, cipher chain, hash, file system, usage
  ls [-l] [-R] C [PATH]         list a folder: folders first, then files
                                (-l sizes and write times, -R subfolders too)
  cat C PATH                    write a file's bytes to standard output
  get [--replace=ask|all|none] C PATH... DIR
                                export files and folder trees into host folder DIR
  put [--replace=ask|all|none] C HOSTPATH... FOLDER
                                import host files and folder trees into FOLDER
  rm [-r] C PATH...             delete files and empty folders (-r: folder trees)
  mv C OLD NEW                  rename or move an entry (into NEW if it is a folder)
  mkdir C PATH                  make a folder
  decrypt [--replace=ask|all|none] C IMAGE
                                write the plaintext volume to a FAT image file
  encrypt [--chain N] [--hash rmd160|sha1|whirlpool] [--allow-empty-password]
          [--hidden-image IMAGE2 --hidden-password-file F] IMAGE C
                                make a new container C from a FAT image

The password is read from --password-file FILE (its first line), else from the
terminal without echo, else from the first line of standard input; never from
the command line or the environment. Only the line end (LF, or CR LF) is
removed; every other byte is used as given (UTF-8 is not normalised). At most
4096 bytes; a NUL byte or a UTF-16/UTF-32 byte-order mark is refused. encrypt
asks before it makes a container with an empty password; without a terminal it
needs --allow-empty-password.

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

Exit status: 0 success, 1 an operation failed, 2 usage error, 129/130/143
interrupted by SIGHUP/SIGINT/SIGTERM.
)";
}
