// The temporary folder of the window: where it is, the options dialog that sets it, and its
// clean-up by the chosen method.
#include "temp/secure_delete.h"
#include "temp/temp_directory.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

void VaultlensFrame::ComputeTempDirectory() {
  tempDirectory = TempDirectoryFor(options.temporaryDirectory);
}

void VaultlensFrame::OnDeleteTempDir(wxCommandEvent&) { list->DeleteTempDirectory(); }

void VaultlensFrame::OnTempDirOptions(wxCommandEvent&) {
  options.ShowModal();
  ComputeTempDirectory();
}

void VLList::DeleteTempDirectory() {
  // No write-back is offered for a copy whose folder goes now, whatever the method.
  watchList.clear();
  VaultlensFrame* frame = Frame();
  if (frame == nullptr || frame->tempDirectory.empty()) return;
  const VLOptions& options = frame->options;
  switch (options.deleteTempMethod) {
    case NormalDelete:
      DeleteTreeNormal(frame->tempDirectory);
      break;
    case SecureDelete:
      DeleteTreeSecure(frame->tempDirectory);
      break;
    case EraserDelete:
      RunEraser(frame->tempDirectory, options.eraserCommandline, options.eraserArguments);
      break;
    default:
      break;
  }
}
