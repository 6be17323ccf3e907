// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/container.h"

#include <errno.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "container/hidden_protection.h"
#include "container/stop_point.h"
#include "container/text_conversion.h"
#include "fs/file_system_kinds.h"
#include "platform/file_lock.h"
#include "platform/host_file.h"
#include "platform/secure_buffer.h"
#include "volume/cipher_suite.h"
#include "volume/container_device.h"
#include "volume/crypto_context.h"
#include "volume/keyfile_pool.h"
#include "volume/partition_table.h"
#include "volume/system_volume.h"
#include "volume/volume_header.h"
#include "volume/volume_unlock.h"
#include "volume/xts_volume.h"

namespace {

void ForgetSystemDrive(Container& container) {
  container.systemDrive = false;
  container.partitionScheme.clear();
  container.partitionCount = container.partitionNumber = 0;
  container.partitionFirstSector = container.partitionSectors = 0;
  container.partitionEncrypted = false;
}

// Undoes a partly done open: no partition, no unlocked volume, no file.
bool FailOpen(Container& container, const wxString& message) {
  container.fileSystem.reset();
  container.device.reset();
  container.volumeKeys.reset();
  container.xtsKeys.reset();
  CloseFile(container.file.release());
  container.readOnly = false;
  container.earlierKeyfileRule = false;
  container.notice.clear();
  ForgetSystemDrive(container);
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

// The system-encryption trials that `options` allow.
SystemTrialOptions SystemTrials(const OpenOptions& options, const HeaderKdfInfo* prf) {
  SystemTrialOptions trials;
  trials.trueCrypt = !options.format || *options.format == VolumeFormat::kTrueCrypt;
  trials.veraCrypt = !options.format || *options.format == VolumeFormat::kVeraCrypt;
  trials.kdf = prf;
  trials.pim = options.pim;
  trials.progress = options.progress;
  return trials;
}

// Runs the header trials that `options` allow with the combined password bytes; the unlocked
// volume, if one opened, in the record. false with *failure set when the trials could not run
// to an answer (unreadable headers, a stop, a library failure); true also when nothing opened.
bool TryHeaders(Container& container, int64_t size, const SecureBuffer& combined,
                const OpenOptions& options, const HeaderKdfInfo* prf, bool tryLrw, bool tryXts,
                wxString* failure) {
  UnlockTrials trials;
  trials.lrw = tryLrw;
  trials.xts = tryXts;
  trials.system = options.system;
  trials.xtsTrials = XtsTrials(options, prf);
  trials.xtsTrials.skippedArgon2Seconds = &container.skippedArgon2Seconds;
  trials.systemTrials = SystemTrials(options, prf);
  UnlockedVolume volume;
  std::string error;
  const UnlockResult result =
      UnlockVolume(container.file.get(), size > 0 ? static_cast<uint64_t>(size) : 0,
                   combined.data(), combined.size(), trials, &volume, &error);
  container.volumeKeys = std::move(volume.lrwKeys);
  container.xtsKeys = std::move(volume.xtsKeys);
  container.systemDrive = volume.systemDrive;
  switch (result) {
    case UnlockResult::kDone:
      return true;
    case UnlockResult::kStandardHeaderUnreadable:
      *failure = _("Cannot read standard volume header.");
      return false;
    case UnlockResult::kHiddenHeaderMisplaced:
      *failure = _("Cannot seek to hidden volume header position.");
      return false;
    case UnlockResult::kHiddenHeaderUnreadable:
      *failure = _("Cannot read hidden volume header.");
      return false;
    case UnlockResult::kStopped:
      *failure = InterruptedText();
      return false;
    case UnlockResult::kFailed:
      *failure = Widen(error);
      return false;
  }
  return false;
}

// Mends what an interrupted rename left on a volume opened for changes,
// before anything else writes to it, and says what it did in the notice.
void RepairAtOpen(Container& container) {
  const MountRepair repair = container.fileSystem->RepairInterruptions();
  const bool ok = !repair.failed;
  wxString text;
  for (const auto& [removed, kept] : repair.removed) {
    text +=
        wxString::Format(_("An interrupted rename had left %s on the contents of %s; the name "
                           "%s was removed, the contents are kept under %s."),
                         ShownName(removed), ShownName(kept), ShownName(removed), ShownName(kept));
    text += "\n";
  }
  if (!ok) {
    text +=
        _("Repairing the names an interrupted rename left failed: the device refused a "
          "write.");
    text += "\n";
  }
  if (!text.empty()) container.notice = text.Trim();
}

// Mounts the file system on `device`, the open's last step for every kind of volume: writes
// are kept inside the file system (for a standard volume the rest of its room may hold a hidden
// volume), a file system larger than the `room` sectors the device has opens read-only with
// `tooShort` as the notice, and a volume open for changes has interrupted renames mended.
template <typename Device>
bool MountFileSystem(Container& container, std::unique_ptr<Device> device, uint64_t room,
                     const wxString& tooShort) {
  Device* sectors = device.get();
  if (container.readOnly) sectors->ForbidWrites();
  container.device = std::move(device);
  FsMountOptions options;
  options.deviceSectors = room;
  options.readOnly = container.readOnly;
  options.cachePages = kContainerCachePages;
  const FsStatus mounted = MountAnyFileSystem(*container.device, options, &container.fileSystem);
  if (!mounted.ok()) return FailOpen(container, _("Does not appear to be a FAT partition."));
  const uint64_t end = container.fileSystem->Usage().volumeSectors;
  sectors->LimitWrites(end);
  if (end > room) {
    sectors->ForbidWrites();
    container.readOnly = true;
    container.notice = tooShort;
  }
  if (!container.readOnly) RepairAtOpen(container);
  container.failedReadsAtOpen = sectors->failedReads();
  return true;
}

// Chooses the partition of the system drive in `table` that `options` ask for.
const DrivePartition* ChoosePartition(Container& container, const PartitionTable& table,
                                      const OpenOptions& options, wxString* message) {
  const XtsVolumeKeys* keys = container.xtsKeys.get();
  std::vector<DrivePartitionChoice> choices;
  for (const DrivePartition& p : table.partitions) {
    DrivePartitionChoice choice;
    choice.number = p.number;
    choice.firstSector = p.firstSector;
    choice.sectorCount = p.sectorCount;
    choice.encrypted = p.firstSector * kSectorSize >= keys->dataOffset &&
                       (p.firstSector + p.sectorCount) * kSectorSize <=
                           keys->dataOffset + keys->dataSize;
    choice.name = p.name;
    choices.push_back(choice);
  }
  int wanted = options.partition;
  if (wanted == 0 && choices.size() == 1) wanted = choices[0].number;
  if (wanted == 0 && options.choosePartition) {
    wanted = options.choosePartition(choices);
    if (wanted == 0) {
      *message = _("No partition was chosen.");
      return nullptr;
    }
  }
  for (size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].number == wanted) {
      container.partitionEncrypted = choices[i].encrypted;
      return &table.partitions[i];
    }
  }
  *message = wanted == 0
                 ? wxString::Format(_("The drive has %d partitions: choose one with --partition N."),
                                    static_cast<int>(choices.size()))
                 : wxString::Format(_("The drive has no partition %d."), wanted);
  for (const DrivePartitionChoice& choice : choices)
    *message += "\n  " + DescribePartitionChoice(choice);
  return nullptr;
}

// The rest of an open once the system header opened: the partition table, the partition, its
// device and its file system.
bool OpenSystemPartition(Container& container, uint64_t fileSize, const OpenOptions& options) {
  XtsVolumeKeys* keys = container.xtsKeys.get();
  const int fd = container.file.get();
  const uint64_t driveSectors = fileSize / kSectorSize;
  SystemDriveDevice drive(fd, keys, 0, driveSectors);
  PartitionTable table;
  std::string tableError;
  if (!ReadPartitionTable(
          [&drive](uint64_t sector, uint8_t* out) { return drive.ReadDriveSector(sector, out); },
          driveSectors, &table, &tableError)) {
    return FailOpen(container, Widen(tableError));
  }
  wxString message;
  const DrivePartition* chosen = ChoosePartition(container, table, options, &message);
  if (chosen == nullptr) return FailOpen(container, message);
  container.partitionScheme = PartitionSchemeName(table.scheme);
  container.partitionCount = static_cast<int>(table.partitions.size());
  container.partitionNumber = chosen->number;
  container.partitionFirstSector = chosen->firstSector;
  container.partitionSectors = chosen->sectorCount;

  auto device =
      std::make_unique<SystemDriveDevice>(fd, keys, chosen->firstSector, chosen->sectorCount);
  // The first track holds the boot loader and the header, the drive's only way in: a partition
  // that reaches into it is never written.
  if (chosen->firstSector < kSystemFirstTrackSectors && !container.readOnly) {
    container.readOnly = true;
    container.notice =
        _("The partition reaches into the drive's first track, where the boot loader and the "
          "encryption header lie. It is open read-only.");
  }
  return MountFileSystem(
      container, std::move(device), chosen->sectorCount,
      _("The partition is shorter than the file system it holds describes. It is open "
        "read-only, and what lies past its end cannot be read."));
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
  container.file.reset(OpenFile(container, path, options.readOnly));
  if (!container.file.valid()) {
    int error = errno;
    return FailOpen(container, wxString::Format(_("Error loading volume. %s, %s."),
                                                Widen(SystemErrorText(error)), Widen(path)));
  }
  const int fd = container.file.get();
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
  const bool tryLrw = !options.backupHeader &&
                      (options.format ? *options.format == VolumeFormat::kTrueCryptLrw
                                      : options.prf.empty());
  const bool tryXts = !options.format || *options.format != VolumeFormat::kTrueCryptLrw;

  int64_t size = FileSize(fd);
  // Keyfiles with a password: the standard rule first; the rule of earlier versions of this
  // program after it, as only containers they made need it.
  const bool earlierRuleDiffers = !options.keyfiles.empty() && password[0] != '\0';
  for (KeyfileRule rule : {KeyfileRule::kStandard, KeyfileRule::kEarlierXor}) {
    if (rule == KeyfileRule::kEarlierXor && !earlierRuleDiffers) break;
    SecureBuffer combined;
    wxString failure;
    if (!CombinePassword(password, options, &combined, &failure, rule) ||
        !TryHeaders(container, size, combined, options, prf, tryLrw, tryXts, &failure)) {
      return FailOpen(container, failure);
    }
    if (container.volumeKeys != nullptr || container.xtsKeys != nullptr) {
      if (rule == KeyfileRule::kEarlierXor) container.earlierKeyfileRule = true;
      break;
    }
  }
  if (container.volumeKeys == nullptr && container.xtsKeys == nullptr) {
    if (container.skippedArgon2Seconds > 0) {
      return FailOpen(container,
                      WrongPasswordText() + " " + SkippedArgon2Text(container.skippedArgon2Seconds));
    }
    return FailOpen(container, WrongPasswordText());
  }
  const uint64_t fileSize = static_cast<uint64_t>(size);
  if (container.systemDrive) return OpenSystemPartition(container, fileSize, options);

  UnlockedVolume unlocked;
  unlocked.lrwKeys = std::move(container.volumeKeys);
  unlocked.xtsKeys = std::move(container.xtsKeys);
  uint64_t room = 0;
  std::unique_ptr<ContainerDevice> device = OpenVolumeDevice(fd, fileSize, unlocked, &room);
  container.volumeKeys = std::move(unlocked.lrwKeys);
  container.xtsKeys = std::move(unlocked.xtsKeys);
  if (device == nullptr) return FailOpen(container, _("Does not appear to be a FAT partition."));
  if (!MountFileSystem(
          container, std::move(device), room,
          _("The container is shorter than the volume its file system describes (an incomplete "
            "copy?). It is open read-only, and what lies past its end cannot be read.")))
    return false;
  if (container.earlierKeyfileRule) {
    if (!container.notice.empty()) container.notice += "\n\n";
    container.notice += EarlierKeyfileRuleText();
  }
  return true;
}

bool CheckWritable(Container& container) {
  if (!container.readOnly) return true;
  container.errorText = _("The container is open read-only.");
  return false;
}

uint64_t FailedReads(const Container& container) {
  uint64_t failed = 0;
  if (const auto* device = dynamic_cast<const ContainerDevice*>(container.device.get())) {
    failed = device->failedReads();
  } else if (const auto* drive = dynamic_cast<const SystemDriveDevice*>(container.device.get())) {
    failed = drive->failedReads();
  } else {
    return 0;
  }
  return failed < container.failedReadsAtOpen ? 0 : failed - container.failedReadsAtOpen;
}

bool CloseContainer(Container& container) {
  container.hiddenProtected = false;
  bool written = true;
  if (container.fileSystem != nullptr) written = container.fileSystem->Unmount().ok();
  container.fileSystem.reset();
  container.device.reset();
  container.volumeKeys.reset();
  container.xtsKeys.reset();
  container.readOnly = false;
  container.earlierKeyfileRule = false;
  ForgetSystemDrive(container);
  if (container.file.valid()) CloseFile(container.file.release());
  return written;
}

double TotalMegabytes(const Container& container) {
  const EngineGuard hold(container.engineLock);
  return container.fileSystem ? Megabytes(container.fileSystem->Usage().totalBytes) : 0.0;
}

double UsedMegabytes(const Container& container) {
  const EngineGuard hold(container.engineLock);
  if (!container.fileSystem) return 0.0;
  const FsUsage usage = container.fileSystem->Usage();
  return Megabytes(usage.totalBytes - std::min(usage.totalBytes, usage.freeBytes));
}

double FreeMegabytes(const Container& container) { return Megabytes(FreeBytes(container)); }

uint64_t FreeBytes(const Container& container) {
  const EngineGuard hold(container.engineLock);
  return container.fileSystem ? container.fileSystem->Usage().freeBytes : 0;
}

std::optional<UsageFigures> RefreshUsageFigures(const Container& container) {
  const EngineGuard hold(container.engineLock);
  if (!container.fileSystem) return std::nullopt;
  return UsageFigures{UsedMegabytes(container), FreeMegabytes(container)};
}

bool CombinePassword(const char* password, const OpenOptions& options, SecureBuffer* combined,
                     wxString* error, KeyfileRule rule) {
  if (password == nullptr) password = "";
  KeyfilePool pool;
  std::string keyfileError;
  if (!AddKeyfilePaths(options.keyfiles, &pool, &keyfileError)) {
    *error = Widen(keyfileError);
    return false;
  }
  *combined =
      pool.ApplyTo(reinterpret_cast<const uint8_t*>(password), std::strlen(password), rule);
  return true;
}

wxString EarlierKeyfileRuleText() {
  return _("This container was made by an earlier version of this program, which combined the "
           "keyfiles with the password in a way of its own: TrueCrypt and VeraCrypt cannot open "
           "it. A later version's passwd command will rewrite its header the standard way.");
}

wxString DescribePartitionChoice(const DrivePartitionChoice& choice) {
  wxString text = wxString::Format(
      _("Partition %d (sector %llu, %.1f MiB, %s)"), choice.number,
      static_cast<unsigned long long>(choice.firstSector), Megabytes(choice.sectorCount * kSectorSize),
      choice.encrypted ? _("encrypted") : _("not encrypted"));
  if (!choice.name.empty()) text += " \"" + Widen(choice.name) + "\"";
  return text;
}

uint64_t VolumeDataOffset(const Container& container) {
  if (container.systemDrive) return container.partitionFirstSector * kSectorSize;
  if (container.volumeKeys != nullptr) return container.volumeKeys->get()->dataOffset;
  if (container.xtsKeys != nullptr) return container.xtsKeys->dataOffset;
  return 0;
}

bool IsHiddenVolume(const Container& container) {
  if (container.volumeKeys != nullptr) return container.volumeKeys->get()->hiddenVolume != 0;
  return container.xtsKeys != nullptr && container.xtsKeys->hidden;
}
