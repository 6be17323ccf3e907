// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_table.h"

#include "cli/commands.h"
#include "cli/option_table.h"

namespace {

// Answers lookups by command name and renders help text, all from one constant array. FindCommand
// scans the array and hands out pointers into it, while the name-based CommandTakesOption resolves
// the option through FindOption and then defers to the overload that takes an OptionSpec.
// CommandHelp and CommandUsageText both format a row through CommandLines, so a command reads the
// same in the full list and in its own help. The rows are filled by position, in the field order
// of CommandSpec, and their texts carry bare line breaks: the column layout is added only on
// output.
constexpr CommandSpec kCommands[] = {
    {"info", RunInfo, ContainerUse::kReads, "", "info C",
     "volume kind, cipher chain, hash, file system, usage"},
    {"ls", RunList, ContainerUse::kReads, "-l -R", "ls [-l] [-R] C [PATH]",
     "list a folder: folders first, then files\n(-l sizes and write times, -R subfolders too)"},
    {"find", RunFind, ContainerUse::kReads, "--name", "find [--name GLOB] C [FOLDER]",
     "every entry below FOLDER by its full path\n(--name: those whose name matches GLOB)"},
    {"cat", RunCat, ContainerUse::kReads, "", "cat C PATH",
     "write a file's bytes to standard output"},
    {"get", RunGet, ContainerUse::kReads, "--replace", "get [--replace=ask|all|none] C PATH... DIR|-",
     "export files and folder trees into host folder DIR;\nwith -, one file to standard output"},
    {"put", RunPut, ContainerUse::kChanges, "--replace",
     "put [--replace=ask|all|none] C HOSTPATH... FOLDER",
     "import host files and folder trees into FOLDER"},
    {"rm", RunRemove, ContainerUse::kChanges, "-r", "rm [-r] C PATH...",
     "delete files and empty folders (-r: folder trees)"},
    {"mv", RunMove, ContainerUse::kChanges, "", "mv C OLD NEW",
     "rename or move an entry (into NEW if it is a folder)"},
    {"mkdir", RunMakeFolder, ContainerUse::kChanges, "-p", "mkdir [-p] C PATH",
     "make a folder (-p: and those on the way)"},
    {"decrypt", RunDecrypt, ContainerUse::kReads, "--replace",
     "decrypt [--replace=ask|all|none] C IMAGE|-",
     "write the plaintext volume to an image file, or\nwith - to standard output"},
    {"encrypt", RunEncrypt, ContainerUse::kMakes,
     "--format --chain --hash --pim --keyfile --hidden-image --hidden-password-file "
     "--allow-empty-password",
     "encrypt [--format vc|tc|tc-lrw] [--chain C] [--hash H] [--pim N]\n"
     "        [--keyfile F]... [--allow-empty-password]\n"
     "        [--hidden-image IMAGE2 --hidden-password-file F] IMAGE C",
     "make a new container C from a FAT image (VeraCrypt,\nAES, SHA-512 unless told)"},
    {"create", RunCreate, ContainerUse::kMakes,
     "--size --fs --chain --hash --hidden-size --hidden-password-file --allow-empty-password",
     "create --size N[KMG] [--format vc|tc|tc-lrw] [--fs fat|exfat|ntfs|ext4]\n"
     "       [--chain C] [--hash H] [--pim N] [--keyfile F]...\n"
     "       [--allow-empty-password]\n"
     "       [--hidden-size N --hidden-password-file F] C",
     "make a new container C of N bytes with an empty\nfile system (FAT, VeraCrypt, AES, SHA-512 unless\ntold)"},
    {"mount", RunMount, ContainerUse::kChanges, "--foreground", "mount [--foreground] C DIR",
     "show the volume as folder DIR (FUSE) until unmounted;\nin the background once mounted"},
    {"unmount", RunUnmount, ContainerUse::kReads, "", "unmount DIR",
     "unmount DIR and wait until its container is closed"},
    {"check", RunCheck, ContainerUse::kChanges, "--repair --yes", "check [--repair [--yes]] C",
     "check the file system inside: exit 0 clean, 1 damaged;\n--repair frees lost clusters"},
    {"passwd", RunChangePassword, ContainerUse::kHeaders,
     "--new-password-file --new-keyfile --no-keyfiles --new-pim --new-prf "
     "--allow-empty-password",
     "passwd [--new-password-file F] [--new-keyfile F]...\n"
     "       [--no-keyfiles] [--new-pim N] [--new-prf NAME]\n"
     "       [--allow-empty-password] C",
     "change the password, keyfiles, PIM or PRF of the\nvolume the password opens"},
    {"header-backup", RunHeaderBackup, ContainerUse::kCopies, "", "header-backup C FILE",
     "write both volumes' headers, encrypted, to the new FILE"},
    {"header-restore", RunHeaderRestore, ContainerUse::kHeaders, "--from-embedded",
     "header-restore C FILE | --from-embedded C",
     "put the headers back from FILE or from the backup\nheaders at the end, once the password "
     "opens them"},
};

// --help indents a synopsis by two spaces and starts the summary in this column.
constexpr size_t kSummaryColumn = 32;

}  // namespace

// The span views the array itself, so nothing is copied and pointers to its rows stay valid for
// the whole run.
std::span<const CommandSpec> CommandTable() { return kCommands; }

// The comparison is exact and case-sensitive: "header" finds neither "header-backup" nor
// "header-restore". If two rows shared a name, the first would win.
const CommandSpec* FindCommand(const std::string& name) {
  // The loop variable has to be a reference, because its address is returned; a copy would leave
  // the caller with a dangling pointer.
  for (const CommandSpec& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

bool CommandTakesOption(const CommandSpec& command, const std::string& option) {
  const OptionSpec* spec = FindOption(option);
  // FindOption gives null for an unknown name, so the test must stand before the dereference.
  return spec != nullptr && CommandTakesOption(command, *spec);
}

namespace {

// One command's lines of the "Commands:" part.
std::string CommandLines(const CommandSpec& command) {
  const std::string indent(kSummaryColumn, ' ');
  std::string text;
  {
    std::string synopsis = std::string("  ") + command.synopsis;
    // Each search resumes one past the line break just handled, so the same break is not found
    // again. The two blanks match those put before the first line: the continuation of "encrypt"
    // has 8 blanks in the table and gets 10, which lines it up with the text after "  encrypt ".
    for (size_t at = synopsis.find('\n'); at != std::string::npos; at = synopsis.find('\n', at + 1))
      synopsis.insert(at + 1, "  ");
    // Without a line break rfind returns npos, and adding 1 wraps it round to 0.
    const size_t lastLine = synopsis.rfind('\n') + 1;  // 0 when there is one line
    // Only the last synopsis line decides where the summary goes. "  find [--name GLOB] C
    // [FOLDER]" is 31 characters wide and gets one blank of padding; a line of 32 or more is ended
    // instead, and the summary starts on the next line after the full indent. At least one blank
    // thus separates the two.
    if (synopsis.size() - lastLine < kSummaryColumn)
      text += synopsis + std::string(kSummaryColumn - (synopsis.size() - lastLine), ' ');
    else
      text += synopsis + "\n" + indent;
    std::string summary = command.summary;
    // The first summary line already stands in its column thanks to the padding above, so only the
    // lines after a break get the 32 blanks.
    for (size_t at = summary.find('\n'); at != std::string::npos; at = summary.find('\n', at + 1))
      summary.insert(at + 1, indent);
    text += summary + "\n";
  }
  return text;
}

}  // namespace

std::string CommandHelp() {
  std::string text = "Commands:\n";
  for (const CommandSpec& command : kCommands) text += CommandLines(command);
  return text;
}

std::string CommandUsageText(const CommandSpec& command) {
  std::string text = "Usage: vaultlens-cli [OPTION]... COMMAND ARGUMENTS\n\n" + CommandLines(command);
  // The command is passed to get the options text for it; when that comes back empty, the
  // "Options:" heading is left out too.
  const std::string options = OptionHelp(&command);
  if (!options.empty()) text += "\nOptions:\n" + options;
  return text + "\nSee 'vaultlens-cli --help' and vaultlens-cli(1) for more.\n";
}
