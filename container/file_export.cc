// SPDX-License-Identifier: GPL-3.0-or-later
// ExportFile, ExportFileToDescriptor and ReadFileForViewer: copies out of the container.
#include <errno.h>
#include <wx/filesys.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <cstring>
#include <utility>

#include "container/engine_error.h"
#include "container/export_target.h"
#include "container/file_transfer.h"
#include "container/stop_point.h"
#include "container/text_conversion.h"
#include "container/transfer_buffers.h"
#include "platform/host_file.h"
#include "platform/host_folder.h"
#include "platform/host_output.h"
#include "platform/host_pipe.h"
#include "platform/piece_worker.h"
#include "platform/secure_buffer.h"
#include "platform/unique_fd.h"

namespace {

// The error text of a copy out of the container that failed: the host write's (errno
// `writeError`) when `written` is false, else the read's.
wxString CopyFailureText(Container& container, bool written, int writeError, FsStatus readStatus,
                         const std::string& containerPath, const std::string& hostName) {
  if (!written) {
    return StopRequested()
               ? InterruptedText()
               : wxString::Format(_("Error writing file. %s, %s."),
                                  Widen(SystemErrorText(writeError)), ShownName(hostName));
  }
  // A copy that ends before the file's size (a broken chain, a failing device) is a failure too.
  if (readStatus.ok()) readStatus = FsStatus(EIO, "invalid cluster or directory entry");
  return wxString::Format(_("Unable to read file: %s, %s."), EngineErrorText(container, readStatus),
                          ShownName(containerPath));
}

// Copies the open container file to `fd` and closes it. true, or false with errorText set. Every
// host write is checked, and a copy that ends before the file's size (a broken chain, a failing
// device) is a failure too. With `parallel`, each piece is written to the host on a second thread
// while the next one is read from the container.
bool CopyOut(Container& container, std::unique_ptr<FsFile> file, const std::string& containerPath,
             int fd, const std::string& hostName, TransferBuffers& buffers, bool parallel) {
  uint64_t copied = 0;
  const uint64_t size = file->Size();
  FsStatus readStatus;
  bool written = true;
  int writeError = 0;
  {
    PieceWorker writer(parallel);
    // Without a second thread one buffer does.
    for (int k = 0;; k = parallel ? k ^ 1 : k) {
      uint8_t* piece = buffers.Piece(k);
      size_t n = 0;
      if (readStatus.ok()) readStatus = file->Read(copied, piece, kTransferBufferSize, &n);
      writer.Wait();
      if (!written || n == 0) break;
      // WriteAll looks for a stop request before every write, so no byte goes out after one:
      // the copy ends there and the caller removes the partial copy.
      writer.Start([fd, piece, n, &written, &writeError] {
        if (!WriteAll(fd, piece, n)) {
          writeError = errno;
          written = false;
        }
      });
      copied += n;
    }
  }
  static_cast<void>(file->Close());
  if (!written || copied != size) {
    container.errorText =
        CopyFailureText(container, written, writeError, readStatus, containerPath, hostName);
    return false;
  }
  return true;
}

// CopyOut for a descriptor that may be a pipe or a terminal, whose write a stop request must
// interrupt: the writes stay on this thread, where the signal arrives, and a second thread reads
// (and decrypts) the next piece while one is written. A pipe's buffer grows to a piece, so that
// its reader is woken once per piece.
bool StreamOut(Container& container, std::unique_ptr<FsFile> file, const std::string& containerPath,
               int fd, const std::string& hostName, TransferBuffers& buffers) {
  GrowPipeBuffer(fd, kTransferBufferSize);
  const uint64_t size = file->Size();
  const bool parallel = CopiesInParallel(size);
  FsStatus readStatus;
  size_t got[2] = {};
  uint64_t copied = 0;
  bool written = true;
  int writeError = 0;
  {
    PieceWorker reader(parallel);
    // Reads piece k at `at`; once a read failed, none follows (got[k] is then 0).
    auto read = [&](int k, uint64_t at) {
      uint8_t* piece = buffers.Piece(k);
      reader.Start([&file, &readStatus, &got, k, at, piece] {
        got[k] = 0;
        if (readStatus.ok()) readStatus = file->Read(at, piece, kTransferBufferSize, &got[k]);
      });
    };
    read(0, 0);
    for (int k = 0;; k = parallel ? k ^ 1 : k) {
      reader.Wait();
      const size_t n = got[k];
      if (n == 0) break;
      // Without a second thread one buffer does, so the next read waits for this write.
      if (parallel) read(k ^ 1, copied + n);
      // WriteAll looks for a stop request before every write, so no byte goes out after one.
      if (!WriteAll(fd, buffers.Piece(k), n)) {
        writeError = errno;
        written = false;
        break;
      }
      copied += n;
      if (!parallel) read(k, copied);
    }
  }
  static_cast<void>(file->Close());
  if (!written || copied != size) {
    container.errorText =
        CopyFailureText(container, written, writeError, readStatus, containerPath, hostName);
    return false;
  }
  return true;
}

wxString CreateFailure(int system, const std::string& hostPath) {
  return wxString::Format(_("Error creating file. %s, %s."), Widen(SystemErrorText(system)),
                          ShownName(hostPath));
}

}  // namespace

wxString OpenFailureText(Container& container, const FsStatus& status, const std::string& path) {
  return wxString::Format(_("Unable to open file: %s, %s."), EngineErrorText(container, status),
                          ShownName(path));
}

bool CheckExportTarget(Container& container, int folder, const std::string& name,
                       const std::string& shownPath, HostEntry* existing) {
  if (!InspectHostEntry(folder, name, existing)) {
    container.errorText = CreateFailure(errno, shownPath);
    return false;
  }
  if (existing->kind == HostEntry::kNone) return true;
  HostPathInfo self;
  if (container.file.valid() && InspectOpenFile(container.file.get(), &self) &&
      ((existing->device == self.device && existing->inode == self.inode) ||
       (existing->targetDevice == self.device && existing->targetInode == self.inode))) {
    container.errorText =
        wxString::Format(_("Cannot write over the container itself: %s."), ShownName(shownPath));
    return false;
  }
  if (existing->kind == HostEntry::kFolder) {
    container.errorText = CreateFailure(EISDIR, shownPath);
    return false;
  }
  if (existing->kind == HostEntry::kOther) {
    container.errorText = CreateFailure(EEXIST, shownPath);
    return false;
  }
  return true;
}

bool ExportOpenedFile(Container& container, std::unique_ptr<FsFile> file,
                      const std::string& containerPath, int folder, const std::string& name,
                      const std::string& shownPath, bool replace, TransferBuffers& buffers,
                      const FsTime& writeTime) {
  PendingHostFile pending;
  if (!pending.Create(folder)) {
    int system = errno;
    static_cast<void>(file->Close());
    container.errorText = CreateFailure(system, shownPath);
    return false;
  }
  // A regular file being written cannot be interrupted by a signal, so its writes may run on the
  // worker, whose signals are blocked.
  const bool parallel = CopiesInParallel(file->Size());
  if (!CopyOut(container, std::move(file), containerPath, pending.fd(), shownPath, buffers,
               parallel)) {
    return false;
  }
  if (writeTime.known && !pending.SetWriteTime(writeTime.seconds, writeTime.nanoseconds)) {
    container.errorText = CreateFailure(errno, shownPath);
    return false;
  }
  // A new name holds nothing that a crash could cost; a replaced file keeps its old bytes until
  // the new ones are on the disk.
  if (!pending.Commit(name, replace, replace)) {
    container.errorText = CreateFailure(errno, shownPath);
    return false;
  }
  return true;
}

bool ExportFile(Container& container, const std::string& containerPath, const std::string& hostPath,
                bool replace) {
  const EngineGuard hold(container.engineLock);
  if (!IsSafeHostName(LastPathComponent(containerPath))) {
    container.errorText =
        wxString::Format(_("Unsafe file name in the container: %s."), ShownName(containerPath));
    return false;
  }
  // The container file is opened first, so that a missing one leaves the host untouched.
  std::unique_ptr<FsFile> file;
  const FsStatus opened = container.fileSystem->Open(containerPath, kFsOpenRead, &file);
  if (!opened.ok()) {
    container.errorText = OpenFailureText(container, opened, containerPath);
    return false;
  }
  std::string folderPath, name;
  SplitHostPath(hostPath, &folderPath, &name);
  const UniqueFd folder(name.empty() ? -1 : OpenHostFolder(folderPath));
  if (!folder.valid()) {
    int system = name.empty() ? EISDIR : errno;
    static_cast<void>(file->Close());
    container.errorText = CreateFailure(system, hostPath);
    return false;
  }
  HostEntry existing;
  bool exported = CheckExportTarget(container, folder.get(), name, hostPath, &existing);
  if (exported && existing.kind != HostEntry::kNone && !replace) {
    container.errorText = CreateFailure(EEXIST, hostPath);
    exported = false;
  }
  if (exported) {
    TransferBuffers buffers;
    NodeInfo info;
    if (!container.fileSystem->Stat(containerPath, &info).ok()) info.writeTime = FsTime{};
    exported = ExportOpenedFile(container, std::move(file), containerPath, folder.get(), name,
                                hostPath, replace, buffers, info.writeTime);
  } else {
    static_cast<void>(file->Close());
  }
  return exported;
}

bool ExportFileToDescriptor(Container& container, const std::string& containerPath, int fd,
                            const std::string& shownName) {
  const EngineGuard hold(container.engineLock);
  std::unique_ptr<FsFile> file;
  const FsStatus opened = container.fileSystem->Open(containerPath, kFsOpenRead, &file);
  if (!opened.ok()) {
    container.errorText = OpenFailureText(container, opened, containerPath);
    return false;
  }
  TransferBuffers buffers;
  return StreamOut(container, std::move(file), containerPath, fd, shownName, buffers);
}

bool ReadFileForViewer(Container& container, const std::string& containerPath,
                       SecureBuffer* bytes) {
  const EngineGuard hold(container.engineLock);
  std::unique_ptr<FsFile> file;
  const FsStatus opened = container.fileSystem->Open(containerPath, kFsOpenRead, &file);
  if (!opened.ok()) {
    container.errorText = OpenFailureText(container, opened, containerPath);
    return false;
  }
  const uint64_t size = file->Size();
  if (size == 0) {
    static_cast<void>(file->Close());
    container.errorText = wxString::Format(_("File %s is empty."), Widen(containerPath));
    return false;
  }
  SecureBuffer buffer(static_cast<size_t>(size));
  size_t n = 0;
  static_cast<void>(file->Read(0, buffer.data(), buffer.size(), &n));
  if (n > 0) {
    SecureBuffer read(n);
    std::memcpy(read.data(), buffer.data(), read.size());
    *bytes = std::move(read);
  }
  static_cast<void>(file->Close());
  return true;
}
