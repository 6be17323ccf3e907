#include "container/container.h"

#include <errno.h>
#include <wx/intl.h>

#include <cstring>

#include "container/text_conversion.h"
#include "fat/mount.h"
#include "platform/host_file.h"
#include "platform/secure_buffer.h"
#include "volume/cipher_suite.h"
#include "volume/container_device.h"
#include "volume/crypto_context.h"
#include "volume/volume_header.h"

namespace {

// Undoes a partly done open: no partition, no unlocked volume (when this open unlocked it), no
// file.
int FailOpen(Container& container, const wxString& message, bool unlocked = false) {
  if (container.partition != nullptr) UnmountPartition(container.partition);
  container.partition = nullptr;
  container.device.reset();
  if (unlocked) ReleaseCryptoContext();
  CloseFile(container.fileHandle);
  container.fileHandle = -1;
  container.errorText = message;
  return -1;
}

double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace

Container::Container() = default;

Container::~Container() { CloseContainer(*this); }

int OpenContainer(Container& container, const std::string& path, const char* password) {
  CloseContainer(container);  // a record is opened once; whatever it held is released first
  container.errorText.clear();
  if (password == nullptr) password = "";
  if (RegisterCrypto() == -1) return FailOpen(container, _("Register crypt failed."));

  container.fileHandle = OpenContainerFile(path);
  if (container.fileHandle < 0) {
    int error = errno;
    return FailOpen(container, wxString::Format(_("Error loading volume. %s, %s."),
                                                Widen(SystemErrorText(error)), Widen(path)));
  }
  const int fd = container.fileHandle;

  SecureBuffer raw(2 * kHeaderSize);
  SecureBuffer decrypted(kHeaderSize);
  if (!ReadAt(fd, 0, raw.data(), kHeaderSize))
    return FailOpen(container, _("Cannot read standard volume header."));

  // The hidden header lies at S - 1536 (S - 512 for files under 2048 bytes). Every transfer is
  // a whole number of 512-byte sectors at a multiple of 512, as unbuffered access demands.
  int64_t size = FileSize(fd);
  if (size < static_cast<int64_t>(kHeaderSize))
    return FailOpen(container, _("Cannot seek to hidden volume header position."));
  const uint64_t fileSize = static_cast<uint64_t>(size);
  const uint64_t hiddenPosition = HiddenHeaderPosition(fileSize);
  if (hiddenPosition % kHeaderSize != 0 ||
      !ReadAt(fd, hiddenPosition, raw.data() + kHeaderSize, kHeaderSize))
    return FailOpen(container, _("Cannot read hidden volume header."));

  if (!DecryptVolumeHeader(raw.data(), decrypted.data(), password, std::strlen(password)))
    return FailOpen(container, _("Not an ZIZ volume or incorrect password."));
  decrypted.Wipe();
  raw.Wipe();

  CryptoContext* context = GetCryptoContext();
  if (context->hiddenVolume) {
    uint64_t offset = 0;
    if (!HiddenDataOffset(fileSize, context->dataOffset, &offset))
      return FailOpen(container, _("Does not appear to be a FAT partition."), true);
    context->dataOffset = offset;
  }

  container.device = std::make_unique<ContainerDevice>(fd);
  container.partition = MountPartition(container.device.get(), kContainerCachePages);
  if (container.partition == nullptr)
    return FailOpen(container, _("Does not appear to be a FAT partition."), true);
  return 1;
}

bool CloseContainer(Container& container) {
  bool written = true;
  if (container.partition != nullptr) written = UnmountPartition(container.partition);
  container.partition = nullptr;
  container.device.reset();
  if (container.fileHandle >= 0) {
    ReleaseCryptoContext();
    CloseFile(container.fileHandle);
    container.fileHandle = -1;
  }
  return written;
}

double TotalMegabytes(const Container& container) {
  const FatPartition* p = container.partition;
  return p ? Megabytes(uint64_t{p->bytesPerCluster} * p->clusterCount) : 0.0;
}

double UsedMegabytes(const Container& container) {
  const FatPartition* p = container.partition;
  return p ? Megabytes(uint64_t{p->bytesPerCluster} * (p->clusterCount - p->freeClusters)) : 0.0;
}

double FreeMegabytes(const Container& container) { return Megabytes(FreeBytes(container)); }

uint64_t FreeBytes(const Container& container) {
  const FatPartition* p = container.partition;
  return p ? uint64_t{p->bytesPerCluster} * p->freeClusters : 0;
}

FatPartition* RemountContainer(Container& container) {
  if (container.partition == nullptr) return nullptr;
  UnmountPartition(container.partition);
  container.partition = MountPartition(container.device.get(), kContainerCachePages);
  return container.partition;
}

std::optional<UsageFigures> RefreshUsageFigures(Container& container) {
  if (RemountContainer(container) == nullptr) return std::nullopt;
  return UsageFigures{UsedMegabytes(container), FreeMegabytes(container)};
}
