#include "temp/watched_file.h"

#include <sys/stat.h>

std::optional<ContainerFileId> IdentifyContainer(const Container& container) {
  struct stat st;
  if (container.fileHandle < 0 || ::fstat(container.fileHandle, &st) != 0) return std::nullopt;
  return ContainerFileId{st.st_dev, st.st_ino};
}

int64_t LastWriteTime(const wxString& hostPath) {
  struct stat st;
  if (::stat(hostPath.utf8_string().c_str(), &st) != 0) return -1;
  return int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}
