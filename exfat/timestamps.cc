// SPDX-License-Identifier: GPL-3.0-or-later
#include "exfat/timestamps.h"

namespace exfat {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
  // negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The fraction gives the days before each month counted from March: 0, 31 for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same eras and March-based years.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

bool DecodeTime(const StoredTime& s, Moment* moment) {
  unsigned seconds2 = s.stamp & 0x1F, minute = (s.stamp >> 5) & 0x3F, hour = (s.stamp >> 11) & 0x1F;
  unsigned day = (s.stamp >> 16) & 0x1F, month = (s.stamp >> 21) & 0x0F;
  int64_t year = 1980 + ((s.stamp >> 25) & 0x7F);
  if (seconds2 > 29 || minute > 59 || hour > 23 || day == 0 || month == 0 || month > 12) {
    return false;
  }
  int64_t t = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + seconds2 * 2;
  // Holds 0 to 199 because the stamp counts in steps of two seconds: 150 adds one second and 500
  // ms. Larger values count as 0.
  uint32_t tenMs = s.tenMs <= 199 ? s.tenMs : 0;
  t += tenMs / 100;
  if (s.utcOffset & 0x80) {
    // Shifting bit 7 out and back extends the sign of the 7-bit offset: 0x84 is +4 quarters, 0xFC
    // is -4, one hour behind UTC.
    int quarters = static_cast<int8_t>(static_cast<uint8_t>(s.utcOffset << 1)) >> 1;
    t -= int64_t{quarters} * 15 * 60;
  }
  moment->seconds = t;
  moment->nanoseconds = (tenMs % 100) * 10000000u;
  return true;
}

StoredTime EncodeTime(const Moment& moment) {
  const int64_t first = DaysFromCivil(1980, 1, 1) * 86400;
  const int64_t last = DaysFromCivil(2107, 12, 31) * 86400 + 86399;
  int64_t t = moment.seconds;
  uint32_t ns = moment.nanoseconds % 1000000000u;
  // The 7-bit year spans 1980 to 2107; times outside are clamped. This also keeps t positive for
  // the divisions below.
  if (t < first) {
    t = first;
    ns = 0;
  } else if (t > last) {
    t = last;
    ns = 990000000u;
  }
  int64_t days = t / 86400;
  int64_t secOfDay = t % 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  StoredTime s;
  unsigned hour = static_cast<unsigned>(secOfDay / 3600),
           minute = static_cast<unsigned>(secOfDay / 60 % 60);
  unsigned sec = static_cast<unsigned>(secOfDay % 60);
  s.stamp = (static_cast<uint32_t>(y - 1980) << 25) | (m << 21) | (d << 16) | (hour << 11) |
            (minute << 5) | (sec / 2);
  // Carries the odd second lost in the stamp: 7.25 s stores 3 there and 125 here.
  s.tenMs = static_cast<uint8_t>((sec % 2) * 100 + ns / 10000000u);
  s.utcOffset = 0x80;  // valid, +00:00
  return s;
}

}  // namespace exfat
