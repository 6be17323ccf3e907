// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/volume_format.h"

bool ParseVolumeFormat(const std::string& name, VolumeFormat* format) {
  if (name == "tc-lrw") {
    *format = VolumeFormat::kTrueCryptLrw;
  } else if (name == "tc") {
    *format = VolumeFormat::kTrueCrypt;
  } else if (name == "vc") {
    *format = VolumeFormat::kVeraCrypt;
  } else {
    return false;
  }
  return true;
}

const char* VolumeFormatTitle(VolumeFormat format) {
  switch (format) {
    case VolumeFormat::kTrueCryptLrw:
      return "TrueCrypt (LRW)";
    case VolumeFormat::kTrueCrypt:
      return "TrueCrypt 7 (XTS)";
    case VolumeFormat::kVeraCrypt:
      return "VeraCrypt";
  }
  return "?";
}
