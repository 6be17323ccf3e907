// SPDX-License-Identifier: GPL-3.0-or-later
// The consistency check of the open container's file system, and its repair.
#pragma once
#include <wx/string.h>

#include <string>
#include <vector>

#include "container/container.h"

struct VolumeCheck {
  std::vector<std::string> problems;  // "PATH: what is wrong", in English
  uint32_t files = 0;
  uint32_t folders = 0;
  uint32_t lostClusters = 0;
  bool repairable = false;  // the repair would change something (lost clusters)
};

// Checks the open volume's file system without writing. false with errorText set when the
// container has no mounted file system.
[[nodiscard]] bool CheckVolume(Container& container, VolumeCheck* check);

// Repairs what a kill can leave (lost clusters, names an interrupted rename left behind), then
// checks again into *check. false with errorText set when the container is read-only or a
// change could not be written.
[[nodiscard]] bool RepairVolume(Container& container, VolumeCheck* check, uint32_t* freed);
