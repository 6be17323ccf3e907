// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/engine_error.h"

#include <errno.h>
#include <wx/intl.h>

#include "container/text_conversion.h"
#include "platform/host_file.h"
#include "volume/sector_device.h"

wxString EngineErrorText(Container& container, const FsStatus& status) {
  const SectorDevice::HostFailure failure =
      container.device ? container.device->TakeHostFailure() : SectorDevice::HostFailure{};
  if (status.code() == EIO && failure.error != 0) {
    return wxString::Format(failure.writing ? _("cannot write the container %s: %s")
                                            : _("cannot read the container %s: %s"),
                            Widen(container.path), Widen(SystemErrorText(failure.error)));
  }
  // The engine's own text for this one is the bare system name of the error.
  if (status.code() == EFBIG && (container.fileSystem == nullptr ||
                                 container.fileSystem->Traits().largestFile == 0xFFFFFFFFu))
    return _("the file would be too large for FAT (4 GB less one byte at most)");
  return wxString::FromUTF8(status.words());
}
