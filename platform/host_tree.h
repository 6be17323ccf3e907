// SPDX-License-Identifier: GPL-3.0-or-later
// Host folders as trees: private creation, removal, and the steps of a secure removal (renaming
// without replacing, overwriting a file's bytes on the device).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Creates `path` as a folder only its owner may enter (mode 0700). An existing entry is taken
// only when it is a real folder of this user (never a link someone else placed there), and is
// made private again if its mode was widened. false with errno (EEXIST for any other entry).
bool CreatePrivateFolder(const std::string& path);

// Opens the folder `name` inside the open folder `parent` (see OpenHostFolder), making it 0700
// when missing; a link or a file there (ENOTDIR), or a folder of another user (EPERM), is
// refused. The descriptor (close-on-exec), or -1 with errno.
int OpenPrivateFolderAt(int parent, const std::string& name);

// Removes the empty folder `path`. false with errno.
bool RemoveHostFolder(const std::string& path);

// The mount an entry is reached through: the device of its file system and the kernel's number
// of the mount (0 where the kernel does not give one). A bind mount of a folder of the same file
// system has the same device but another mount number.
struct HostMountId {
  uint64_t device = 0;
  uint64_t mount = 0;
  bool operator==(const HostMountId&) const = default;
};

// The mount of `path` itself (a link is not followed, an automount is not triggered). false with
// errno (ENOTCONN for a mount whose server has gone).
bool HostMountOf(const std::string& path, HostMountId* mount);

// How the tree walks below learn an entry's mount; tests put in one that reports another device.
using HostMountProbe = std::function<bool(const std::string& path, HostMountId* mount)>;

// One step of a walk below a folder on the mount `root`: whether the entry `path` lies on that
// mount and may be entered or removed. false for an entry that has vanished (silently), and for
// one on another mount or whose mount cannot be told, which is then appended to `foreign`.
bool WalkMayEnter(const std::string& path, const HostMountId& root, const HostMountProbe& probe,
                  std::vector<std::string>& foreign);

// The entries below the folder `path` that lie on another mount than `path` itself (mount points:
// another file system, or another mount of the same one) or whose mount cannot be told (a dead
// mount), in the order met; none of them is entered. Entries that vanish meanwhile are not listed;
// `path` itself is, alone, when its own mount cannot be told.
std::vector<std::string> ForeignMountsBelow(const std::string& path,
                                            const HostMountProbe& probe = HostMountOf);

// Removes `path` and, when it is a folder (not a link to one), everything below it, depth first;
// links are removed, never followed. An entry that ForeignMountsBelow would list is neither
// entered nor removed (so the folders above it stay too); those entries are returned. Whatever
// else cannot be removed stays, unreported.
std::vector<std::string> RemoveHostTree(const std::string& path,
                                        const HostMountProbe& probe = HostMountOf);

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
