// SPDX-License-Identifier: GPL-3.0-or-later
// Advisory whole-file locks that keep two programs from changing one container at once.
//
// The locks belong to the open file description (Linux OFD locks): they conflict between two
// opens of the same file even inside one process, stay while any descriptor duplicated from that
// open exists, and go away with its last close. Descriptors are close-on-exec, so a child
// program never inherits one.
#pragma once
#include <string>

enum class FileLockKind {
  kShared,     // readers; needs a descriptor open for reading
  kExclusive,  // one writer and nobody else; needs a descriptor open for writing
};

enum class FileLockResult {
  kLocked,       // the lock is held now
  kInUse,        // another open of the file holds a conflicting lock (nothing waited)
  kUnsupported,  // the file system keeps no locks (errno says why); nothing is held
  kFailed,       // any other refusal, errno set
};

// Takes (or converts to) `kind` on the whole file without waiting.
FileLockResult TryLockFile(int fd, FileLockKind kind);

// Waits until no other open of the file at `path` holds a lock that conflicts with the widest
// lock this process may take (exclusive when it may write the file, else shared), that is until
// the program holding the file has closed it; the lock taken is dropped at once. A link at
// `path` is not followed. false with errno when the file cannot be opened or locked.
bool WaitUntilFileUnlocked(const std::string& path);
