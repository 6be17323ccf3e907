// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/volume_check.h"

#include <wx/intl.h>

#include "fat/check.h"

namespace {

void Describe(const FatCheckReport& report, VolumeCheck* check) {
  *check = VolumeCheck{};
  for (const FatProblem& problem : report.problems)
    check->problems.push_back(problem.path + ": " + problem.text);
  check->files = report.files;
  check->folders = report.folders;
  check->lostClusters = report.lostClusters;
  check->repairable = report.lostClusters > 0;
}

}  // namespace

bool CheckVolume(Container& container, VolumeCheck* check) {
  if (container.partition == nullptr) {
    container.errorText = _("The container has no file system open.");
    return false;
  }
  FatCheckReport report;
  CheckFat(container.partition, &report);
  Describe(report, check);
  return true;
}

bool RepairVolume(Container& container, VolumeCheck* check, uint32_t* freed) {
  *freed = 0;
  if (!CheckWritable(container)) return false;
  if (container.partition == nullptr) {
    container.errorText = _("The container has no file system open.");
    return false;
  }
  FatCheckReport report;
  CheckFat(container.partition, &report);
  FatRepairReport repaired;
  const bool written = RepairFat(container.partition, report, &repaired);
  *freed = repaired.freedClusters;
  CheckFat(container.partition, &report);
  Describe(report, check);
  if (!written) {
    container.errorText = _("The repair could not be written completely.");
    return false;
  }
  return true;
}
