// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-transfer access to a host file by descriptor, with 64-bit positions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum class FileAccess { kReadWrite, kReadOnly };

// Opens an existing file for reading and writing, or for reading only (close-on-exec, no
// O_DIRECT). Returns the descriptor, or -1 with errno set.
int OpenContainerFile(const std::string& path, FileAccess access = FileAccess::kReadWrite);

// Opens an existing file for reading only (close-on-exec). The descriptor, or -1 with errno.
int OpenFileForReading(const std::string& path);

// Creates a new file, open for reading and writing (a formatter reads back what it wrote) and
// readable by its owner alone (mode 0600); an existing name,
// a link among them, is never opened. The descriptor, or -1 with errno (EEXIST when it exists).
int CreateNewPrivateFile(const std::string& path);

// Creates a new file like CreateNewPrivateFile under the name `stem` followed by six characters
// that make it unique; `stem` becomes the whole name. The descriptor, or -1 with errno.
int CreateUniquePrivateFile(std::string& stem);

// Gives `from` the name `to`, replacing what is there in one step. false with errno.
bool RenameHostFile(const std::string& from, const std::string& to);
// Removes the name `path` (a file or a link, never a folder). false with errno.
bool RemoveHostFile(const std::string& path);

// Test seam: while `error` is not 0, every read-write OpenContainerFile fails with that errno
// (EACCES, EROFS) without reaching the system, as on a read-only medium; mode bits cannot show
// that to a process running as root. 0 restores the normal behaviour.
void RefuseReadWriteOpensForTesting(int error);
void CloseFile(int fd);

// Creates or truncates a host file for plaintext, write-only, readable by its owner alone: a new
// file gets mode 0600, and an existing regular file that allowed more is narrowed to 0600 before
// anything is written. Returns the descriptor, or -1 with errno set.
int CreatePrivateFile(const std::string& path);

// Read/write exactly `length` bytes at `position`; a short transfer counts as a failure
// (errno is EIO when the system reported none). Retries on EINTR.
bool ReadAt(int fd, uint64_t position, void* buffer, size_t length);
bool WriteAt(int fd, uint64_t position, const void* buffer, size_t length);

// Reads up to `length` bytes at `position`; returns how many arrived before the end of the file
// or an error (*error: the errno of a failed read, 0 at the end of the file). Retries on EINTR.
size_t ReadAtMost(int fd, uint64_t position, void* buffer, size_t length, int* error);

// Reads up to `length` bytes at the file's own position, as read(2). EINTR is retried unless a
// stop is requested (platform/stop_request.h) and `stopEndsRead`: then -1 with errno EINTR.
ssize_t ReadSome(int fd, void* buffer, size_t length, bool stopEndsRead = true);

// Writes all `length` bytes at the file's own position. A requested stop ends it before each
// write (a signal may cut a blocked write short and leave the rest): false with errno EINTR.
// Any other EINTR is retried; false with errno on failure (EIO when nothing was written).
bool WriteAll(int fd, const void* data, size_t length);

// Size of the open file (or block device) in bytes, or -1.
int64_t FileSize(int fd);

// Flushes the file's data to stable storage. false with errno on failure.
bool SyncFileData(int fd);

// The system's text for an error number.
std::string SystemErrorText(int error);
