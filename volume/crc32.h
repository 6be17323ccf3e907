// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-32 as in ISO 3309, ITU-T V.42, zlib and PNG (reflected polynomial 0xEDB88320, initial
// value and final XOR 0xFFFFFFFF): the checksum the volume header keeps of its key area.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t Crc32(const uint8_t* data, size_t length);
