// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/volume_stream.h"

#include <errno.h>
#include <wx/intl.h>

#include <algorithm>

#include "container/engine_lock.h"
#include "container/text_conversion.h"
#include "fs/file_system.h"
#include "platform/host_file.h"
#include "platform/host_pipe.h"
#include "platform/secure_buffer.h"
#include "platform/stop_request.h"
#include "volume/sector_device.h"

namespace {

constexpr uint32_t kStreamChunkSectors = 2048;  // 1 MiB at a time

}  // namespace

bool StreamVolume(Container& container, int fd) {
  const EngineGuard hold(container.engineLock);
  if (container.fileSystem == nullptr || container.device == nullptr) {
    container.errorText = _("The container has no file system open.");
    return false;
  }
  const uint64_t total = container.fileSystem->Usage().imageSectors;
  // A pipe's reader then takes a chunk at a time instead of 64 KiB.
  GrowPipeBuffer(fd, kStreamChunkSectors * kSectorSize);
  SecureBuffer buffer(kStreamChunkSectors * kSectorSize);
  for (uint64_t sector = 0; sector < total; sector += kStreamChunkSectors) {
    if (StopRequested()) {
      container.errorText = _("Interrupted.");
      return false;
    }
    const uint64_t count = std::min<uint64_t>(kStreamChunkSectors, total - sector);
    if (ReadSectors(container.device.get(), sector, count, buffer.data()) != 0) {
      container.errorText = wxString::Format(_("Cannot read sector %u of the volume."),
                                             static_cast<unsigned>(sector));
      return false;
    }
    if (!WriteAll(fd, buffer.data(), count * kSectorSize)) {
      container.errorText = wxString::Format(_("Cannot write to standard output: %s."),
                                             Widen(SystemErrorText(errno)));
      return false;
    }
  }
  return true;
}
