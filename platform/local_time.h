// SPDX-License-Identifier: GPL-3.0-or-later
// The local wall-clock time, broken down.
#pragma once

struct LocalTime {
  int year;    // e.g. 2026
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59
};

LocalTime GetLocalTime();
