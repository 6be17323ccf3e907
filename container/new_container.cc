// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/new_container.h"

#include <wx/intl.h>

#include <cstring>

#include "container/text_conversion.h"
#include "fs/file_system_format.h"
#include "platform/secure_buffer.h"
#include "volume/container_builder.h"
#include "volume/header_kdf.h"
#include "volume/keyfile_pool.h"
#include "volume/volume_header.h"
#include "volume/xts_volume.h"

namespace {

// Bytes of a container that no volume's data uses: the header areas.
uint64_t HeaderBytes(VolumeFormat format) {
  return format == VolumeFormat::kTrueCryptLrw ? kStandardDataOffset + kHiddenTrailerSize
                                               : kXtsDataAreaOffset + kXtsBackupAreaBytes;
}

constexpr uint64_t kSmallestFat = 2048 * kSectorSize;  // 1 MiB: a FAT12 volume with room
constexpr uint64_t kSmallestNtfs = 4096 * kSectorSize;  // 2 MiB, as mkntfs takes

// The smallest volume of the kind, in bytes.
uint64_t SmallestVolume(NewFileSystem kind) {
  return kind == NewFileSystem::kNtfs ? kSmallestNtfs : kSmallestFat;
}

NewFileSystemKind KindOf(NewFileSystem fileSystem) {
  switch (fileSystem) {
    case NewFileSystem::kExFat: return NewFileSystemKind::kExFat;
    case NewFileSystem::kNtfs: return NewFileSystemKind::kNtfs;
    case NewFileSystem::kExt4: return NewFileSystemKind::kExt4;
    case NewFileSystem::kFat: break;
  }
  return NewFileSystemKind::kFat;
}

uint64_t RoundDown(uint64_t bytes) { return bytes / kSectorSize * kSectorSize; }

}  // namespace

bool ParseNewFileSystem(const std::string& name, NewFileSystem* kind) {
  if (name == "fat") *kind = NewFileSystem::kFat;
  else if (name == "exfat") *kind = NewFileSystem::kExFat;
  else if (name == "ntfs") *kind = NewFileSystem::kNtfs;
  else if (name == "ext4") *kind = NewFileSystem::kExt4;
  else return false;
  return true;
}

bool TakesHiddenVolume(NewFileSystem kind) {
  return kind == NewFileSystem::kFat || kind == NewFileSystem::kExFat;
}

uint64_t SmallestContainer(const CreateOptions& options) {
  const uint64_t volume = SmallestVolume(options.fileSystem);
  return HeaderBytes(options.format) + volume + (options.hiddenSize > 0 ? volume : 0);
}

bool CreateContainer(const std::string& path, const char* password, const CreateOptions& options,
                     wxString* error) {
  const NewFileSystemKind kind = KindOf(options.fileSystem);
  const uint64_t hiddenSize = RoundDown(options.hiddenSize);
  if (hiddenSize > 0 && !TakesHiddenVolume(options.fileSystem)) {
    *error = _("A hidden volume can be made inside FAT or exFAT only.");
    return false;
  }
  const uint64_t smallestVolume = SmallestVolume(options.fileSystem);
  if (options.size < SmallestContainer(options) ||
      (hiddenSize > 0 && hiddenSize < smallestVolume)) {
    *error = wxString::Format(_("A new container of this kind needs at least %llu bytes, and a "
                                "hidden volume at least %llu."),
                              static_cast<unsigned long long>(SmallestContainer(options)),
                              static_cast<unsigned long long>(smallestVolume));
    return false;
  }
  const uint64_t volumeBytes = RoundDown(options.size - HeaderBytes(options.format));
  if (hiddenSize + smallestVolume > volumeBytes) {
    *error = _("The hidden volume leaves no room for the outer volume.");
    return false;
  }
  // The outer file system spans the whole outer volume; its tables and root folder must end
  // before the hidden volume begins, at the end of its free space.
  FsFormatOptions outerFormat;
  outerFormat.fatBits = options.fatBits;
  uint64_t outerMetadata = 0;
  if (FsStatus planned = PlanFileSystem(kind, volumeBytes / kSectorSize, outerFormat, &outerMetadata);
      !planned.ok()) {
    *error = Widen(planned.words() + ".");
    return false;
  }
  if (hiddenSize > 0 && outerMetadata * kSectorSize + hiddenSize > volumeBytes) {
    *error = _("The hidden volume leaves no room for the outer volume.");
    return false;
  }
  FsFormatOptions hiddenFormat;  // the hidden volume's FAT type follows its own size
  uint64_t hiddenMetadata = 0;
  if (hiddenSize > 0) {
    if (FsStatus planned = PlanFileSystem(kind, hiddenSize / kSectorSize, hiddenFormat, &hiddenMetadata);
        !planned.ok()) {
      *error = Widen(planned.words() + ".");
      return false;
    }
  }
  std::string failure;
  if (RegisterCrypto() == -1) {
    *error = _("Register crypt failed.");
    return false;
  }
  KeyfilePool pool;
  if (!AddKeyfilePaths(options.keyfiles, &pool, &failure)) {
    *error = Widen(failure);
    return false;
  }
  const HeaderKdfInfo* prf = nullptr;
  if (options.format != VolumeFormat::kTrueCryptLrw) {
    prf = FindHeaderKdf(options.hash.c_str());
    if (prf == nullptr) {
      *error = wxString::Format(_("Unknown PRF: %s."), Widen(options.hash));
      return false;
    }
  }
  auto combine = [&](const char* text) {
    return pool.ApplyTo(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
  };
  const SecureBuffer outerPassword = combine(password);
  const SecureBuffer hiddenPassword = combine(options.hiddenPassword);
  auto source = [&](VolumeSource& volume, const SecureBuffer& secret, uint64_t dataSize,
                    const FsFormatOptions& format) {
    volume.password = secret.size() == 0
                          ? std::string_view("")
                          : std::string_view(reinterpret_cast<const char*>(secret.data()),
                                             secret.size());
    volume.chainId = options.chainId;
    volume.hashName = options.hash;
    volume.xtsChain = options.chainId;
    if (prf != nullptr) volume.kdf = prf->kdf;
    volume.pim = options.pim;
    volume.dataSize = dataSize;
    volume.randomFill = true;
    volume.format = [kind, format](SectorDevice* device, uint64_t sectors, std::string* message) {
      const FsStatus made = FormatFileSystem(kind, *device, sectors, format);
      if (!made.ok()) *message = made.words() + ".";
      return made.ok();
    };
  };
  BuildOptions build;
  build.containerPath = path;
  build.format = options.format;
  build.progress = options.progress;
  source(build.outer, outerPassword, volumeBytes - hiddenSize, outerFormat);
  build.withHidden = hiddenSize > 0;
  if (build.withHidden) source(build.hidden, hiddenPassword, hiddenSize, hiddenFormat);
  if (!BuildContainer(build, &failure)) {
    *error = Widen(failure);
    return false;
  }
  return true;
}
