// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp/cleanup_method.h"

#include "temp/secure_delete.h"

void CleanTempDirectory(const wxString& folder, int method, const wxString& eraserCommandline,
                        const wxString& eraserArguments) {
  if (folder.empty()) return;
  switch (method) {
    case NormalDelete:
      DeleteTreeNormal(folder);
      break;
    case SecureDelete:
      DeleteTreeSecure(folder);
      break;
    case EraserDelete:
      if (ErasesEachFile(eraserCommandline)) {
        EraseEachFile(folder, eraserCommandline, eraserArguments);
      } else {
        RunEraser(folder, eraserCommandline, eraserArguments);
      }
      break;
    default:
      break;
  }
}
