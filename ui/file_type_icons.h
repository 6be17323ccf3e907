// SPDX-License-Identifier: GPL-3.0-or-later
// Small icons for the folder list from the desktop's icon theme, chosen by file type as file
// managers choose them: the type's own icon ("image-png"), else its generic icon from the shared
// MIME database ("package-x-generic" for archives), else the media type's ("image-x-generic"),
// else the plain file icon.
#pragma once
#include <wx/imaglist.h>
#include <wx/string.h>

#include <map>
#include <memory>
#include <vector>

// The icon names to try for `mimeType`, best first: its own, `genericIcon` when not empty, and
// the media type's generic one. Empty for an empty type.
std::vector<wxString> IconNamesForType(const wxString& mimeType, const wxString& genericIcon);

class FileTypeIcons {
 public:
  static constexpr int kFolder = 0;  // image of every folder
  static constexpr int kFile = 1;    // image of a file whose type has no icon in the theme
  explicit FileTypeIcons(int pixels = 16);
  // The list holding every image handed out so far; it grows as new types turn up.
  wxImageList* Images() { return images_.get(); }
  // The image for a file called `fileName`, by its extension.
  int ForFile(const wxString& fileName);
  // The MIME type the desktop gives the extension ("" when unknown).
  static wxString MimeTypeOf(const wxString& extension);

 private:
  int Add(const std::vector<wxString>& iconNames);
  const wxString& GenericIcon(const wxString& mimeType);

  int pixels_;
  std::unique_ptr<wxImageList> images_;
  std::map<wxString, int> byExtension_;
  std::map<wxString, int> byType_;
  std::unique_ptr<std::map<wxString, wxString>> genericIcons_;  // read on first use
};
