// Host folders as trees: private creation, removal, and the steps of a secure removal (renaming
// without replacing, overwriting a file's bytes on the device).
#pragma once
#include <string>

// Creates `path` as a folder only its owner may enter (mode 0700). An existing entry is taken
// only when it is a real folder of this user (never a link someone else placed there), and is
// made private again if its mode was widened. false with errno (EEXIST for any other entry).
bool CreatePrivateFolder(const std::string& path);

// Removes the empty folder `path`. false with errno.
bool RemoveHostFolder(const std::string& path);

// Removes `path` and, when it is a folder (not a link to one), everything below it, depth first;
// links are removed, never followed. What cannot be removed stays; nothing is reported.
void RemoveHostTree(const std::string& path);

// rename() that never replaces an existing entry. false with errno (EEXIST when `to` exists).
bool RenameHostEntryNoReplace(const std::string& from, const std::string& to);

// Writes zeros over every byte of the regular file `path` (never through a link) and syncs them
// to the device. false with errno.
bool OverwriteHostFileWithZeros(const std::string& path);

// A folder only this user may enter, made once per process with mkdtemp under the system's
// temporary folder ($TMPDIR, else /tmp) as "vaultlens-XXXXXX", and removed when the process ends
// if it is empty by then. Empty when it cannot be made.
std::string ProcessPrivateFolder();

// The folder holding the running program ("/" at the root), or "." when it cannot be found.
std::string ProgramFolderPath();
