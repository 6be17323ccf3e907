// SPDX-License-Identifier: GPL-3.0-or-later
// The container's headers as a whole: a new password, PIM, keyfiles or PRF; backups of the
// headers in a file of their own, and putting them back. None of these opens the file system;
// each holds the container file under an exclusive lock while it works, so no other program has
// it open meanwhile. Functions that can fail return false with the message in *error.
#pragma once
#include <wx/string.h>

#include <optional>
#include <string>
#include <vector>

#include "container/container.h"
#include "volume/volume_format.h"

// The new header key beside the new password. Unset fields keep what the old key had.
struct NewKeyOptions {
  std::optional<std::vector<std::string>> keyfiles;  // empty: no keyfiles any more
  std::optional<int> pim;
  // The PRF of the new header ("sha512", ... as volume/header_kdf.h names them), or for the LRW
  // generation its hash ("rmd160", "sha1", "whirlpool"); empty: the old one.
  std::string prf;
};

// What a header command changed.
struct HeaderChange {
  VolumeFormat format = VolumeFormat::kTrueCrypt;
  bool hidden = false;              // the hidden volume's headers
  int headersWritten = 0;
  bool earlierKeyfileRule = false;  // the old key was made by this program's earlier rule
};

// Gives the volume that `oldPassword` (with the keyfiles, PIM, format, PRF and backup-header
// choice of `options`) opens the new password `newPassword` and the key options of `next`,
// keeping its master keys (volume/header_rekey.h says in which order the headers are written).
// The new key always combines keyfiles by the standard rule, so a container made by the earlier
// rule of this program opens by the standard one afterwards. false with *error set when nothing
// opens, a keyfile cannot be read, the format does not take the new choices, or a write failed.
[[nodiscard]] bool ChangeContainerPassword(const std::string& path, const char* oldPassword,
                                           const OpenOptions& options, const char* newPassword,
                                           const NewKeyOptions& next, HeaderChange* done,
                                           wxString* error);

// Writes the header places of the container at `path` into the new file `backupPath` (mode
// 0600; an existing file is never replaced), encrypted as they are (volume/header_backup.h).
[[nodiscard]] bool BackUpContainerHeaders(const std::string& path, const std::string& backupPath,
                                          wxString* error);

// Puts the headers back into the container at `path` from the backup file `backupPath`, or with
// `backupPath` null from the backup headers at the container's end, once `password` (with
// `options`) opens one of them in the container's layout.
[[nodiscard]] bool RestoreContainerHeaders(const std::string& path, const std::string* backupPath,
                                           const char* password, const OpenOptions& options,
                                           HeaderChange* done, wxString* error);

// The message of a command whose password opens no header; the open says the same.
wxString HeaderNoMatchText();

// Whether the backup header at the end of the container opens with `password` and `options`
// (asked after the primary headers did not): its primary header is then damaged, and
// --backup-header or a restore from the embedded backup helps.
bool EmbeddedBackupOpens(const std::string& path, const char* password,
                         const OpenOptions& options);
