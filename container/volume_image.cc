// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/volume_image.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstring>

#include "container/export_target.h"
#include "container/stop_point.h"
#include "container/text_conversion.h"
#include "fat/boot_sector.h"
#include "fat/le_bytes.h"
#include "fat/partition.h"
#include "platform/host_file.h"
#include "platform/host_output.h"
#include "platform/secure_buffer.h"
#include "platform/unique_fd.h"
#include "volume/cipher_suite.h"
#include "volume/container_builder.h"
#include "volume/container_device.h"
#include "volume/crypto_context.h"
#include "volume/keyfile_pool.h"
#include "volume/volume_header.h"

namespace {

constexpr uint32_t kImageChunkSectors = 2048;  // 1 MiB per transfer
const char kMountableOem[] = "MSDOS5.0";
static_assert(sizeof kMountableOem - 1 == kBootOemNameLength);

// Writes kMountableOem over the OEM name of the boot sector at the start of `image` (`length`
// bytes of the image) and, for FAT32, over that of the backup boot sector, so the two stay
// alike. A sector without the boot signature 55 AA is left as it is.
void SetMountableOemName(uint8_t* image, size_t length) {
  auto patch = [&](size_t sector) {
    uint8_t* boot = image + sector * kSectorSize;
    if ((sector + 1) * kSectorSize > length || boot[kBootSignature] != 0x55 ||
        boot[kBootSignature + 1] != 0xAA)
      return false;
    std::memcpy(boot + kBootOemName, kMountableOem, kBootOemNameLength);
    return true;
  };
  if (!patch(0)) return;
  const uint16_t reserved = Load16(image + kBootReservedSectors);
  const uint16_t backup = Load16(image + kBootBackupSector);
  if (Load16(image + kBootSectorsPerFat16) == 0 && backup != 0 && backup < reserved) patch(backup);
}

// Sectors the volume holds by its boot sector: the 16-bit count, else the 32-bit one; the
// geometry's end when neither is set.
uint32_t VolumeSectors(const uint8_t* boot, const FatPartition* partition) {
  uint32_t total = Load16(boot + kBootTotalSectors16);
  if (total == 0) total = Load32(boot + kBootTotalSectors32);
  if (total == 0)
    total = partition->firstDataSector + partition->clusterCount * partition->sectorsPerCluster;
  return total;
}

}  // namespace

bool DecryptVolumeToImage(Container& container, const std::string& imagePath, bool replace) {
  SecureBuffer buffer(kImageChunkSectors * kSectorSize);
  if (container.partition == nullptr ||
      ReadSectors(container.device.get(), 0, 1, buffer.data()) != 0) {
    container.errorText = _("Does not appear to be a FAT partition.");
    return false;
  }
  const uint32_t total = VolumeSectors(buffer.data(), container.partition);
  auto hostFailure = [&](const wxString& format, int error) {
    container.errorText =
        wxString::Format(format, Widen(SystemErrorText(error)), ShownName(imagePath));
    return false;
  };
  std::string folderPath, name;
  SplitHostPath(imagePath, &folderPath, &name);
  if (name.empty()) return hostFailure(_("Error creating file. %s, %s."), EISDIR);
  const UniqueFd folder(OpenHostFolder(folderPath));
  if (!folder.valid()) return hostFailure(_("Error creating file. %s, %s."), errno);
  HostEntry existing;
  if (!CheckExportTarget(container, folder.get(), name, imagePath, &existing)) return false;
  if (existing.kind != HostEntry::kNone && !replace)
    return hostFailure(_("Error creating file. %s, %s."), EEXIST);
  PendingHostFile image;
  if (!image.Create(folder.get())) return hostFailure(_("Error creating file. %s, %s."), errno);
  for (uint32_t sector = 0; sector < total; sector += kImageChunkSectors) {
    if (StopRequested()) {  // a partial image is no image: the pending file goes
      container.errorText = InterruptedText();
      return false;
    }
    uint32_t count = std::min(kImageChunkSectors, total - sector);
    if (ReadSectors(container.device.get(), sector, count, buffer.data()) != 0) {
      container.errorText = wxString::Format(_("Cannot read sector %u of the volume."), sector);
      return false;
    }
    if (!WriteAt(image.fd(), uint64_t{sector} * kSectorSize, buffer.data(), count * kSectorSize))
      return hostFailure(_("Error writing file. %s, %s."), errno);
  }
  if (!image.Commit(name, replace, true))
    return hostFailure(_("Error writing file. %s, %s."), errno);
  return true;
}

bool EncryptImageToContainer(const std::string& imagePath, const std::string& containerPath,
                             const char* password, const EncryptOptions& options,
                             wxString& errorText) {
  if (RegisterCrypto() == -1) {
    errorText = _("Register crypt failed.");
    return false;
  }
  std::string error;
  KeyfilePool pool;
  if (!AddKeyfilePaths(options.keyfiles, &pool, &error)) {
    errorText = Widen(error);
    return false;
  }
  const HeaderKdfInfo* prf = nullptr;
  if (options.format != VolumeFormat::kTrueCryptLrw) {
    prf = FindHeaderKdf(options.hash.c_str());
    if (prf == nullptr) {
      errorText = wxString::Format(_("Unknown PRF: %s."), Widen(options.hash));
      return false;
    }
  }
  auto combine = [&](const char* text) {
    return pool.ApplyTo(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
  };
  const SecureBuffer outerPassword = combine(password);
  const SecureBuffer hiddenPassword = combine(options.hiddenPassword);
  auto source = [&](VolumeSource& volume, const SecureBuffer& secret, const std::string& image) {
    volume.password = secret.size() == 0
                          ? std::string_view("")
                          : std::string_view(reinterpret_cast<const char*>(secret.data()),
                                             secret.size());
    volume.chainId = options.chainId;
    volume.hashName = options.hash;
    volume.xtsChain = options.chainId;
    if (prf != nullptr) volume.kdf = prf->kdf;
    volume.pim = options.pim;
    volume.imagePath = image;
    volume.prepareStart = SetMountableOemName;
  };
  BuildOptions build;
  build.containerPath = containerPath;
  build.format = options.format;
  build.trueCryptHeaderVersion = options.trueCryptHeaderVersion;
  source(build.outer, outerPassword, imagePath);
  build.withHidden = !options.hiddenImage.empty();
  if (build.withHidden) source(build.hidden, hiddenPassword, options.hiddenImage);
  if (!BuildContainer(build, &error)) {
    errorText = Widen(error);
    return false;
  }
  return true;
}
