// SPDX-License-Identifier: GPL-3.0-or-later
// libext2fs's channel onto a ProtectedRangeDevice, for the ext adapter and the ext formatter:
// the library opens a device by name, and the name carries the device's address.
#pragma once
#include <ext2fs/ext2fs.h>

#include <string>

class ProtectedRangeDevice;

// The I/O manager whose channels move bytes through the named device.
io_manager ExtDeviceManager();
// The name that opens `device` through ExtDeviceManager (the device must outlive the channel).
std::string ExtDeviceName(ProtectedRangeDevice* device);
