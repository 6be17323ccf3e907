// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/volume_check.h"

#include <wx/intl.h>

#include "container/engine_lock.h"
#include "container/text_conversion.h"
#include "fs/file_system.h"

namespace {

void Describe(const FsCheck& found, VolumeCheck* check) {
  *check = VolumeCheck{};
  check->problems = found.problems;
  check->files = found.files;
  check->folders = found.folders;
  check->lostClusters = found.lostUnits;
  check->repairable = found.repairable;
}

bool Run(Container& container, bool repair, VolumeCheck* check, uint32_t* freed) {
  const EngineGuard hold(container.engineLock);
  if (container.fileSystem == nullptr) {
    container.errorText = _("The container has no file system open.");
    return false;
  }
  FsCheck found;
  const FsStatus status = container.fileSystem->CheckConsistency(repair, &found);
  Describe(found, check);
  if (freed != nullptr) *freed = found.freedUnits;
  if (status.code() == ENOTSUP) {
    container.errorText = _("This file system has no consistency check here.");
    return false;
  }
  if (!status.ok()) {
    container.errorText = _("The repair could not be written completely.");
    return false;
  }
  return true;
}

}  // namespace

bool CheckVolume(Container& container, VolumeCheck* check) {
  return Run(container, false, check, nullptr);
}

bool RepairVolume(Container& container, VolumeCheck* check, uint32_t* freed) {
  *freed = 0;
  if (!CheckWritable(container)) return false;
  return Run(container, true, check, freed);
}
