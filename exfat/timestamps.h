// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT's times: a 32-bit local date and time (2-second steps, years 1980..2107), a count of
// 10 ms steps (0..199) and an offset from UTC in 15-minute steps with a valid bit.
#pragma once
#include <cstdint>

namespace exfat {

struct Moment {
  int64_t seconds = 0;  // since 1970-01-01 UTC
  uint32_t nanoseconds = 0;
};

struct StoredTime {
  uint32_t stamp = 0;
  uint8_t tenMs = 0;
  uint8_t utcOffset = 0;  // bit 7: valid; bits 0..6: signed quarter hours
};

// The moment a stored time names. Without a valid offset the local time is taken as UTC.
// false when the stamp's fields are out of range (month 0, day 0, ...).
bool DecodeTime(const StoredTime& stored, Moment* moment);
// Stores `moment` as UTC (offset 0, valid), clamped to 1980-01-01 .. 2107-12-31 23:59:59.99.
StoredTime EncodeTime(const Moment& moment);

}  // namespace exfat
