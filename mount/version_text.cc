// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/version_text.h"

#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>
#include <gcrypt.h>
#include <openssl/crypto.h>
#include <tomcrypt.h>
#include <wx/intl.h>
#include <wx/version.h>

#ifndef VL_VERSION
#error "VL_VERSION is defined by the build"
#endif

wxString ProgramVersion() { return VL_VERSION; }

wxString VersionText(const wxString& program) {
  return program + " " + ProgramVersion() + "\n" + LicenceAndLibrariesText();
}

wxString LicenceAndLibrariesText() {
  wxString text = _("Licence: GNU General Public License, version 3 or (at your option) any later "
            "version (GPL-3.0-or-later).");
  text += "\n";
  text += _("This program comes with ABSOLUTELY NO WARRANTY. It is free software: you may "
            "redistribute it under the terms of that licence.");
  text += "\n";
  // LibTomCrypt has no run-time version call, and wxBase none either (the toolkit's is in its
  // GUI library, which the command line does not link): theirs are the headers' versions.
  text += wxString::Format(_("Libraries: libgcrypt %s, OpenSSL %s, LibTomCrypt %s, %s, FUSE %s"),
                           gcry_check_version(nullptr), OpenSSL_version(OPENSSL_VERSION_STRING),
                           SCRYPT, wxVERSION_STRING,
                           fuse_pkgversion());
  text += "\n";
  return text;
}
