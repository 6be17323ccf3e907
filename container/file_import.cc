// SPDX-License-Identifier: GPL-3.0-or-later
// ImportFile: copies a host file into the container.
#include <errno.h>
#include <wx/intl.h>

#include "container/engine_error.h"
#include "container/engine_messages.h"
#include "container/file_transfer.h"
#include "container/hidden_protection.h"
#include "container/stop_point.h"
#include "container/text_conversion.h"
#include "container/transfer_buffers.h"
#include "platform/host_file.h"
#include "platform/host_folder.h"
#include "platform/piece_worker.h"
#include "platform/unique_fd.h"

namespace {

wxString HostFailure(const wxString& format, int system, const std::string& hostPath) {
  return wxString::Format(format, Widen(SystemErrorText(system)), Widen(hostPath));
}

wxString TooLarge(const std::string& hostPath) {
  return wxString::Format(_("Cannot import %s: files on a FAT volume must be smaller than 4 GB."),
                          Widen(hostPath));
}

wxString WriteFailure(Container& container, FsStatus status, const std::string& containerPath) {
  if (status.ok()) status = FsStatus(EIO, "invalid cluster or directory entry");
  // A new file's entry is made when it is closed: that is where a full root folder tells.
  if (const wxString full = RootFullText(container, status, containerPath); !full.empty())
    return full;
  return SpaceFailureText(
      container, status,
      wxString::Format(_("Unable to write file: %s, %s."), EngineErrorText(container, status),
                       Widen(containerPath)));
}

// Copies `fd` (a regular file of about `size` bytes) into the open container file and closes it.
// true, or false with errorText set. The file was opened with kFsOpenReplace, so a failure at any
// point abandons the new contents: a new file leaves no entry and no clusters behind, a replaced
// one keeps its old contents. A file of more than one piece is read a piece ahead on a second
// thread while the engine writes the current one (reads of a regular file are not interrupted
// by signals, so nothing is lost by blocking them there).
bool CopyIn(Container& container, int fd, uint64_t size, std::unique_ptr<FsFile> file,
            const std::string& hostPath, const std::string& containerPath,
            TransferBuffers& buffers) {
  ssize_t got[2] = {0, 0};
  int readError[2] = {0, 0};
  auto readPiece = [&buffers, &got, &readError, fd](int k) {
    got[k] = ReadSome(fd, buffers.Piece(k), kTransferBufferSize);
    readError[k] = errno;
  };
  // A file of one piece needs one buffer: its next read (the end) waits for the write.
  const uint64_t largest = container.fileSystem->Traits().largestFile;
  const bool parallel = CopiesInParallel(size);
  PieceWorker reader(parallel);
  uint64_t total = 0;
  wxString failure;
  reader.Start([&readPiece] { readPiece(0); });
  for (int k = 0;; k = parallel ? k ^ 1 : k) {
    reader.Wait();
    // A stop request abandons the file between two pieces, like any other failure. (A read
    // that one interrupted returned -1.)
    if (StopRequested()) {
      failure = InterruptedText();
      break;
    }
    const ssize_t n = got[k];
    if (n < 0) {
      failure = HostFailure(_("Error reading file. %s, %s."), readError[k], hostPath);
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > largest) {  // the file grew while it was copied
      failure = TooLarge(hostPath);
      break;
    }
    if (parallel) reader.Start([&readPiece, k] { readPiece(k ^ 1); });
    const FsStatus written =
        file->Write(total - static_cast<uint64_t>(n), buffers.Piece(k), static_cast<size_t>(n));
    if (!written.ok()) {
      failure = WriteFailure(container, written, containerPath);
      break;
    }
    if (!parallel) readPiece(k);
  }
  reader.Wait();
  if (!failure.empty()) {
    static_cast<void>(file->Abandon());
    container.errorText = failure;
    return false;
  }
  const FsStatus closed = file->Close();
  if (!closed.ok()) {
    container.errorText = WriteFailure(container, closed, containerPath);
    return false;
  }
  return true;
}

// The host file's last-write time, for the entry.
FsTime WriteTimeOf(const HostPathInfo& info) {
  const int64_t seconds =
      info.modifiedMs >= 0 ? info.modifiedMs / 1000 : (info.modifiedMs - 999) / 1000;
  return {seconds, static_cast<uint32_t>((info.modifiedMs - seconds * 1000) * 1000000), true};
}

}  // namespace

bool ImportFile(Container& container, const std::string& hostPath,
                const std::string& containerPath) {
  TransferBuffers buffers;
  return ImportFile(container, hostPath, containerPath, buffers);
}

bool ImportFile(Container& container, const std::string& hostPath,
                const std::string& containerPath, TransferBuffers& buffers) {
  const EngineGuard hold(container.engineLock);
  if (!CheckWritable(container)) return false;
  if (StopRequested()) {  // nothing is opened, so nothing is touched
    container.errorText = InterruptedText();
    return false;
  }
  UniqueFd fd(OpenFileForReading(hostPath));
  if (!fd.valid()) {
    container.errorText = HostFailure(_("Error opening file. %s, %s."), errno, hostPath);
    return false;
  }
  HostPathInfo info;
  int statError = InspectOpenFile(fd.get(), &info) ? 0 : errno;
  if (statError != 0 || !info.regularFile) {
    // A folder or a device would only fail later, after the container file was truncated.
    int system = statError != 0 ? statError : info.folder ? EISDIR : EINVAL;
    container.errorText = HostFailure(_("Error opening file. %s, %s."), system, hostPath);
    return false;
  }
  if (info.size > container.fileSystem->Traits().largestFile) {
    container.errorText = TooLarge(hostPath);
    return false;
  }
  std::unique_ptr<FsFile> file;
  const FsStatus error = container.fileSystem->Open(
      containerPath, kFsOpenRead | kFsOpenWrite | kFsOpenCreate | kFsOpenTruncate | kFsOpenReplace,
      &file);
  if (!error.ok()) {
    container.errorText = InvalidNameText(error, containerPath);
    if (container.errorText.empty()) container.errorText = ReadOnlyFileText(error, containerPath);
    if (container.errorText.empty())
      container.errorText = RootFullText(container, error, containerPath);
    if (container.errorText.empty()) {
      container.errorText = SpaceFailureText(
          container, error,
          wxString::Format(_("Unable to create file: %s, %s."), EngineErrorText(container, error),
                           Widen(containerPath)));
    }
    return false;
  }
  if (!CopyIn(container, fd.get(), info.size, std::move(file), hostPath, containerPath, buffers))
    return false;
  // The entry keeps the host file's last-write time, as file managers keep it. The contents are
  // in by now: a time the file system cannot take leaves the import's own.
  static_cast<void>(container.fileSystem->SetWriteTime(containerPath, WriteTimeOf(info)));
  return true;
}
