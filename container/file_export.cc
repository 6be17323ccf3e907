// ExportFile, ExportFileToDescriptor and LoadFileIntoViewer: copies out of the container.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filesys.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <cstring>
#include <utility>

#include "container/engine_error.h"
#include "container/file_transfer.h"
#include "container/text_conversion.h"
#include "container/viewer_memory.h"
#include "fat/file_handle.h"
#include "platform/host_file.h"
#include "platform/secure_buffer.h"

namespace {

wxString OpenFailure(Container& container, FatError error, const std::string& path) {
  return wxString::Format(_("Unable to open file: %d, %s, %s."), static_cast<int>(error),
                          EngineErrorText(container, error), Widen(path));
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the open container file to `fd`. Every host write is checked, and a copy that ends
// before the file's size (a broken chain, a failing device) is a failure too.
int CopyOut(Container& container, FatFile& file, const std::string& containerPath, int fd,
            const std::string& hostName) {
  SecureBuffer buffer(kTransferBufferSize);
  uint64_t copied = 0;
  FatError error = 0;
  for (;;) {
    int64_t n = FatRead(error, &file, buffer.data(), kTransferBufferSize);
    if (n <= 0) break;
    if (!WriteAll(fd, buffer.data(), static_cast<size_t>(n))) {
      int system = errno;
      FatError ignored = 0;
      FatClose(ignored, &file);
      container.errorText = wxString::Format(_("Error writing file. %s, %s."),
                                             Widen(SystemErrorText(system)), Widen(hostName));
      return -1;
    }
    copied += static_cast<uint64_t>(n);
  }
  uint32_t size = file.size;
  FatError ignored = 0;
  FatClose(ignored, &file);
  if (copied != size) {
    if (error == 0 || error == kFatPastEnd) error = kFatIoError;
    container.errorText =
        wxString::Format(_("Unable to read file: %d, %s, %s."), static_cast<int>(error),
                         EngineErrorText(container, error), Widen(containerPath));
    return -1;
  }
  return 0;
}

}  // namespace

int ExportFile(Container& container, const std::string& containerPath,
               const std::string& hostPath) {
  if (!IsSafeHostName(LastPathComponent(containerPath))) {
    container.errorText =
        wxString::Format(_("Unsafe file name in the container: %s."), Widen(containerPath));
    return -1;
  }
  // The container file is opened first, so that a missing one leaves the host untouched.
  FatError error = 0;
  FatFile file;
  if (FatOpen(error, &file, containerPath.c_str(), OpenRead) != 0) {
    container.errorText = OpenFailure(container, error, containerPath);
    return -1;
  }
  int fd = CreatePrivateFile(hostPath);
  if (fd < 0) {
    int system = errno;
    FatError ignored = 0;
    FatClose(ignored, &file);
    container.errorText = wxString::Format(_("Error creating file. %s, %s."),
                                           Widen(SystemErrorText(system)), Widen(hostPath));
    return -1;
  }
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  int result = CopyOut(container, file, containerPath, fd, hostPath);
  if (::close(fd) != 0 && result == 0) {
    container.errorText = wxString::Format(_("Error writing file. %s, %s."),
                                           Widen(SystemErrorText(errno)), Widen(hostPath));
    result = -1;
  }
  // A partial copy is removed; a device or pipe given as the target is left alone.
  if (result != 0 && regular) ::unlink(hostPath.c_str());
  return result;
}

int ExportFileToDescriptor(Container& container, const std::string& containerPath, int fd,
                           const std::string& shownName) {
  FatError error = 0;
  FatFile file;
  if (FatOpen(error, &file, containerPath.c_str(), OpenRead) != 0) {
    container.errorText = OpenFailure(container, error, containerPath);
    return -1;
  }
  return CopyOut(container, file, containerPath, fd, shownName);
}

std::string ViewerFileName(const std::string& containerPath) {
  return LastPathComponent(containerPath);
}

int LoadFileIntoViewer(Container& container, const std::string& containerPath) {
  FatError error = 0;
  FatFile file;
  if (FatOpen(error, &file, containerPath.c_str(), OpenRead) != 0) {
    container.errorText = OpenFailure(container, error, containerPath);
    return -1;
  }
  if (file.size == 0) {
    FatClose(error, &file);
    container.errorText = wxString::Format(_("File %s is empty."), Widen(containerPath));
    return -1;
  }
  SecureBuffer buffer(file.size);
  int64_t n = FatRead(error, &file, buffer.data(), file.size);
  if (n > 0) {
    SecureBuffer bytes(static_cast<size_t>(n));
    std::memcpy(bytes.data(), buffer.data(), bytes.size());
    AddViewerFile(Widen(ViewerFileName(containerPath)), std::move(bytes));
  }
  FatClose(error, &file);
  return 0;
}
