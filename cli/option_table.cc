// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/option_table.h"

#include <cerrno>
#include <cstdlib>

#include "cli/command_table.h"
#include "container/container.h"
#include "volume/header_kdf.h"

namespace {

// Takes the whole of value as a decimal number, with both bounds included. The empty string needs
// its own test, because strtol then leaves end at the terminator, just as after a good number.
// "12x" stops at the x. *number is written even when the result is false, so callers may use it
// only after true.
bool Number(const std::string& value, long low, long high, long* number) {
  char* end = nullptr;
  // A value too large for long comes back clamped to the largest long, and only errno tells it
  // from a real one. strtol never resets errno, hence the zero here.
  errno = 0;
  *number = std::strtol(value.c_str(), &end, 10);
  return !value.empty() && *end == '\0' && errno == 0 && *number >= low && *number <= high;
}

// Only checks: the number is dropped and the option is stored as text. RunCreate and
// RunChangePassword later convert it with atoi, which reports no errors, so they depend on this
// test having passed.
bool CheckPim(const std::string& value, std::string* error) {
  long pim = 0;
  if (Number(value, 0, kMaxPim, &pim)) return true;
  *error = "takes a number from 0 to " + std::to_string(kMaxPim);
  return false;
}

// Partition numbers start at 1, so 0 is refused, unlike for a PIM.
bool CheckPartition(const std::string& value, std::string* error) {
  long number = 0;
  if (Number(value, 1, 4096, &number)) return true;
  *error = "takes a partition number from 1 to 4096";
  return false;
}

bool CheckFormat(const std::string& value, std::string* error) {
  if (value == "tc-lrw" || value == "tc" || value == "vc") return true;
  *error = "takes tc-lrw, tc or vc";
  return false;
}

bool CheckReplace(const std::string& value, std::string* error) {
  if (value == "ask" || value == "all" || value == "none") return true;
  *error = "takes ask, all or none";
  return false;
}

// Only the wording of the error messages. What is accepted is decided by FindHeaderKdf, so a PRF
// added there has to be added here and in the help of --prf by hand.
constexpr char kPrfNames[] = "sha512, sha256, whirlpool, ripemd160, streebog, blake2s or argon2id";

bool CheckPrf(const std::string& value, std::string* error) {
  if (FindHeaderKdf(value.c_str()) != nullptr) return true;
  *error = std::string("takes ") + kPrfNames;
  return false;
}

// A new header's PRF: those of the later formats, or a hash of the LRW generation.
bool CheckNewPrf(const std::string& value, std::string* error) {
  // rmd160 and sha1 are named apart from the FindHeaderKdf lookup because they belong to tc-lrw.
  // The container's format is not known at this point, so whether the name suits it is not decided
  // here.
  if (FindHeaderKdf(value.c_str()) != nullptr || value == "rmd160" || value == "sha1") return true;
  *error = std::string("takes ") + kPrfNames + " (rmd160, sha1 or whirlpool for tc-lrw)";
  return false;
}

// Sets of command uses, one bit for each. CommandTakesOption tests them against the bit of the
// command's own use, so an option with kOpens is taken by commands that read, change or work on
// headers without their naming it.
constexpr unsigned kOpens = kUseReads | kUseChanges | kUseHeaders;
constexpr unsigned kEvery = kOpens | kUseMakes;
constexpr unsigned kMounts = kUseReads | kUseChanges;

// Each entry gives the name, the placeholder of the value (null for a plain switch), the uses, the
// check (null when the value is not checked here), the setter and the help. The order here is the
// order in the help and the man page. Setters that push_back collect repeated options; for the
// others the last one wins. A newline in the help is a line break for the terminal, and the text
// ends without a full stop because ManPageOptions adds one. An entry with kListedOnly reaches a
// command only through that command's own options list.
const OptionSpec kOptions[] = {
    {"--password-file", "FILE", kEvery, nullptr,
     [](CommandLine& l, const std::string& v) { l.passwordFile = v; },
     "the password is the first line of FILE (else typed on the\nterminal, else the first line "
     "of standard input)"},
    {"--keyfile", "F", kEvery, nullptr,
     [](CommandLine& l, const std::string& v) { l.keyfiles.push_back(v); },
     "a keyfile, or a folder meaning every file in it (links\nthere are not followed); "
     "repeatable, the order does not\nmatter; with keyfiles the password may be empty; an\nempty "
     "keyfile is refused (it would protect nothing)"},
    {"--pim", "N", kEvery, CheckPim, [](CommandLine& l, const std::string& v) { l.pim = v; },
     "VeraCrypt's PIM (0 or absent: the default cost)"},
    {"--format", "tc-lrw|tc|vc", kEvery, CheckFormat,
     [](CommandLine& l, const std::string& v) { l.format = v; },
     "try only TrueCrypt 4.1-4.3a (LRW), TrueCrypt 5.0-7.1a\n(XTS) or VeraCrypt; all three "
     "otherwise, in that order;\nencrypt, create: the format to make (vc unless told)"},
    {"--prf", "NAME", kOpens, CheckPrf, [](CommandLine& l, const std::string& v) { l.prf = v; },
     "try only this PRF on TrueCrypt 5-7 and VeraCrypt headers:\nsha512, sha256, whirlpool, "
     "ripemd160, streebog, blake2s,\nargon2id (without --format tc-lrw the LRW generation is\nthen "
     "not tried)"},
    {"--backup-header", nullptr, kOpens, nullptr,
     [](CommandLine& l, const std::string&) { l.backupHeader = true; },
     "open with the backup header at the end of the container\n(TrueCrypt 6.0 on, VeraCrypt), "
     "when the first one is damaged"},
    {"--read-only", nullptr, kMounts, nullptr,
     [](CommandLine& l, const std::string&) { l.readOnly = true; },
     "open the container for reading only"},
    {"--protect-hidden-password-file", "F", kMounts, nullptr,
     [](CommandLine& l, const std::string& v) { l.protectHiddenPasswordFile = v; },
     "protect the hidden volume whose password is the first line\nof F while the outer volume "
     "is changed"},
    {"--system", nullptr, kMounts, nullptr,
     [](CommandLine& l, const std::string&) { l.system = true; },
     "try only the system-encryption header (a drive, or an\nimage of one, encrypted by "
     "TrueCrypt's or VeraCrypt's boot\nloader); without it that header is tried when the file\n"
     "starts with a partition table and no other header opens"},
    {"--partition", "N", kMounts, CheckPartition,
     [](CommandLine& l, const std::string& v) { l.partition = v; },
     "the partition of such a drive to open (MBR or GPT, as the\ntable numbers it); needed when "
     "the drive has several, and\na partition left unencrypted beside the system one opens too"},
    {"-l", nullptr, kListedOnly, nullptr,
     [](CommandLine& l, const std::string&) { l.longFormat = true; },
     "ls: sizes and write times"},
    {"-R", nullptr, kListedOnly, nullptr,
     [](CommandLine& l, const std::string&) { l.recursive = true; }, "ls: subfolders too"},
    {"-r", nullptr, kListedOnly, nullptr,
     [](CommandLine& l, const std::string&) { l.recursive = true; }, "rm: folder trees"},
    {"--name", "GLOB", kListedOnly, nullptr,
     [](CommandLine& l, const std::string& v) { l.name = v; },
     "find: only entries whose name matches GLOB (*, ?, [...])"},
    {"-p", nullptr, kListedOnly, nullptr,
     [](CommandLine& l, const std::string&) { l.parents = true; },
     "mkdir: make the missing folders on the way too; a folder\nthat exists is no error"},
    {"--replace", "ask|all|none", kListedOnly, CheckReplace,
     [](CommandLine& l, const std::string& v) { l.replace = v; },
     "what happens to a file that exists where one would be\nwritten: ask (the default on a "
     "terminal), all (replace) or\nnone (keep it; the default otherwise)"},
    {"--chain", "C", kListedOnly, nullptr,
     [](CommandLine& l, const std::string& v) { l.chain = v; },
     "encrypt, create: the cipher chain, 0 to 10 for tc-lrw, a\nchain's name for tc and vc"},
    {"--hash", "H", kListedOnly, nullptr,
     [](CommandLine& l, const std::string& v) { l.hash = v; },
     "encrypt, create: the hash (tc-lrw) or PRF (tc, vc) of the\nnew headers"},
    {"--allow-empty-password", nullptr, kListedOnly, nullptr,
     [](CommandLine& l, const std::string&) { l.allowEmptyPassword = true; },
     "encrypt, create, passwd: take an empty (new) password\nwithout asking"},
    {"--hidden-image", "IMAGE2", kListedOnly, nullptr,
     [](CommandLine& l, const std::string& v) { l.hiddenImage = v; },
     "encrypt: add a hidden volume holding IMAGE2"},
    {"--hidden-password-file", "F", kListedOnly, nullptr,
     [](CommandLine& l, const std::string& v) { l.hiddenPasswordFile = v; },
     "encrypt, create: the hidden volume's password, the first line\nof F"},
    {"--size", "N[KMG]", kListedOnly, nullptr,
     [](CommandLine& l, const std::string& v) { l.size = v; },
     "create: the container's size in bytes, or KiB, MiB, GiB"},
    {"--fs", "fat|exfat|ntfs|ext4", kListedOnly, nullptr,
     [](CommandLine& l, const std::string& v) { l.fileSystem = v; },
     "create: the file system inside (default fat)"},
    {"--hidden-size", "N[KMG]", kListedOnly, nullptr,
     [](CommandLine& l, const std::string& v) { l.hiddenSize = v; },
     "create: add a hidden volume of this size at the end of the\nouter volume's free space"},
    {"--repair", nullptr, kListedOnly, nullptr,
     [](CommandLine& l, const std::string&) { l.repair = true; },
     "check: repair what an interruption leaves (lost clusters),\nafter asking"},
    {"--yes", nullptr, kListedOnly, nullptr,
     [](CommandLine& l, const std::string&) { l.yes = true; },
     "check: repair without asking (needed without a terminal)"},
    {"--foreground", nullptr, kListedOnly, nullptr,
     [](CommandLine& l, const std::string&) { l.foreground = true; },
     "mount: stay in the foreground until unmounted"},
    {"--new-password-file", "FILE", kListedOnly, nullptr,
     [](CommandLine& l, const std::string& v) { l.newPasswordFile = v; },
     "passwd: the new password is the first line of FILE (else\ntyped twice on the terminal)"},
    {"--new-keyfile", "F", kListedOnly, nullptr,
     [](CommandLine& l, const std::string& v) { l.newKeyfiles.push_back(v); },
     "passwd: a keyfile of the new key, repeatable (without it\nand --no-keyfiles: the old "
     "keyfiles)"},
    {"--no-keyfiles", nullptr, kListedOnly, nullptr,
     [](CommandLine& l, const std::string&) { l.noKeyfiles = true; },
     "passwd: the new key has no keyfiles"},
    {"--new-pim", "N", kListedOnly, CheckPim,
     [](CommandLine& l, const std::string& v) { l.newPim = v; },
     "passwd: the new PIM (VeraCrypt; absent: the old one)"},
    {"--new-prf", "NAME", kListedOnly, CheckNewPrf,
     [](CommandLine& l, const std::string& v) { l.newPrf = v; },
     "passwd: the PRF of the new headers (absent: the old one)"},
    {"--from-embedded", nullptr, kListedOnly, nullptr,
     [](CommandLine& l, const std::string&) { l.fromEmbedded = true; },
     "header-restore: from the backup headers at the container's\nend"},
};

}  // namespace

std::span<const OptionSpec> OptionTable() { return kOptions; }

// The name must match exactly, including case: "-R" and "-r" are separate entries, though both set
// recursive. The pointer leads into the static table and is not to be freed; null means there is
// no such option.
const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& option : kOptions)
    if (name == option.name) return &option;
  return nullptr;
}

// An option belongs to a command in one of two ways: by the command's use, or by being named in
// its options list.
bool CommandTakesOption(const CommandSpec& command, const OptionSpec& option) {
  // The numeric value of command.use is the bit's position, so a use numbered 2 tests the mask 4.
  // The kUse constants have to keep to that numbering.
  if ((option.uses & (1u << static_cast<unsigned>(command.use))) != 0) return true;
  // The spaces around the list and the name make the search match whole words. Without them "-r"
  // would be found inside "--replace". The names in command.options must therefore be separated by
  // spaces.
  const std::string list = std::string(" ") + command.options + " ";
  return list.find(std::string(" ") + option.name + " ") != std::string::npos;
}

// With a command, lists the options it takes by either way; with null, lists the general ones and
// leaves out those marked kListedOnly.
std::string OptionHelp(const CommandSpec* command) {
  constexpr size_t kColumn = 21;  // where the description starts
  std::string text;
  for (const OptionSpec& option : kOptions) {
    if (command != nullptr ? !CommandTakesOption(*command, option) : option.uses == kListedOnly)
      continue;
    std::string head = std::string("  ") + option.name;
    if (option.value != nullptr) head += std::string(" ") + option.value;
    text += head;
    // At least one space must stay between head and description, so a head of up to 20 characters
    // shares the line. "  --pim N" has 9 and gets 12 spaces; "  --password-file FILE" has 22, so
    // its description starts on the next line.
    if (head.size() + 1 > kColumn)
      text += "\n" + std::string(kColumn, ' ');
    else
      text += std::string(kColumn - head.size(), ' ');
    // Each line break inside the help is followed by the same indent, which keeps the later lines
    // under the first.
    for (const char* c = option.help; *c != '\0'; ++c) {
      text += *c;
      if (*c == '\n') text += std::string(kColumn, ' ');
    }
    text += "\n";
  }
  return text;
}

// Lists the whole table, kListedOnly entries included, as there is no command to filter by. The
// man page build step puts the result in place of the template's "@OPTIONS@" line.
std::string ManPageOptions() {
  // roff: "-" as "\-" and a leading "." or "'" never at a line start.
  auto roff = [](const std::string& text) {
    std::string out;
    // Turning newlines into spaces joins each help text into one line, so only its first character
    // can stand at a line start. A new help text must therefore not begin with "." or "'", because
    // nothing here escapes those.
    for (char c : text) {
      if (c == '-') out += "\\-";
      else if (c == '\\') out += "\\e";
      else if (c == '\n') out += ' ';
      else out += c;
    }
    return out;
  };
  std::string text;
  for (const OptionSpec& option : kOptions) {
    // .TP takes the next line as the tag and the text after it as the indented body. The name, in
    // bold, and the value, in italics, must therefore stay on one line: for --pim the tag reads
    // "--pim N".
    text += ".TP\n\\fB" + roff(option.name) + "\\fR";
    if (option.value != nullptr) text += " \\fI" + roff(option.value) + "\\fR";
    text += "\n" + roff(option.help) + ".\n";
  }
  return text;
}
