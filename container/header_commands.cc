// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/header_commands.h"

#include <errno.h>
#include <wx/intl.h>

#include <cstring>
#include <functional>
#include <span>

#include "container/text_conversion.h"
#include "platform/file_lock.h"
#include "platform/host_folder.h"
#include "platform/host_file.h"
#include "platform/secure_buffer.h"
#include "platform/unique_fd.h"
#include "volume/header_backup.h"
#include "volume/header_kdf.h"
#include "volume/header_rekey.h"
#include "volume/keyfile_pool.h"

namespace {

// The container file, open and locked as a header command needs it.
struct LockedFile {
  UniqueFd fd;
  uint64_t size = 0;
};

bool OpenLocked(const std::string& path, bool forWriting, LockedFile* file, wxString* error) {
  file->fd.reset(
      OpenContainerFile(path, forWriting ? FileAccess::kReadWrite : FileAccess::kReadOnly));
  if (!file->fd.valid()) {
    *error = wxString::Format(_("Cannot open %s: %s."), ShownName(path),
                              Widen(SystemErrorText(errno)));
    return false;
  }
  const FileLockResult lock = TryLockFile(
      file->fd.get(), forWriting ? FileLockKind::kExclusive : FileLockKind::kShared);
  if (lock == FileLockResult::kInUse) {
    *error = wxString::Format(_("The container is in use by another program: %s."),
                              ShownName(path));
    return false;
  }
  if (lock == FileLockResult::kFailed) {
    *error = wxString::Format(_("Cannot open %s: %s."), ShownName(path),
                              Widen(SystemErrorText(errno)));
    return false;
  }
  const int64_t size = FileSize(file->fd.get());
  if (size < 0) {
    *error = wxString::Format(_("Cannot open %s: %s."), ShownName(path),
                              Widen(SystemErrorText(errno)));
    return false;
  }
  file->size = static_cast<uint64_t>(size);
  return true;
}

// The header trials `options` ask for, as the open makes them.
bool TrialsFor(const OpenOptions& options, RekeyTrials* trials, wxString* error) {
  const HeaderKdfInfo* prf = nullptr;
  if (!options.prf.empty()) {
    prf = FindHeaderKdf(options.prf.c_str());
    if (prf == nullptr) {
      *error = wxString::Format(_("Unknown PRF: %s."), Widen(options.prf));
      return false;
    }
  }
  trials->lrw = !options.backupHeader && (options.format
                                              ? *options.format == VolumeFormat::kTrueCryptLrw
                                              : options.prf.empty());
  trials->xts.trueCrypt = !options.format || *options.format == VolumeFormat::kTrueCrypt;
  trials->xts.veraCrypt = !options.format || *options.format == VolumeFormat::kVeraCrypt;
  trials->xts.kdf = prf;
  trials->xts.pim = options.pim;
  trials->xts.backup = options.backupHeader;
  trials->xts.progress = options.progress;
  trials->xts.allowSlowArgon2 = options.allowSlowArgon2;
  return true;
}

std::span<const uint8_t> Bytes(const SecureBuffer& buffer) { return {buffer.data(), buffer.size()}; }

// Runs `step` with the password combined by the standard keyfile rule and then, when keyfiles
// and a password could give another key by it and nothing opened, by the earlier rule.
RekeyResult WithEachRule(const char* password, const OpenOptions& options, bool* earlier,
                         wxString* error,
                         const std::function<RekeyResult(std::span<const uint8_t>)>& step) {
  if (password == nullptr) password = "";
  const bool rulesDiffer = !options.keyfiles.empty() && password[0] != '\0';
  for (KeyfileRule rule : {KeyfileRule::kStandard, KeyfileRule::kEarlierXor}) {
    if (rule == KeyfileRule::kEarlierXor && !rulesDiffer) break;
    SecureBuffer combined;
    if (!CombinePassword(password, options, &combined, error, rule)) return RekeyResult::kFailed;
    const RekeyResult result = step(Bytes(combined));
    if (result != RekeyResult::kNoMatch) {
      *earlier = rule == KeyfileRule::kEarlierXor;
      return result;
    }
  }
  return RekeyResult::kNoMatch;
}

bool Finish(RekeyResult result, const RekeyReport& report, bool earlier,
            const std::string& failure, HeaderChange* done, wxString* error) {
  switch (result) {
    case RekeyResult::kDone:
      done->format = report.format;
      done->hidden = report.hidden;
      done->headersWritten = report.headersWritten;
      done->earlierKeyfileRule = earlier;
      return true;
    case RekeyResult::kNoMatch:
      *error = HeaderNoMatchText();
      return false;
    case RekeyResult::kStopped:
      *error = _("Interrupted.");
      return false;
    case RekeyResult::kFailed:
      if (error->empty()) *error = Widen(failure);
      return false;
  }
  return false;
}

}  // namespace

bool ChangeContainerPassword(const std::string& path, const char* oldPassword,
                             const OpenOptions& options, const char* newPassword,
                             const NewKeyOptions& next, HeaderChange* done, wxString* error) {
  error->clear();
  RekeyTrials trials;
  LockedFile file;
  if (!TrialsFor(options, &trials, error) || !OpenLocked(path, true, &file, error)) return false;
  OpenOptions newOptions;
  newOptions.keyfiles = next.keyfiles.value_or(options.keyfiles);
  SecureBuffer newKey;
  if (!CombinePassword(newPassword, newOptions, &newKey, error)) return false;
  NewHeaderKey key;
  key.password = Bytes(newKey);
  key.pim = next.pim.value_or(options.pim);
  key.prf = next.prf;
  RekeyReport report;
  std::string failure;
  bool earlier = false;
  const RekeyResult result =
      WithEachRule(oldPassword, options, &earlier, error, [&](std::span<const uint8_t> old) {
        return RekeyVolumeHeaders(file.fd.get(), file.size, old, trials, key,
                                  FileHeaderWrite(file.fd.get()), &report, &failure);
      });
  return Finish(result, report, earlier, failure, done, error);
}

bool BackUpContainerHeaders(const std::string& path, const std::string& backupPath,
                            wxString* error) {
  error->clear();
  LockedFile file;
  if (!OpenLocked(path, false, &file, error)) return false;
  std::vector<uint8_t> backup(kHeaderBackupBytes);
  std::string failure;
  if (!ReadHeaderBackup(file.fd.get(), file.size, backup.data(), &failure)) {
    *error = wxString::Format(_("Cannot back up the headers of %s: %s"), ShownName(path),
                              Widen(failure));
    return false;
  }
  UniqueFd out(CreateNewPrivateFile(backupPath));
  if (!out.valid()) {
    *error = wxString::Format(_("Cannot create %s: %s."), ShownName(backupPath),
                              Widen(SystemErrorText(errno)));
    return false;
  }
  if (!WriteAt(out.get(), 0, backup.data(), backup.size()) || !SyncFileData(out.get())) {
    *error = wxString::Format(_("Cannot write %s: %s."), ShownName(backupPath),
                              Widen(SystemErrorText(errno)));
    out.reset();
    RemoveHostFile(backupPath);
    return false;
  }
  return true;
}

bool RestoreContainerHeaders(const std::string& path, const std::string* backupPath,
                             const char* password, const OpenOptions& options,
                             HeaderChange* done, wxString* error) {
  error->clear();
  RekeyTrials trials;
  if (!TrialsFor(options, &trials, error)) return false;
  std::vector<uint8_t> backup;
  if (backupPath != nullptr) {
    UniqueFd in(OpenFileForReading(*backupPath));
    HostPathInfo info;
    if (!in.valid() || !InspectOpenFile(in.get(), &info)) {
      *error = wxString::Format(_("Cannot read %s: %s."), ShownName(*backupPath),
                                Widen(SystemErrorText(errno)));
      return false;
    }
    if (info.folder || info.size != kHeaderBackupBytes) {
      *error = wxString::Format(_("%s is not a header backup (one is %llu bytes long)."),
                                ShownName(*backupPath),
                                static_cast<unsigned long long>(kHeaderBackupBytes));
      return false;
    }
    backup.resize(kHeaderBackupBytes);
    if (!ReadAt(in.get(), 0, backup.data(), backup.size())) {
      *error = wxString::Format(_("Cannot read %s: %s."), ShownName(*backupPath),
                                Widen(SystemErrorText(errno)));
      return false;
    }
  }
  LockedFile file;
  if (!OpenLocked(path, true, &file, error)) return false;
  // The embedded backups are what the trials look at; the primary ones are what they replace.
  trials.xts.backup = backupPath == nullptr;
  RekeyReport report;
  std::string failure;
  bool earlier = false;
  const RekeyResult result =
      WithEachRule(password, options, &earlier, error, [&](std::span<const uint8_t> key) {
        return RestoreVolumeHeaders(
            file.fd.get(), file.size,
            backupPath != nullptr ? HeaderSource::kBackupFile : HeaderSource::kEmbedded, backup,
            key, trials, FileHeaderWrite(file.fd.get()), &report, &failure);
      });
  return Finish(result, report, earlier, failure, done, error);
}

wxString HeaderNoMatchText() {
  return _("Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are "
           "incorrect.");
}

bool EmbeddedBackupOpens(const std::string& path, const char* password,
                         const OpenOptions& options) {
  if (options.backupHeader || options.system) return false;
  if (options.format && *options.format == VolumeFormat::kTrueCryptLrw) return false;
  RekeyTrials trials;
  LockedFile file;
  wxString error;
  if (!TrialsFor(options, &trials, &error) || !OpenLocked(path, false, &file, &error)) return false;
  if (file.size < 2 * kXtsBackupAreaBytes) return false;
  trials.xts.backup = true;
  bool earlier = false;
  const RekeyResult result =
      WithEachRule(password, options, &earlier, &error, [&](std::span<const uint8_t> key) {
        std::unique_ptr<XtsVolumeKeys> keys;
        std::string failure;
        switch (TryXtsHeaders(file.fd.get(), file.size, key.data(), key.size(), trials.xts,
                              &keys, &failure)) {
          case XtsTrialResult::kOpened:
            return RekeyResult::kDone;
          case XtsTrialResult::kNoMatch:
            return RekeyResult::kNoMatch;
          default:
            return RekeyResult::kFailed;
        }
      });
  return result == RekeyResult::kDone;
}
