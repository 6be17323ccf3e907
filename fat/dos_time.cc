// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/dos_time.h"

uint16_t DosTimeWord(const LocalTime& t) {
  return static_cast<uint16_t>(t.hour * 2048 + t.minute * 32 + t.second / 2);
}

uint16_t DosDateWord(const LocalTime& t) {
  int year = t.year < 1980 ? 1980 : t.year > 2107 ? 2107 : t.year;
  return static_cast<uint16_t>((year - 1980) * 512 + t.month * 32 + t.day);
}

uint16_t DosTimeNow() { return DosTimeWord(GetLocalTime()); }
uint16_t DosDateNow() { return DosDateWord(GetLocalTime()); }

LocalTime LocalTimeOfWords(uint16_t date, uint16_t time) {
  return LocalTime{1980 + (date >> 9), (date >> 5) & 15, date & 31,
                   time >> 11,         (time >> 5) & 63, (time & 31) * 2};
}
