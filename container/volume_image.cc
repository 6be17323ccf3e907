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
#include "volume/volume_header.h"

namespace {

constexpr uint32_t kImageChunkSectors = 2048;  // 1 MiB per transfer
const char kMountableOem[] = "MSDOS5.0";

// Sectors the volume holds by its boot sector: the 16-bit count at 19, else the 32-bit one at 32;
// the geometry's end when neither is set.
uint32_t VolumeSectors(const uint8_t* boot, const FatPartition* partition) {
  uint32_t total = Load16(boot + 19);
  if (total == 0) total = Load32(boot + 32);
  if (total == 0)
    total = partition->firstDataSector + partition->clusterCount * partition->sectorsPerCluster;
  return total;
}

}  // namespace

int DecryptVolumeToImage(Container& container, const std::string& imagePath, bool replace) {
  SecureBuffer buffer(kImageChunkSectors * kSectorSize);
  if (container.partition == nullptr || !ReadSectors(container.device.get(), 0, 1, buffer.data())) {
    container.errorText = _("Does not appear to be a FAT partition.");
    return -1;
  }
  const uint32_t total = VolumeSectors(buffer.data(), container.partition);
  auto hostFailure = [&](const wxString& format, int error) {
    container.errorText =
        wxString::Format(format, Widen(SystemErrorText(error)), ShownName(imagePath));
    return -1;
  };
  std::string folderPath, name;
  SplitHostPath(imagePath, &folderPath, &name);
  if (name.empty()) return hostFailure(_("Error creating file. %s, %s."), EISDIR);
  const UniqueFd folder(OpenHostFolder(folderPath));
  if (!folder.valid()) return hostFailure(_("Error creating file. %s, %s."), errno);
  HostEntry existing;
  if (CheckExportTarget(container, folder.get(), name, imagePath, &existing) != 0) return -1;
  if (existing.kind != HostEntry::kNone && !replace)
    return hostFailure(_("Error creating file. %s, %s."), EEXIST);
  PendingHostFile image;
  if (!image.Create(folder.get())) return hostFailure(_("Error creating file. %s, %s."), errno);
  for (uint32_t sector = 0; sector < total; sector += kImageChunkSectors) {
    if (StopRequested()) {  // a partial image is no image: the pending file goes
      container.errorText = InterruptedText();
      return -1;
    }
    uint32_t count = std::min(kImageChunkSectors, total - sector);
    if (!ReadSectors(container.device.get(), sector, count, buffer.data())) {
      container.errorText = wxString::Format(_("Cannot read sector %u of the volume."), sector);
      return -1;
    }
    if (!WriteAt(image.fd(), uint64_t{sector} * kSectorSize, buffer.data(), count * kSectorSize))
      return hostFailure(_("Error writing file. %s, %s."), errno);
  }
  if (!image.Commit(name, replace, true))
    return hostFailure(_("Error writing file. %s, %s."), errno);
  return 0;
}

int EncryptImageToContainer(const std::string& imagePath, const std::string& containerPath,
                            const char* password, const EncryptOptions& options,
                            wxString& errorText) {
  if (RegisterCrypto() == -1) {
    errorText = _("Register crypt failed.");
    return -1;
  }
  BuildOptions build;
  build.containerPath = containerPath;
  build.outer.password = password;
  build.outer.chainId = options.chainId;
  build.outer.hashName = options.hash;
  build.outer.imagePath = imagePath;
  build.outer.oemName = kMountableOem;
  build.withHidden = !options.hiddenImage.empty();
  if (build.withHidden) {
    build.hidden.password = options.hiddenPassword;
    build.hidden.chainId = options.chainId;
    build.hidden.hashName = options.hash;
    build.hidden.imagePath = options.hiddenImage;
    build.hidden.oemName = kMountableOem;
  }
  std::string error;
  if (!BuildContainer(build, &error)) {
    errorText = Widen(error);
    return -1;
  }
  return 0;
}
