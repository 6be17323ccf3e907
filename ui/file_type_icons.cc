// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_type_icons.h"

#include <wx/artprov.h>
#include <wx/filename.h>
#include <wx/mimetype.h>
#include <wx/textfile.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include "prefs/file_colour.h"

namespace {

// The folders of the XDG data search path, the user's own first.
std::vector<wxString> DataFolders() {
  std::vector<wxString> folders;
  wxString home;
  if (wxGetEnv("XDG_DATA_HOME", &home) && !home.empty()) {
    folders.push_back(home);
  } else if (wxGetEnv("HOME", &home) && !home.empty()) {
    folders.push_back(home + "/.local/share");
  }
  wxString system;
  if (!wxGetEnv("XDG_DATA_DIRS", &system) || system.empty()) system = "/usr/local/share:/usr/share";
  for (const wxString& folder : wxStringTokenize(system, ":")) folders.push_back(folder);
  return folders;
}

wxBitmap ThemeIcon(const wxString& name, int pixels) {
  wxBitmap bitmap = wxArtProvider::GetBitmap(name, wxART_LIST, wxSize(pixels, pixels));
  if (!bitmap.IsOk()) return bitmap;
  if (bitmap.GetWidth() != pixels || bitmap.GetHeight() != pixels) {
    bitmap = wxBitmap(bitmap.ConvertToImage().Scale(pixels, pixels, wxIMAGE_QUALITY_HIGH));
  }
  return bitmap;
}

}  // namespace

std::vector<wxString> IconNamesForType(const wxString& mimeType, const wxString& genericIcon) {
  if (mimeType.empty()) return {};
  wxString own = mimeType;
  own.Replace("/", "-");
  std::vector<wxString> names{own};
  if (!genericIcon.empty()) names.push_back(genericIcon);
  names.push_back(mimeType.BeforeFirst('/') + "-x-generic");
  return names;
}

FileTypeIcons::FileTypeIcons(int pixels)
    : pixels_(pixels), images_(std::make_unique<wxImageList>(pixels, pixels, true)) {
  images_->Add(ThemeIcon(wxART_FOLDER, pixels_));
  images_->Add(ThemeIcon(wxART_NORMAL_FILE, pixels_));
}

wxString FileTypeIcons::MimeTypeOf(const wxString& extension) {
  if (extension.empty()) return wxString();
  std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(extension));
  wxString mimeType;
  if (!type || !type->GetMimeType(&mimeType)) return wxString();
  return mimeType.Lower();
}

const wxString& FileTypeIcons::GenericIcon(const wxString& mimeType) {
  if (!genericIcons_) {
    genericIcons_ = std::make_unique<std::map<wxString, wxString>>();
    // "type/subtype:icon-name" lines; a folder earlier in the search path wins.
    for (const wxString& folder : DataFolders()) {
      wxTextFile file;
      const wxString path = folder + "/mime/generic-icons";
      if (!wxFileName::FileExists(path) || !file.Open(path)) continue;
      for (wxString line = file.GetFirstLine(); !file.Eof(); line = file.GetNextLine()) {
        if (line.Contains(":")) genericIcons_->emplace(line.BeforeFirst(':'), line.AfterFirst(':'));
      }
    }
  }
  static const wxString none;
  const auto found = genericIcons_->find(mimeType);
  return found == genericIcons_->end() ? none : found->second;
}

int FileTypeIcons::Add(const std::vector<wxString>& iconNames) {
  for (const wxString& name : iconNames) {
    const wxBitmap bitmap = ThemeIcon(name, pixels_);
    if (bitmap.IsOk()) return images_->Add(bitmap);
  }
  return kFile;
}

int FileTypeIcons::ForFile(const wxString& fileName) {
  const wxString extension = FileExtension(fileName).Lower();
  if (const auto known = byExtension_.find(extension); known != byExtension_.end()) {
    return known->second;
  }
  const wxString mimeType = MimeTypeOf(extension);
  int image = kFile;
  if (const auto seen = byType_.find(mimeType); seen != byType_.end()) {
    image = seen->second;
  } else if (!mimeType.empty()) {
    image = Add(IconNamesForType(mimeType, GenericIcon(mimeType)));
    byType_.emplace(mimeType, image);
  }
  byExtension_.emplace(extension, image);
  return image;
}
