#include "container/container.h"

#include <errno.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "container/hidden_protection.h"
#include "container/stop_point.h"
#include "container/text_conversion.h"
#include "fat/mount.h"
#include "platform/file_lock.h"
#include "platform/host_file.h"
#include "platform/secure_buffer.h"
#include "volume/cipher_suite.h"
#include "volume/container_device.h"
#include "volume/crypto_context.h"
#include "volume/keyfile_pool.h"
#include "volume/volume_header.h"
#include "volume/xts_volume.h"

namespace {

// Undoes a partly done open: no partition, no unlocked volume, no file.
bool FailOpen(Container& container, const wxString& message) {
  if (container.partition != nullptr) UnmountPartition(container.partition);
  container.partition = nullptr;
  container.device.reset();
  container.volumeKeys.reset();
  container.xtsKeys.reset();
  CloseFile(container.fileHandle);
  container.fileHandle = -1;
  container.readOnly = false;
  container.notice.clear();
  container.errorText = message;
  return false;
}

double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// Errors of a read-write open that mean the file may be read but not written.
bool MayOnlyRead(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Opens the file as asked, or for reading only when it cannot be written; sets readOnly and
// notice. -1 with errno set when it cannot be opened at all.
int OpenFile(Container& container, const std::string& path, bool readOnly) {
  container.readOnly = readOnly;
  if (readOnly) return OpenContainerFile(path, FileAccess::kReadOnly);
  int fd = OpenContainerFile(path, FileAccess::kReadWrite);
  if (fd >= 0 || !MayOnlyRead(errno)) return fd;
  const int writeError = errno;
  fd = OpenContainerFile(path, FileAccess::kReadOnly);
  if (fd < 0) {
    errno = writeError;
    return -1;
  }
  container.readOnly = true;
  container.notice =
      wxString::Format(_("The container cannot be written (%s): it is open read-only."),
                       Widen(SystemErrorText(writeError)));
  return fd;
}

// Sectors of the data area from `dataOffset` up to the hidden-header slot: the room of a hidden
// volume exactly, and of a standard volume without the header area at the end of the file.
uint64_t VolumeRoom(uint64_t fileSize, uint64_t dataOffset) {
  const uint64_t slot = HiddenHeaderPosition(fileSize);
  return slot > dataOffset ? (slot - dataOffset) / kSectorSize : 0;
}

wxString WrongPasswordText() {
  return _("Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are "
           "incorrect.");
}

// The note on Argon2id trials left out for their cost: one of them, in whole minutes.
wxString SkippedArgon2Text(double seconds) {
  const long minutes = std::max(1L, std::lround(seconds / 60));
  return wxString::Format(wxPLURAL("Argon2id was not tried: at this PIM each of its trials would "
                                    "take about %ld minute.",
                                    "Argon2id was not tried: at this PIM each of its trials would "
                                    "take about %ld minutes.",
                                    minutes),
                          minutes);
}

// The trials of the XTS-era formats that `options` allow.
XtsTrialOptions XtsTrials(const OpenOptions& options, const HeaderKdfInfo* prf) {
  XtsTrialOptions trials;
  trials.trueCrypt = !options.format || *options.format == VolumeFormat::kTrueCrypt;
  trials.veraCrypt = !options.format || *options.format == VolumeFormat::kVeraCrypt;
  trials.kdf = prf;
  trials.pim = options.pim;
  trials.backup = options.backupHeader;
  trials.progress = options.progress;
  trials.allowSlowArgon2 = options.allowSlowArgon2;
  return trials;
}

// First sector past everything the mounted file system addresses.
uint64_t FileSystemEnd(const FatPartition* p) {
  return uint64_t{p->firstDataSector} + uint64_t{p->clusterCount} * p->sectorsPerCluster;
}

}  // namespace

Container::Container() = default;

// A record that dies open has nobody left to tell that pending changes were lost; the front ends
// close explicitly and report it.
Container::~Container() { static_cast<void>(CloseContainer(*this)); }

bool OpenContainer(Container& container, const std::string& path, const char* password) {
  return OpenContainer(container, path, password, OpenOptions());
}

bool OpenContainer(Container& container, const std::string& path, const char* password,
                   const OpenOptions& options) {
  // A record is opened once; whatever it still held is released first, and the caller that left
  // it open has given up on its pending changes.
  static_cast<void>(CloseContainer(container));
  container.errorText.clear();
  container.notice.clear();
  container.skippedArgon2Seconds = 0;
  if (password == nullptr) password = "";
  if (RegisterCrypto() == -1) return FailOpen(container, _("Register crypt failed."));

  container.path = path;
  container.fileHandle = OpenFile(container, path, options.readOnly);
  if (container.fileHandle < 0) {
    int error = errno;
    return FailOpen(container, wxString::Format(_("Error loading volume. %s, %s."),
                                                Widen(SystemErrorText(error)), Widen(path)));
  }
  const int fd = container.fileHandle;
  // Before anything is read: another program that holds a conflicting lock may be half-way
  // through a change. A file system without locks is used as it is.
  const FileLockResult lock =
      TryLockFile(fd, container.readOnly ? FileLockKind::kShared : FileLockKind::kExclusive);
  if (lock == FileLockResult::kInUse) {
    return FailOpen(
        container,
        wxString::Format(_("The container is in use by another program: %s."), Widen(path)));
  }
  if (lock == FileLockResult::kFailed) {
    int error = errno;
    return FailOpen(container, wxString::Format(_("Error loading volume. %s, %s."),
                                                Widen(SystemErrorText(error)), Widen(path)));
  }

  const HeaderKdfInfo* prf = nullptr;
  if (!options.prf.empty()) {
    prf = FindHeaderKdf(options.prf.c_str());
    if (prf == nullptr) {
      return FailOpen(container,
                      wxString::Format(_("Unknown PRF: %s."), Widen(options.prf)));
    }
  }
  SecureBuffer combined;
  wxString keyfileError;
  if (!CombinePassword(password, options, &combined, &keyfileError))
    return FailOpen(container, keyfileError);
  const bool tryLrw = !options.backupHeader &&
                      (options.format ? *options.format == VolumeFormat::kTrueCryptLrw
                                      : options.prf.empty());
  const bool tryXts = !options.format || *options.format != VolumeFormat::kTrueCryptLrw;

  int64_t size = FileSize(fd);
  if (tryLrw) {
    SecureBuffer raw(2 * kHeaderSize);
    SecureBuffer decrypted(kHeaderSize);
    if (!ReadAt(fd, 0, raw.data(), kHeaderSize))
      return FailOpen(container, _("Cannot read standard volume header."));

    // The hidden header lies at S - 1536 (S - 512 for files under 2048 bytes). Every transfer
    // is a whole number of 512-byte sectors at a multiple of 512, as unbuffered access demands.
    if (size < static_cast<int64_t>(kHeaderSize))
      return FailOpen(container, _("Cannot seek to hidden volume header position."));
    const uint64_t hiddenPosition = HiddenHeaderPosition(static_cast<uint64_t>(size));
    if (hiddenPosition % kHeaderSize != 0 ||
        !ReadAt(fd, hiddenPosition, raw.data() + kHeaderSize, kHeaderSize))
      return FailOpen(container, _("Cannot read hidden volume header."));

    container.volumeKeys =
        DecryptVolumeHeader(raw.data(), decrypted.data(),
                            reinterpret_cast<const char*>(combined.data()), combined.size());
    decrypted.Wipe();
    raw.Wipe();
  }
  if (container.volumeKeys == nullptr && tryXts) {
    if (size < static_cast<int64_t>(kHeaderSize))
      return FailOpen(container, _("Cannot read standard volume header."));
    std::string error;
    XtsTrialOptions trials = XtsTrials(options, prf);
    trials.skippedArgon2Seconds = &container.skippedArgon2Seconds;
    const XtsTrialResult result =
        TryXtsHeaders(fd, static_cast<uint64_t>(size), combined.data(), combined.size(), trials,
                      &container.xtsKeys, &error);
    if (result == XtsTrialResult::kStopped) return FailOpen(container, InterruptedText());
    if (result == XtsTrialResult::kFailed) return FailOpen(container, Widen(error));
  }
  combined.Wipe();
  if (container.volumeKeys == nullptr && container.xtsKeys == nullptr) {
    if (container.skippedArgon2Seconds > 0) {
      return FailOpen(container,
                      WrongPasswordText() + " " + SkippedArgon2Text(container.skippedArgon2Seconds));
    }
    return FailOpen(container, WrongPasswordText());
  }
  const uint64_t fileSize = static_cast<uint64_t>(size);

  std::unique_ptr<ContainerDevice> device;
  uint64_t room = 0;
  if (container.volumeKeys != nullptr) {
    CryptoContext* context = container.volumeKeys->get();
    if (context->hiddenVolume) {
      uint64_t offset = 0;
      if (!HiddenDataOffset(fileSize, context->dataOffset, &offset))
        return FailOpen(container, _("Does not appear to be a FAT partition."));
      context->dataOffset = offset;
    }

    // Reads reach the file's end (a hidden volume: its own area); writes stay inside the room.
    room = VolumeRoom(fileSize, context->dataOffset);
    const uint64_t readable = context->hiddenVolume ? room
                              : fileSize > context->dataOffset
                                  ? (fileSize - context->dataOffset) / kSectorSize
                                  : 0;
    device = std::make_unique<ContainerDevice>(fd, context, readable, room);
  } else {
    // An XTS-era volume is its data area, as far as the file holds it.
    XtsVolumeKeys* keys = container.xtsKeys.get();
    room = std::min(keys->dataSize, fileSize - keys->dataOffset) / kSectorSize;
    device = std::make_unique<ContainerDevice>(fd, keys, room, room);
  }
  ContainerDevice* sectors = device.get();
  if (container.readOnly) sectors->ForbidWrites();
  container.device = std::move(device);
  container.partition = MountPartition(container.device.get(), kContainerCachePages);
  if (container.partition == nullptr)
    return FailOpen(container, _("Does not appear to be a FAT partition."));
  // Not even a fault of the engine may write past the file system: for a standard volume the
  // rest of its room may hold a hidden volume.
  sectors->LimitWrites(FileSystemEnd(container.partition));
  if (FileSystemEnd(container.partition) > room) {
    sectors->ForbidWrites();
    container.readOnly = true;
    container.notice =
        _("The container is shorter than the volume its file system describes (an incomplete "
          "copy?). It is open read-only, and what lies past its end cannot be read.");
  }
  container.failedReadsAtOpen = sectors->failedReads();
  return true;
}

bool CheckWritable(Container& container) {
  if (!container.readOnly) return true;
  container.errorText = _("The container is open read-only.");
  return false;
}

uint64_t FailedReads(const Container& container) {
  const auto* device = dynamic_cast<const ContainerDevice*>(container.device.get());
  if (device == nullptr || device->failedReads() < container.failedReadsAtOpen) return 0;
  return device->failedReads() - container.failedReadsAtOpen;
}

bool CloseContainer(Container& container) {
  container.hiddenProtected = false;
  container.protectedFirst = container.protectedLast = 0;
  bool written = true;
  if (container.partition != nullptr) written = UnmountPartition(container.partition);
  container.partition = nullptr;
  container.device.reset();
  container.volumeKeys.reset();
  container.xtsKeys.reset();
  container.readOnly = false;
  if (container.fileHandle >= 0) {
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
  ReapplyHiddenProtection(container);
  return container.partition;
}

std::optional<UsageFigures> RefreshUsageFigures(Container& container) {
  if (RemountContainer(container) == nullptr) return std::nullopt;
  return UsageWithFreeClusters(container, container.partition->freeClusters);
}

UsageFigures UsageWithFreeClusters(const Container& container, uint64_t freeClusters) {
  const FatPartition* p = container.partition;
  if (p == nullptr) return {0.0, 0.0};
  return {Megabytes(uint64_t{p->bytesPerCluster} * (p->clusterCount - freeClusters)),
          Megabytes(uint64_t{p->bytesPerCluster} * freeClusters)};
}

bool CombinePassword(const char* password, const OpenOptions& options, SecureBuffer* combined,
                     wxString* error) {
  if (password == nullptr) password = "";
  KeyfilePool pool;
  std::string keyfileError;
  if (!AddKeyfilePaths(options.keyfiles, &pool, &keyfileError)) {
    *error = Widen(keyfileError);
    return false;
  }
  *combined = pool.ApplyTo(reinterpret_cast<const uint8_t*>(password), std::strlen(password));
  return true;
}

uint64_t VolumeDataOffset(const Container& container) {
  if (container.volumeKeys != nullptr) return container.volumeKeys->get()->dataOffset;
  if (container.xtsKeys != nullptr) return container.xtsKeys->dataOffset;
  return 0;
}

bool IsHiddenVolume(const Container& container) {
  if (container.volumeKeys != nullptr) return container.volumeKeys->get()->hiddenVolume != 0;
  return container.xtsKeys != nullptr && container.xtsKeys->hidden;
}
