// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary folder of the window: where it is, the options dialog that sets it, and its
// clean-up by the chosen method.
#include "prefs/settings_file.h"
#include "prefs/temp_settings.h"
#include "temp/cleanup_method.h"
#include "temp/temp_directory.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

void VaultlensFrame::ComputeTempDirectory() {
  tempDirectory = TempDirectoryFor(options.temporaryDirectory);
}

void VaultlensFrame::SaveTempSettings() {
  std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
  WriteTempSettings(*config, options.Values());
}

void VaultlensFrame::OnDeleteTempDir(wxCommandEvent&) { list->DeleteTempDirectory(); }

void VaultlensFrame::OnTempDirOptions(wxCommandEvent&) {
  options.ShowModal();
  ComputeTempDirectory();
}

void VLList::DeleteTempDirectory() {
  // No write-back is offered for a copy whose folder goes now, whatever the method.
  watchList.clear();
  dragCopiesLeft = false;
  VaultlensFrame* frame = Frame();
  if (frame == nullptr) return;
  const VLOptions& options = frame->options;
  CleanTempDirectory(frame->tempDirectory, options.deleteTempMethod, options.eraserCommandline,
                     options.eraserArguments);
}
