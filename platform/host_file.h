// Whole-transfer access to a host file by descriptor, with 64-bit positions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum class FileAccess { kReadWrite, kReadOnly };

// Opens an existing file for reading and writing, or for reading only (close-on-exec, no
// O_DIRECT). Returns the descriptor, or -1 with errno set.
int OpenContainerFile(const std::string& path, FileAccess access = FileAccess::kReadWrite);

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

// Size of the open file in bytes, or -1.
int64_t FileSize(int fd);

// Flushes the file's data to stable storage. false with errno on failure.
bool SyncFileData(int fd);

// The system's text for an error number.
std::string SystemErrorText(int error);
