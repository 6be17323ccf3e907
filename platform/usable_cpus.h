// SPDX-License-Identifier: GPL-3.0-or-later
// How many CPUs this process may run on: the affinity mask it was started with (taskset, a
// container's cpuset), not the machine's count.
#pragma once

// CPUs in the calling thread's affinity mask; the machine's count when the mask cannot be read;
// at least 1.
int UsableCpus();
