// SPDX-License-Identifier: GPL-3.0-or-later
// passwd, header-backup and header-restore: the container's headers, without its file system.
#include <errno.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/password_input.h"
#include "cli/session.h"
#include "container/header_commands.h"
#include "container/new_container.h"
#include "container/volume_check.h"
#include "container/text_conversion.h"
#include "platform/host_file.h"
#include "platform/stop_request.h"
#include "volume/header_kdf.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_volume.h"

#include <chrono>

namespace {

// "vaultlens-cli: C: message" on standard error.
void PrintFailure(const std::string& path, const wxString& message) {
  PrintPathError(path, message);
}

// The open options of the command line, with a progress line for the trials.
bool TrialOptions(const CommandLine& line, ProgressLine* progress, OpenOptions* options) {
  std::string error;
  if (!OpenOptionsFromLine(line, options, error)) {
    // The status UsageError returns is dropped, as both callers return kExitUsage themselves on
    // false.
    UsageError(error);
    return false;
  }
  // The lambda keeps only the pointer, so the ProgressLine must outlive every use of
  // options->progress. Both callers declare it before the OpenOptions, in the same function.
  options->progress = [progress](int done, int total) {
    progress->SetTotal(total);
    progress->Show(done, "Trying the password...");
  };
  return true;
}

// The new password: from --new-password-file, else typed twice on the terminal, else the next
// line of standard input.
bool ReadNewPassword(const CommandLine& line, SecureBuffer* password) {
  std::string error;
  if (!ReadPassword(line.newPasswordFile, "New password: ", *password, error)) {
    PrintError("cannot read the new password: " + error);
    return false;
  }
  // Only typed input is asked for twice, to catch a typing slip. On piped input a second read
  // would take, or wait for, one more line.
  if (!line.newPasswordFile && ::isatty(STDIN_FILENO)) {
    SecureBuffer again;
    if (!ReadPassword(std::nullopt, "Repeat the new password: ", again, error)) {
      PrintError("cannot read the new password: " + error);
      return false;
    }
    if (std::strcmp(reinterpret_cast<const char*>(password->data()),
                    reinterpret_cast<const char*>(again.data())) != 0) {
      PrintError(std::string("the two new passwords differ; nothing was changed"));
      return false;
    }
  }
  // Whether the new key will have keyfiles. Without --new-keyfile the old ones stay in use, so
  // --keyfile alone makes this true; --no-keyfiles makes it false whatever else is given.
  const bool keyfiles = !line.noKeyfiles && (!line.newKeyfiles.empty() || !line.keyfiles.empty());
  // An empty password is questioned only when no keyfile adds to the key. ConfirmEmptyPassword
  // stands last so that it is not called when the first two tests settle the matter.
  if ((*password)[0] == 0 && !keyfiles &&
      !ConfirmEmptyPassword(STDIN_FILENO, line.allowEmptyPassword, error)) {
    PrintError("cannot use the new password: " + error);
    return false;
  }
  return true;
}

}  // namespace

// Checks the options, reads the current password, then the new one, and only then calls
// ChangeContainerPassword, so a wrong option or two differing passwords end the command before
// that call. When both passwords come from standard input, the current one is the first line and
// the new one the second.
int RunChangePassword(const CommandLine& line) {
  if (line.operands.size() != 1) return UsageError("passwd takes a container");
  if (line.noKeyfiles && !line.newKeyfiles.empty())
    return UsageError("--no-keyfiles and --new-keyfile exclude each other");
  const std::string& path = line.operands[0];
  NewKeyOptions next;
  // An empty list and an unset field differ: the empty list drops the keyfiles, an unset field
  // keeps the old ones.
  if (line.noKeyfiles) next.keyfiles = std::vector<std::string>{};
  if (!line.newKeyfiles.empty()) next.keyfiles = line.newKeyfiles;
  if (line.newPim) next.pim = std::atoi(line.newPim->c_str());  // checked by the parser
  if (line.newPrf) next.prf = *line.newPrf;
  ProgressLine progress;
  OpenOptions options;
  if (!TrialOptions(line, &progress, &options)) return kExitUsage;
  SecureBuffer password, newPassword;
  std::string error;
  if (!ReadPassword(line.passwordFile, "Current password: ", password, error)) {
    PrintError("cannot read the password: " + error);
    return kExitFailed;
  }
  if (!ReadNewPassword(line, &newPassword)) return kExitFailed;
  HeaderChange done;
  wxString failure;
  const bool changed = ChangeContainerPassword(
      path, reinterpret_cast<const char*>(password.data()), options,
      reinterpret_cast<const char*>(newPassword.data()), next, &done, &failure);
  progress.Clear();
  if (!changed) {
    // A stop the user asked for needs no failure message; the status still passes through
    // StopExitStatus in main.
    if (!StopRequested()) PrintFailure(path, failure);
    return kExitFailed;
  }
  if (done.earlierKeyfileRule) {
    PrintPathError(path,
                   "the keyfiles are now combined with the password as TrueCrypt and VeraCrypt do");
  }
  return kExitOk;
}

// BackUpContainerHeaders gets two paths and no password, so this command asks for none and sets up
// no trials.
int RunHeaderBackup(const CommandLine& line) {
  if (line.operands.size() != 2) return UsageError("header-backup takes a container and a file");
  wxString failure;
  if (!BackUpContainerHeaders(line.operands[0], line.operands[1], &failure)) {
    PrintFailure(line.operands[0], failure);
    return kExitFailed;
  }
  return kExitOk;
}

int RunHeaderRestore(const CommandLine& line) {
  // One operand is right with --from-embedded, two without it. The later use of operands[1] relies
  // on this test.
  if (line.fromEmbedded ? line.operands.size() != 1 : line.operands.size() != 2)
    return UsageError("header-restore takes a container and a backup file, or --from-embedded "
                      "and a container");
  if (line.fromEmbedded && line.backupHeader)
    return UsageError("--from-embedded reads the backup headers already");
  const std::string& path = line.operands[0];
  ProgressLine progress;
  OpenOptions options;
  if (!TrialOptions(line, &progress, &options)) return kExitUsage;
  SecureBuffer password;
  std::string error;
  if (!ReadPassword(line.passwordFile, "Password: ", password, error)) {
    PrintError("cannot read the password: " + error);
    return kExitFailed;
  }
  HeaderChange done;
  wxString failure;
  // Null stands for the backup headers inside the container itself. Otherwise the pointer leads
  // into line.operands, which outlives the call.
  const std::string* backup = line.fromEmbedded ? nullptr : &line.operands[1];
  const bool restored = RestoreContainerHeaders(
      path, backup, reinterpret_cast<const char*>(password.data()), options, &done, &failure);
  progress.Clear();
  if (!restored) {
    if (!StopRequested()) PrintFailure(path, failure);
    return kExitFailed;
  }
  return kExitOk;
}

namespace {

// "N", "NK", "NM", "NG" (powers of 1024) as bytes; false for anything else.
bool ParseSize(const std::string& text, uint64_t* bytes) {
  // "10M" gives number 10, suffix "M" and unit 1048576, so 10485760 bytes. On failure *bytes is
  // left as it was.
  char* end = nullptr;
  // strtoull reports an overflow through errno but never clears it, so an old value would look
  // like a failure.
  errno = 0;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  // strtoull alone would skip leading blanks and accept a sign, turning "-1" into the largest
  // number. Asking for a digit in front refuses both.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || errno != 0) return false;
  uint64_t unit = 1;
  const std::string suffix = end;
  if (suffix == "K") unit = uint64_t{1} << 10;
  else if (suffix == "M") unit = uint64_t{1} << 20;
  else if (suffix == "G") unit = uint64_t{1} << 30;
  else if (!suffix.empty()) return false;
  // Dividing keeps the test itself from overflowing. For "17179869184G" the limit is 17179869183,
  // so it is refused; the product would be 2^64 and wrap to 0.
  if (number > UINT64_MAX / unit) return false;
  *bytes = number * unit;
  return true;
}

}  // namespace

// Settles the options before any password is read. The option table has no check for --chain,
// --hash, --size, --fs and --hidden-size, so their values are tested here; what --chain and --hash
// may be depends on the format, which is therefore parsed first.
int RunCreate(const CommandLine& line) {
  if (line.operands.size() != 1) return UsageError("create takes a container");
  CreateOptions options;
  if (line.format && !ParseVolumeFormat(*line.format, &options.format))
    return UsageError("--format takes tc-lrw, tc or vc");
  if (!line.size || !ParseSize(*line.size, &options.size))
    return UsageError("create needs --size N, in bytes or with K, M or G");
  if (line.fileSystem && !ParseNewFileSystem(*line.fileSystem, &options.fileSystem))
    return UsageError("--fs takes fat, exfat, ntfs or ext4");
  // tc-lrw takes its chain as a number and has three hashes of its own; the other formats take a
  // chain's name and a PRF.
  const bool lrw = options.format == VolumeFormat::kTrueCryptLrw;
  if (lrw) {
    options.hash = line.hash.value_or("rmd160");
    if (options.hash != "rmd160" && options.hash != "sha1" && options.hash != "whirlpool")
      return UsageError("--hash takes rmd160, sha1 or whirlpool");
    char* end = nullptr;
    const long chain = line.chain ? std::strtol(line.chain->c_str(), &end, 10) : 0;
    // An empty value needs its own test, as strtol leaves end at the terminator and "" would pass
    // for 0. "3x" fails at the x, "11" at the range. Without --chain, end is null and is not read.
    if (line.chain && (line.chain->empty() || *end != '\0' || chain < 0 || chain > 10))
      return UsageError("--chain takes a number from 0 to 10");
    options.chainId = static_cast<int>(chain);
  } else {
    options.chainId = FindXtsChain(line.chain ? line.chain->c_str() : "AES");
    if (!FormatOffersChain(options.format, options.chainId))
      return UsageError("--chain takes a cipher chain the format offers, e.g. AES-Twofish");
    options.hash = line.hash.value_or("sha512");
    const HeaderKdfInfo* prf = FindHeaderKdf(options.hash.c_str());
    // An unknown name gives null, and a known PRF may still not belong to the chosen format; both
    // get the same message.
    if (prf == nullptr || !FormatOffersKdf(options.format, prf->kdf))
      return UsageError("--hash takes a PRF the format offers, e.g. sha512");
  }
  if (line.pim) options.pim = std::atoi(line.pim->c_str());  // checked by the parser
  // PIM 0 means the default cost, so "--pim 0" passes with any format.
  if (options.pim != 0 && options.format != VolumeFormat::kVeraCrypt)
    return UsageError("--pim is for --format vc only");
  if (line.hiddenSize.has_value() != line.hiddenPasswordFile.has_value())
    return UsageError("--hidden-size and --hidden-password-file go together");
  if (line.hiddenSize && !ParseSize(*line.hiddenSize, &options.hiddenSize))
    return UsageError("--hidden-size takes N, in bytes or with K, M or G");
  options.keyfiles = line.keyfiles;
  const std::string& path = line.operands[0];
  SecureBuffer password, hiddenPassword;
  std::string error;
  if (!ReadPassword(line.passwordFile, "Password for the new container: ", password, error)) {
    PrintError("cannot read the password: " + error);
    return kExitFailed;
  }
  // The limit depends on the format and counts bytes, not characters: in UTF-8 an accented letter
  // takes two or more.
  const size_t longest = MaxPasswordBytes(options.format);
  if (std::strlen(reinterpret_cast<const char*>(password.data())) > longest) {
    PrintError("the password is longer than the format's own programs take (" +
               std::to_string(longest) + " bytes)");
    return kExitFailed;
  }
  if (password[0] == 0 && line.keyfiles.empty() &&
      !ConfirmEmptyPassword(STDIN_FILENO, line.allowEmptyPassword, error)) {
    PrintError("cannot use the password: " + error);
    return kExitFailed;
  }
  if (line.hiddenPasswordFile) {
    if (!ReadPassword(line.hiddenPasswordFile, "", hiddenPassword, error)) {
      PrintError("cannot read the hidden volume's password: " + error);
      return kExitFailed;
    }
    if (std::strlen(reinterpret_cast<const char*>(hiddenPassword.data())) > longest) {
      PrintError("the hidden volume's password is longer than the format's own "
                 "programs take (" + std::to_string(longest) + " bytes)");
      return kExitFailed;
    }
    options.hiddenPassword = reinterpret_cast<const char*>(hiddenPassword.data());
  }
  // Progress in MiB with the rate since the start.
  ProgressLine progress;
  const auto start = std::chrono::steady_clock::now();
  options.progress = [&](uint64_t done, uint64_t total) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mib = static_cast<double>(done) / 1048576.0;
    char text[128];
    std::snprintf(text, sizeof text, "Writing random data: %.0f of %.0f MiB, %.0f MiB/s", mib,
                  static_cast<double>(total) / 1048576.0, seconds > 0 ? mib / seconds : 0.0);
    // The progress line counts in int. Whole MiB fit until 2 PiB, while bytes would overflow from
    // 2 GiB on; 104857600 bytes become 100.
    progress.SetTotal(static_cast<int>(total >> 20));
    progress.Show(static_cast<int>(done >> 20), text);
  };
  wxString failure;
  const bool made =
      CreateContainer(path, reinterpret_cast<const char*>(password.data()), options, &failure);
  progress.Clear();
  if (!made) {
    if (!StopRequested()) PrintFailure(path, failure);
    return kExitFailed;
  }
  return kExitOk;
}

// Returns kExitOk only for a volume without problems, either found so or left so by the repair.
// Once the container is open, each way out goes through CloseForCommand, which takes over the
// pointer, so errorText must be printed before that call.
int RunCheck(const CommandLine& line) {
  if (line.operands.size() != 1) return UsageError("check takes a container");
  const std::string& path = line.operands[0];
  // Without --repair nothing is written: the container is opened for reading only.
  CommandLine opening = line;
  if (!line.repair) opening.readOnly = true;
  if (line.repair && !line.yes && !::isatty(STDIN_FILENO))
    return UsageError("check --repair asks first; without a terminal it needs --yes");
  auto container = OpenForCommand(opening, path, /*readOnlyServes=*/!line.repair);
  if (!container) return kExitFailed;
  VolumeCheck check;
  if (!CheckVolume(*container, &check)) {
    PrintFailure(path, container->errorText);
    return CloseForCommand(std::move(container), kExitFailed);
  }
  for (const std::string& problem : check.problems)
    std::printf("%s\n", EscapeControlCharacters(problem).c_str());
  if (check.problems.empty()) {
    std::printf("clean: %u files, %u folders\n", check.files, check.folders);
    return CloseForCommand(std::move(container), kExitOk);
  }
  if (!line.repair) return CloseForCommand(std::move(container), kExitFailed);
  if (!check.repairable) {
    PrintPathError(path, "nothing here is what an interruption leaves; left as it is");
    return CloseForCommand(std::move(container), kExitFailed);
  }
  if (!line.yes) {
    // The problems may still sit in stdout's buffer while the question goes to stderr; flushing
    // puts the list first.
    std::fflush(stdout);
    std::fprintf(stderr, "Free %u lost clusters? [y/N] ", check.lostClusters);
    std::fflush(stderr);
    std::string answer;
    // Reading one byte at a time leaves whatever follows the newline unread. End of input or a
    // read error also ends the loop, and an empty answer counts as no, as does "Y".
    for (char c; ReadSome(STDIN_FILENO, &c, 1, false) == 1 && c != '\n';) answer += c;
    if (answer != "y" && answer != "yes") return CloseForCommand(std::move(container), kExitFailed);
  }
  uint32_t freed = 0;
  // RepairVolume gets check by pointer; the problems printed and tested below are the ones it
  // leaves there. freed starts at 0, so the count can be printed even when the repair fails.
  const bool repaired = RepairVolume(*container, &check, &freed);
  std::printf("freed %u lost clusters\n", freed);
  if (!repaired) PrintFailure(path, container->errorText);
  for (const std::string& problem : check.problems)
    std::printf("%s\n", EscapeControlCharacters(problem).c_str());
  return CloseForCommand(std::move(container),
                         repaired && check.problems.empty() ? kExitOk : kExitFailed);
}
