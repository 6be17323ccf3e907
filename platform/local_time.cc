// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/local_time.h"

#include <time.h>

LocalTime GetLocalTime() {
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}
