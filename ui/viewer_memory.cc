// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer_memory.h"

#include <wx/filesys.h>
#include <wx/mstream.h>

#include <map>
#include <utility>

#include "container/file_transfer.h"
#include "container/text_conversion.h"

namespace {

std::map<wxString, SecureBuffer>& Files() {
  static std::map<wxString, SecureBuffer> files;
  return files;
}

// The streams it hands out read the buffers in place; a file must stay until the viewer is
// done with it (the viewer removes it after it closes).
class ViewerMemoryHandler : public wxFileSystemHandler {
 public:
  bool CanOpen(const wxString& location) override {
    return GetProtocol(location) == "memory" && Files().count(GetRightLocation(location)) != 0;
  }
  wxFSFile* OpenFile(wxFileSystem&, const wxString& location) override {
    auto found = Files().find(GetRightLocation(location));
    if (found == Files().end()) return nullptr;
    const SecureBuffer& bytes = found->second;
    return new wxFSFile(new wxMemoryInputStream(bytes.data(), bytes.size()), location,
                        GetMimeTypeFromExt(location), GetAnchor(location), wxDateTime::Now());
  }
};

}  // namespace

void AddViewerFile(const wxString& name, SecureBuffer bytes) {
  static bool registered = false;
  if (!registered) {
    // It answers only for its own names; other "memory:" files go on to other handlers.
    wxFileSystem::AddHandler(new ViewerMemoryHandler);
    registered = true;
  }
  Files()[name] = std::move(bytes);
}

void RemoveViewerFile(const wxString& name) { Files().erase(name); }

std::string ViewerFileName(const std::string& containerPath) {
  return LastPathComponent(containerPath);
}

bool LoadFileIntoViewer(Container& container, const std::string& containerPath) {
  SecureBuffer bytes;
  if (!ReadFileForViewer(container, containerPath, &bytes)) return false;
  if (bytes.size() > 0) AddViewerFile(Widen(ViewerFileName(containerPath)), std::move(bytes));
  return true;
}
