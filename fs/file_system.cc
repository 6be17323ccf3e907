// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/file_system.h"

// Usage() is virtual, so the plan rounds by the mounted adapter's own unit.
std::unique_ptr<SpacePlan> FileSystem::PlanSpace() {
  return std::make_unique<SpacePlan>(Usage().unitBytes);
}
