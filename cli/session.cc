// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/session.h"

#include <wx/intl.h>

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/command_table.h"
#include "cli/password_input.h"
#include "container/header_commands.h"
#include "container/hidden_protection.h"
#include "container/text_conversion.h"
#include "platform/stop_request.h"
#include "volume/header_kdf.h"

std::string Narrow(const wxString& text) {
  wxScopedCharBuffer utf8 = text.ToUTF8();
  return std::string(utf8.data(), utf8.length());
}

// Names in messages arrive escaped already; this catches any other text from the volume.
void PrintError(const std::string& message) {
  std::fprintf(stderr, "vaultlens-cli: %s\n", EscapeMessageText(message).c_str());
}

void PrintError(const wxString& message) { PrintError(Narrow(message)); }

void PrintPathError(const std::string& path, const wxString& message) {
  PrintError(EscapeControlCharacters(path) + ": " + Narrow(message));
}

void PrintContainerError(const Container& container, const wxString& message) {
  PrintPathError(container.path, message);
}

bool ParsePim(const std::optional<std::string>& text, int* pim, std::string& error) {
  *pim = 0;
  if (!text) return true;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text->c_str(), &end, 10);
  if (text->empty() || *end != '\0' || errno != 0 || value < 0 || value > kMaxPim) {
    error = "--pim takes a number from 0 to " + std::to_string(kMaxPim);
    return false;
  }
  *pim = static_cast<int>(value);
  return true;
}

bool OpenOptionsFromLine(const CommandLine& line, OpenOptions* options, std::string& error) {
  if (line.format) {
    VolumeFormat format;
    if (!ParseVolumeFormat(*line.format, &format)) {
      error = "--format takes tc-lrw, tc or vc";
      return false;
    }
    options->format = format;
  }
  if (line.prf) {
    if (FindHeaderKdf(line.prf->c_str()) == nullptr) {
      error = "--prf takes sha512, sha256, whirlpool, ripemd160, streebog, blake2s or argon2id";
      return false;
    }
    options->prf = *line.prf;
  }
  if (!ParsePim(line.pim, &options->pim, error)) return false;
  options->keyfiles = line.keyfiles;
  options->backupHeader = line.backupHeader;
  options->system = line.system;
  if (line.partition) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(line.partition->c_str(), &end, 10);
    if (line.partition->empty() || *end != '\0' || errno != 0 || value < 1 || value > 4096) {
      error = "--partition takes a partition number from 1 to 4096";
      return false;
    }
    options->partition = static_cast<int>(value);
  }
  if (options->backupHeader && options->system) {
    error = "--system and --backup-header cannot be combined: a system drive has no backup "
            "header";
    return false;
  }
  return true;
}

std::unique_ptr<Container> OpenForCommand(const CommandLine& line, const std::string& path,
                                          bool readOnlyServes) {
  SecureBuffer password;
  std::string error;
  if (!ReadPassword(line.passwordFile, "Password: ", password, error)) {
    PrintError("Cannot read the password: " + error);
    return nullptr;
  }
  SecureBuffer hiddenPassword;
  if (line.protectHiddenPasswordFile &&
      !ReadPassword(line.protectHiddenPasswordFile, "", hiddenPassword, error)) {
    PrintError("Cannot read the hidden volume's password: " + error);
    return nullptr;
  }
  const CommandSpec* command = FindCommand(line.command);
  const bool readsOnly = command != nullptr && command->use == ContainerUse::kReads;
  OpenOptions options;
  options.readOnly = line.readOnly || readsOnly;
  if (!OpenOptionsFromLine(line, &options, error)) {
    UsageError(error);
    return nullptr;
  }
  ProgressLine progress;
  options.progress = [&progress](int done, int total) {
    progress.SetTotal(total);
    progress.Show(done, "Trying the password...");
  };
  auto container = std::make_unique<Container>();
  if (!OpenContainerProtected(
          *container, path, reinterpret_cast<const char*>(password.data()), options,
          line.protectHiddenPasswordFile ? reinterpret_cast<const char*>(hiddenPassword.data())
                                         : nullptr)) {
    progress.Clear();
    // A stop is reported once, by the command's exit (cli/stop_signals.h).
    if (!StopRequested()) PrintPathError(path, container->errorText);
    if (container->skippedArgon2Seconds > 0)
      PrintPathError(path, "--prf argon2id tries it.");
    // A damaged first header whose backup still opens: say how to get in.
    if (!StopRequested() && container->errorText.StartsWith(HeaderNoMatchText()) &&
        EmbeddedBackupOpens(path, reinterpret_cast<const char*>(password.data()), options)) {
      PrintPathError(path, wxString(
          "The backup header at the end of the container opens with this password: the first "
          "one is damaged. --backup-header opens with the backup, and header-restore "
          "--from-embedded puts it back."));
    }
    return nullptr;
  }
  progress.Clear();
  if (!container->notice.empty()) PrintPathError(path, container->notice);
  if (!readsOnly && !readOnlyServes && !CheckWritable(*container)) {
    PrintPathError(path, container->errorText);
    return nullptr;
  }
  return container;
}

int CloseForCommand(std::unique_ptr<Container> container, int status) {
  if (!container) return status;
  if (FailedReads(*container) > 0) {
    PrintContainerError(*container,
        _("Parts of the container could not be read: what was shown or copied is "
          "incomplete."));
    status = kExitFailed;
  }
  if (!CloseContainer(*container)) {
    PrintContainerError(*container, "Cannot write the last changes to the container.");
    return kExitFailed;
  }
  return status;
}

TransferCallbacks PrintingCallbacks::Make() {
  TransferCallbacks callbacks;
  callbacks.start = [this](int total) {
    progress.SetTotal(total);
    started = std::chrono::steady_clock::now();
  };
  callbacks.step = [this](const TransferStep& next) { step = next; };
  callbacks.progress = [this](int count, const wxString& message) {
    std::string text = Narrow(message);
    if (step.totalBytes > 0) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      text += " (" + BytesAndRate(step.doneBytes, step.totalBytes, seconds) + ")";
    }
    progress.Show(count, text);
  };
  auto report = [this](const wxString& message) {
    progress.Clear();
    if (path.empty())
      PrintError(message);
    else
      PrintPathError(path, message);
    failed = true;
  };
  callbacks.error = report;
  callbacks.hostError = report;
  callbacks.noSpace = report;
  callbacks.notice = [this](const wxString& message) {
    progress.Clear();
    if (path.empty())
      PrintError(message);
    else
      PrintPathError(path, message);
  };
  return callbacks;
}
