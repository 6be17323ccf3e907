// SPDX-License-Identifier: GPL-3.0-or-later
// A new, empty NTFS file system made by ntfs-3g's mkntfs. mkntfs writes only to a named device,
// so it is given a memory file (memfd, never on a disk of the host) of the volume's size, quick
// format: it writes just the metadata, a few MiB. The pages it wrote are then copied through the
// encrypting device, the boot sector last; the rest of the volume keeps its random bytes.
#pragma once
#include <cstdint>
#include <string>

#include "fs/file_system.h"

class SectorDevice;

constexpr uint64_t kSmallestNtfsSectors = 4096;  // 2 MiB

// Formats the first `sectors` sectors of `device` and syncs it. EINVAL for a volume below
// kSmallestNtfsSectors or a label mkntfs refuses, ENOTSUP when mkntfs is not installed, EIO with
// mkntfs's words or the device's.
FsStatus FormatNtfs(SectorDevice& device, uint64_t sectors, const std::string& label);
