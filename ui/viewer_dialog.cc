#include "ui/viewer_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include <utility>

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

void ShowViewer(wxWindow* parent, const wxString& memoryName) {
  RegisterViewerImageHandlers();
  wxDialog dialog(
      parent, wxID_ANY, memoryName, wxDefaultPosition, wxDefaultSize,
      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER,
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
  box->Add(new wxButton(&dialog, wxID_OK, _("Ok"), wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, "button"),
           0, wxALIGN_RIGHT | wxALL, 15);
  dialog.SetSizer(box);
  box->SetSizeHints(&dialog);
  dialog.Centre(wxBOTH);
  dialog.ShowModal();
  // The window lets go of its copy of the page (its words, the title) at once, before the
  // in-memory file is wiped.
  html->SetPage(wxEmptyString);
  if (ClosedObserver()) ClosedObserver()(*html);
}
