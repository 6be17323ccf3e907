// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_table.h"

#include "cli/commands.h"

namespace {

constexpr CommandSpec kCommands[] = {
    {"info", RunInfo, ContainerUse::kReads, "", "info C",
     "volume kind, cipher chain, hash, file system, usage"},
    {"ls", RunList, ContainerUse::kReads, "-l -R", "ls [-l] [-R] C [PATH]",
     "list a folder: folders first, then files\n(-l sizes and write times, -R subfolders too)"},
    {"cat", RunCat, ContainerUse::kReads, "", "cat C PATH",
     "write a file's bytes to standard output"},
    {"get", RunGet, ContainerUse::kReads, "--replace", "get [--replace=ask|all|none] C PATH... DIR",
     "export files and folder trees into host folder DIR"},
    {"put", RunPut, ContainerUse::kChanges, "--replace",
     "put [--replace=ask|all|none] C HOSTPATH... FOLDER",
     "import host files and folder trees into FOLDER"},
    {"rm", RunRemove, ContainerUse::kChanges, "-r", "rm [-r] C PATH...",
     "delete files and empty folders (-r: folder trees)"},
    {"mv", RunMove, ContainerUse::kChanges, "", "mv C OLD NEW",
     "rename or move an entry (into NEW if it is a folder)"},
    {"mkdir", RunMakeFolder, ContainerUse::kChanges, "", "mkdir C PATH", "make a folder"},
    {"decrypt", RunDecrypt, ContainerUse::kReads, "--replace",
     "decrypt [--replace=ask|all|none] C IMAGE", "write the plaintext volume to a FAT image file"},
    {"encrypt", RunEncrypt, ContainerUse::kMakes,
     "--format --chain --hash --pim --keyfile --hidden-image --hidden-password-file "
     "--allow-empty-password",
     "encrypt [--format tc-lrw|tc|vc] [--chain C] [--hash H] [--pim N]\n"
     "        [--keyfile F]... [--allow-empty-password]\n"
     "        [--hidden-image IMAGE2 --hidden-password-file F] IMAGE C",
     "make a new container C from a FAT image"},
    {"mount", RunMount, ContainerUse::kChanges, "--foreground", "mount [--foreground] C DIR",
     "show the volume as folder DIR (FUSE) until unmounted;\nin the background once mounted"},
    {"unmount", RunUnmount, ContainerUse::kReads, "", "unmount DIR",
     "unmount DIR and wait until its container is closed"},
};

// --help indents a synopsis by two spaces and starts the summary in this column.
constexpr size_t kSummaryColumn = 32;

}  // namespace

std::span<const CommandSpec> CommandTable() { return kCommands; }

const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

bool CommandTakesOption(const CommandSpec& command, const std::string& option) {
  if (option == "--password-file") return true;
  if (option == "--read-only" || option == "--protect-hidden-password-file" ||
      option == "--prf" || option == "--backup-header" || option == "--system" ||
      option == "--partition")
    return command.use != ContainerUse::kMakes;
  if (option == "--keyfile" || option == "--pim" || option == "--format") return true;
  const std::string list = std::string(" ") + command.options + " ";
  return list.find(" " + option + " ") != std::string::npos;
}

std::string CommandHelp() {
  const std::string indent(kSummaryColumn, ' ');
  std::string text = "Commands:\n";
  for (const CommandSpec& command : kCommands) {
    std::string synopsis = std::string("  ") + command.synopsis;
    for (size_t at = synopsis.find('\n'); at != std::string::npos; at = synopsis.find('\n', at + 1))
      synopsis.insert(at + 1, "  ");
    const size_t lastLine = synopsis.rfind('\n') + 1;  // 0 when there is one line
    if (synopsis.size() - lastLine < kSummaryColumn)
      text += synopsis + std::string(kSummaryColumn - (synopsis.size() - lastLine), ' ');
    else
      text += synopsis + "\n" + indent;
    std::string summary = command.summary;
    for (size_t at = summary.find('\n'); at != std::string::npos; at = summary.find('\n', at + 1))
      summary.insert(at + 1, indent);
    text += summary + "\n";
  }
  return text;
}
