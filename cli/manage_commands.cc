// SPDX-License-Identifier: GPL-3.0-or-later
// passwd, header-backup and header-restore: the container's headers, without its file system.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/password_input.h"
#include "cli/session.h"
#include "container/header_commands.h"
#include "container/text_conversion.h"
#include "platform/stop_request.h"

namespace {

// "vaultlens-cli: C: message" on standard error.
void PrintFailure(const std::string& path, const wxString& message) {
  PrintError("vaultlens-cli: " + EscapeControlCharacters(path) + ": " + Narrow(message));
}

// The open options of the command line, with a progress line for the trials.
bool TrialOptions(const CommandLine& line, ProgressLine* progress, OpenOptions* options) {
  std::string error;
  if (!OpenOptionsFromLine(line, options, error)) {
    UsageError(error);
    return false;
  }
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
    PrintError("vaultlens-cli: cannot read the new password: " + error);
    return false;
  }
  if (!line.newPasswordFile && ::isatty(STDIN_FILENO)) {
    SecureBuffer again;
    if (!ReadPassword(std::nullopt, "Repeat the new password: ", again, error)) {
      PrintError("vaultlens-cli: cannot read the new password: " + error);
      return false;
    }
    if (std::strcmp(reinterpret_cast<const char*>(password->data()),
                    reinterpret_cast<const char*>(again.data())) != 0) {
      PrintError(std::string("vaultlens-cli: the two new passwords differ; nothing was changed"));
      return false;
    }
  }
  const bool keyfiles = !line.noKeyfiles && (!line.newKeyfiles.empty() || !line.keyfiles.empty());
  if ((*password)[0] == 0 && !keyfiles &&
      !ConfirmEmptyPassword(STDIN_FILENO, line.allowEmptyPassword, error)) {
    PrintError("vaultlens-cli: cannot use the new password: " + error);
    return false;
  }
  return true;
}

}  // namespace

int RunChangePassword(const CommandLine& line) {
  if (line.operands.size() != 1) return UsageError("passwd takes a container");
  if (line.noKeyfiles && !line.newKeyfiles.empty())
    return UsageError("--no-keyfiles and --new-keyfile exclude each other");
  const std::string& path = line.operands[0];
  NewKeyOptions next;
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
    PrintError("vaultlens-cli: cannot read the password: " + error);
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
    if (!StopRequested()) PrintFailure(path, failure);
    return kExitFailed;
  }
  if (done.earlierKeyfileRule) {
    PrintError(std::string("vaultlens-cli: ") + EscapeControlCharacters(path) +
               ": the keyfiles are now combined with the password as TrueCrypt and VeraCrypt do");
  }
  return kExitOk;
}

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
    PrintError("vaultlens-cli: cannot read the password: " + error);
    return kExitFailed;
  }
  HeaderChange done;
  wxString failure;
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
