// SPDX-License-Identifier: GPL-3.0-or-later
// Host files and folders that exports create. Names are resolved inside an open folder, a link
// found at a name is never followed, and a file reaches its name only once it is complete.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

// What a name inside an open folder is, without following a link.
struct HostEntry {
  enum Kind { kNone, kFile, kFolder, kLink, kOther } kind = kNone;
  uint64_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;
  // The identity of what a link leads to (the entry's own identity when it is no link, and
  // 0/0 when the link leads nowhere).
  dev_t targetDevice = 0;
  ino_t targetInode = 0;
  int64_t modifiedSeconds = 0;  // the entry's last-write time since the epoch
  uint32_t modifiedNanoseconds = 0;
};

// Splits a host file path at its last "/": the folder ("." when there is none, "/" for a name
// in the root) and the name after it (empty when the path ends in "/").
void SplitHostPath(const std::string& path, std::string* folder, std::string* name);

// Opens a folder the caller chose as the target of an export (links on that path are followed:
// the caller named them). The descriptor, or -1 with errno set.
int OpenHostFolder(const std::string& path);

// Opens the folder `name` inside `parent`, making it (mode 0700) when it is missing. A link or a
// file of that name is not followed or replaced (errno ENOTDIR). -1 with errno on failure.
int OpenHostSubfolder(int parent, const std::string& name);

// Looks at `name` inside `folder`. false with errno when it cannot be examined (a missing name
// is no failure: kind kNone).
bool InspectHostEntry(int folder, const std::string& name, HostEntry* entry);

// A new host file written under a temporary name in its target folder (mode 0600, created
// exclusively, never through a link) and moved to its name by Commit. Destroying an uncommitted
// file removes it, so a failed export leaves the folder as it was.
class PendingHostFile {
 public:
  PendingHostFile() = default;
  ~PendingHostFile() { Abort(); }
  PendingHostFile(const PendingHostFile&) = delete;
  PendingHostFile& operator=(const PendingHostFile&) = delete;

  // Creates the temporary file in `folder` (a descriptor the caller keeps open until Commit or
  // Abort). false with errno.
  bool Create(int folder);
  int fd() const { return fd_; }
  // Gives the file the last-write time `seconds` and `nanoseconds` since the epoch (its access
  // time stays). false with errno.
  bool SetWriteTime(int64_t seconds, uint32_t nanoseconds);
  // Closes the file and gives it the name `name`. With `replace` an existing entry of that name
  // is replaced in one step (never written into), and the data is synced first so that a crash
  // cannot leave the name without either version; without it an existing name is kept and the
  // commit fails with EEXIST. false with errno (the temporary file is then removed).
  bool Commit(const std::string& name, bool replace, bool sync);
  // Closes and removes the temporary file, if any.
  void Abort();

 private:
  int folder_ = -1;
  int fd_ = -1;
  std::string temporaryName_;
};
