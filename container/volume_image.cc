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
#include "fs/fat_image.h"
#include "platform/host_file.h"
#include "platform/host_folder.h"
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

// Why an outer image's file system cannot span the outer volume with the hidden one at its end:
// `fits` is the largest hidden volume it could span, in bytes (0: none).
std::string HiddenRoomText(uint64_t fits) {
  if (fits == 0)
    return _("The outer image's file system cannot grow over a hidden volume: it must be FAT, "
             "with room in its tables.")
        .utf8_string();
  return wxString::Format(_("The outer image's FAT tables have no room for the clusters over the "
                            "hidden volume: with this image a hidden volume of at most %llu bytes "
                            "fits."),
                          static_cast<unsigned long long>(fits))
      .utf8_string();
}

uint64_t RoundUp(uint64_t bytes, uint64_t unit) { return (bytes + unit - 1) / unit * unit; }
}  // namespace

bool DecryptVolumeToImage(Container& container, const std::string& imagePath, bool replace) {
  const EngineGuard hold(container.engineLock);
  SecureBuffer buffer(kImageChunkSectors * kSectorSize);
  if (container.fileSystem == nullptr ||
      ReadSectors(container.device.get(), 0, 1, buffer.data()) != 0) {
    container.errorText = _("Does not appear to be a FAT partition.");
    return false;
  }
  const uint64_t total = container.fileSystem->Usage().imageSectors;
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
  for (uint64_t sector = 0; sector < total; sector += kImageChunkSectors) {
    if (StopRequested()) {  // a partial image is no image: the pending file goes
      container.errorText = InterruptedText();
      return false;
    }
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kImageChunkSectors, total - sector));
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
    volume.prepareStart = PrepareFatImageStart;
  };
  BuildOptions build;
  build.containerPath = containerPath;
  build.format = options.format;
  build.trueCryptHeaderVersion = options.trueCryptHeaderVersion;
  source(build.outer, outerPassword, imagePath);
  build.withHidden = !options.hiddenImage.empty();
  if (build.withHidden) {
    source(build.hidden, hiddenPassword, options.hiddenImage);
    // The outer file system is made to span the whole outer volume, the hidden one at its end,
    // as the volume creators lay them out: nothing then tells of a range no file system covers.
    HostPathInfo outerImage;
    const uint64_t outerBytes =
        InspectHostPath(imagePath, &outerImage) ? RoundUp(outerImage.size, kSectorSize) : 0;
    build.outer.format = [outerBytes](SectorDevice* device, uint64_t sectors,
                                      std::string* message) {
      uint64_t most = 0;
      const FsStatus spanned = SpanFatImage(*device, sectors, &most);
      if (spanned.ok()) return true;
      *message = spanned.code() == EINVAL
                     ? HiddenRoomText(most * kSectorSize > outerBytes ? most * kSectorSize - outerBytes
                                                                      : 0)
                     : spanned.words() + ".";
      return false;
    };
  }
  if (!BuildContainer(build, &error)) {
    errorText = Widen(error);
    return false;
  }
  return true;
}
