// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filesys.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "ui/image_view.h"

namespace {

std::function<void(wxHtmlWindow&)>& ClosedObserver() {
  static std::function<void(wxHtmlWindow&)> observer;
  return observer;
}

}  // namespace

void SetViewerClosedObserver(std::function<void(wxHtmlWindow& html)> observer) {
  ClosedObserver() = std::move(observer);
}

void RegisterViewerImageHandlers() {
  // The toolkit refuses a second handler of a type it has, so adding all again only fills gaps.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr ||
      wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr ||
      wxImage::FindHandler(wxBITMAP_TYPE_GIF) == nullptr) {
    wxInitAllImageHandlers();
  }
}

namespace {

constexpr long kViewerStyle =
    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER;

wxButton* OkButton(wxDialog& dialog) {
  return new wxButton(&dialog, wxID_OK, _("Ok"), wxDefaultPosition, wxDefaultSize, 0,
                      wxDefaultValidator, "button");
}

// The picture held in "memory:" + `memoryName`, or an invalid image when the file is none the
// decoders know (it is then shown as a page).
wxImage DecodePicture(const wxString& memoryName) {
  wxLogNull quiet;  // a file that is no picture is not an error here
  wxFileSystem files;
  std::unique_ptr<wxFSFile> file(files.OpenFile("memory:" + memoryName));
  wxImage image;
  if (file == nullptr || file->GetStream() == nullptr) return image;
  wxInputStream& stream = *file->GetStream();
  if (!wxImage::CanRead(stream) || !image.LoadFile(stream)) return wxImage();
  return image;
}

// Pictures open whole: one larger than most of the screen is scaled down to fit, and the check
// box shows it at 100 % with scroll bars.
void ShowPicture(wxWindow* parent, const wxString& memoryName, wxImage picture) {
  wxDialog dialog(parent, wxID_ANY, memoryName, wxDefaultPosition, wxDefaultSize, kViewerStyle,
                  "dialog");
  const wxSize pictureSize = picture.GetSize();
  const int display = wxDisplay::GetFromWindow(parent != nullptr ? parent : &dialog);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
  // Room for the frame, the button row and some of the desktop around the dialog.
  const wxSize room(std::max(200, area.width * 9 / 10 - 40),
                    std::max(150, area.height * 9 / 10 - 120));
  const double scale =
      std::min({1.0, double(room.x) / pictureSize.x, double(room.y) / pictureSize.y});
  const wxSize viewSize(std::max(100, int(pictureSize.x * scale)),
                        std::max(80, int(pictureSize.y * scale)));

  auto* view = new VLImageView(&dialog, std::move(picture));
  view->SetInitialSize(viewSize);
  view->SetFit(true);
  auto* fit = new wxCheckBox(&dialog, wxID_ANY, _("&Fit to window"), wxDefaultPosition,
                             wxDefaultSize, 0, wxDefaultValidator, "fitToWindow");
  fit->SetValue(true);
  fit->Enable(scale < 1);
  fit->Bind(wxEVT_CHECKBOX, [view](wxCommandEvent& event) { view->SetFit(event.IsChecked()); });

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxStaticText(
                   &dialog, wxID_ANY,
                   wxString::Format(_("%s pixels"), wxString::Format(L"%d \u00D7 %d", pictureSize.x,
                                                                     pictureSize.y))),
               0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 15);
  buttons->Add(fit, 0, wxALIGN_CENTER_VERTICAL);
  buttons->AddStretchSpacer();
  buttons->Add(OkButton(dialog), 0, wxALIGN_CENTER_VERTICAL);
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(view, 1, wxEXPAND | wxALL, 5);
  box->Add(buttons, 0, wxEXPAND | wxALL, 10);
  dialog.SetSizer(box);
  box->SetSizeHints(&dialog);
  dialog.SetMinSize(wxSize(300, 200));
  dialog.Layout();
  dialog.Centre(wxBOTH);
  dialog.ShowModal();
  view->Wipe();
}

}  // namespace

void ShowViewer(wxWindow* parent, const wxString& memoryName) {
  RegisterViewerImageHandlers();
  if (wxImage picture = DecodePicture(memoryName); picture.IsOk()) {
    ShowPicture(parent, memoryName, std::move(picture));
    return;
  }
  wxDialog dialog(parent, wxID_ANY, memoryName, wxDefaultPosition, wxDefaultSize, kViewerStyle,
                  "dialog");
  auto* html = new wxHtmlWindow(&dialog, wxID_ANY, wxDefaultPosition, wxSize(640, 480),
                                wxHW_SCROLLBAR_AUTO, "htmlWindow");
  html->SetBorders(0);
  html->LoadPage("memory:" + memoryName);
  // The window takes the size of the laid-out page, which becomes its minimum in the layout
  // (the initial 640 by 480 would otherwise stay the minimum).
  if (const wxHtmlContainerCell* page = html->GetInternalRepresentation()) {
    const wxSize content(page->GetWidth(), page->GetHeight());
    html->SetSize(content);
    html->SetMinSize(content);
  }

  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(html, 1, wxEXPAND | wxALL, 5);
  box->Add(new wxStaticLine(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                            "staticLine"),
           0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  box->Add(OkButton(dialog), 0, wxALIGN_RIGHT | wxALL, 15);
  dialog.SetSizer(box);
  box->SetSizeHints(&dialog);
  dialog.Centre(wxBOTH);
  dialog.ShowModal();
  // The window lets go of its copy of the page (its words, the title) at once, before the
  // in-memory file is wiped.
  html->SetPage(wxEmptyString);
  if (ClosedObserver()) ClosedObserver()(*html);
}
