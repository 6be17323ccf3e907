// SPDX-License-Identifier: GPL-3.0-or-later
// The question which partition of a system-encrypted drive to open, when its table lists
// several: a list of the partitions (number, place, size, encrypted or not) to pick one from.
#pragma once
#include <wx/window.h>

#include <vector>

#include "container/container.h"

// Asks with a wxSingleChoiceDialog over `parent`, on the window's thread. The chosen partition's
// number, or 0 when the question was cancelled.
int AskPartition(wxWindow* parent, const std::vector<DrivePartitionChoice>& choices);

// The same for a caller on another thread (the header trials' worker): the question is queued
// to `parent`'s thread, whose event loop must be running, and the caller waits for the answer.
int AskPartitionFromWorker(wxWindow* parent, const std::vector<DrivePartitionChoice>& choices);
