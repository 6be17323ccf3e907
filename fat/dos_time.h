// SPDX-License-Identifier: GPL-3.0-or-later
// Directory time and date words from the local clock, and back.
#pragma once
#include <cstdint>

#include "platform/local_time.h"

// hour x 2048 + minute x 32 + second / 2.
uint16_t DosTimeWord(const LocalTime& t);
// (year - 1980) x 512 + month x 32 + day; years are clamped to 1980..2107.
uint16_t DosDateWord(const LocalTime& t);
// The words for the current local time; each call reads the clock anew.
uint16_t DosTimeNow();
uint16_t DosDateNow();
// The local time a date and a time word stand for (seconds even). The fields are as stored,
// unchecked: a damaged entry may give month 0 or hour 31.
LocalTime LocalTimeOfWords(uint16_t date, uint16_t time);
