// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/properties_dialog.h"

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "container/text_conversion.h"
#include "fat/dos_time.h"
#include "ui/human_size.h"

wxString FatDateText(uint16_t date) {
  if (date == 0) return L"\u2014";
  const LocalTime t = LocalTimeOfWords(date, 0);
  return wxString::Format("%04d-%02d-%02d", t.year, t.month, t.day);
}

wxString FatDateTimeText(uint16_t date, uint16_t time) {
  if (date == 0) return L"\u2014";
  const LocalTime t = LocalTimeOfWords(date, time);
  return FatDateText(date) + wxString::Format(" %02d:%02d:%02d", t.hour, t.minute, t.second);
}

wxString AttributeText(uint8_t attributes) {
  static const struct {
    uint8_t bit;
    const char* name;
  } kNames[] = {{0x01, wxTRANSLATE("Read-only")},
                {0x02, wxTRANSLATE("Hidden")},
                {0x04, wxTRANSLATE("System")},
                 {0x20, wxTRANSLATE("Archive")}};
  wxString text;
  for (const auto& entry : kNames) {
    if ((attributes & entry.bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += wxGetTranslation(entry.name);
  }
  return text.empty() ? wxString(_("None")) : text;
}

VLPropertiesDialog::VLPropertiesDialog(wxWindow* parent, const wxString& folder,
                                       const EntryProperties& entry)
    : wxDialog(parent, wxID_ANY,
               wxString::Format(_(L"\u201C%s\u201D Properties"), ShownName(entry.name)),
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER,
               "dialog") {
  rows = {
      {_("Name:"), ShownName(entry.name)},
      {_("Type:"), entry.isFolder ? _("Folder") : _("File")},
      {_("Location:"), folder},
  };
  if (!entry.isFolder) {
    const wxString bytes = wxString::Format(_("%s bytes"), wxString::Format("%u", entry.size));
    rows.push_back(
        {_("Size:"), entry.size < 1024
                         ? bytes
                         : wxString::Format("%s (%s)", HumanReadableSize(entry.size), bytes)});
  }
  rows.push_back({_("Modified:"), FatDateTimeText(entry.writeDate, entry.writeTime)});
  rows.push_back({_("Created:"), FatDateTimeText(entry.createDate, entry.createTime)});
  rows.push_back({_("Accessed:"), FatDateText(entry.accessDate)});
  rows.push_back({_("Short name:"), Widen(entry.shortName)});
  rows.push_back({_("Attributes:"), AttributeText(entry.attributes)});

  auto* grid = new wxFlexGridSizer(2, FromDIP(wxSize(12, 6)));
  grid->AddGrowableCol(1);
  for (const auto& [label, value] : rows) {
    grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTRE_VERTICAL);
    // Read-only fields rather than labels, so that a long name can be selected and copied.
    auto* field = new wxTextCtrl(this, wxID_ANY, value, wxDefaultPosition, FromDIP(wxSize(300, -1)),
                                 wxTE_READONLY | wxBORDER_NONE);
    field->SetBackgroundColour(GetBackgroundColour());
    grid->Add(field, 1, wxEXPAND);
  }
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 1, wxEXPAND | wxALL, FromDIP(12));
  column->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM,
              FromDIP(12));
  SetSizerAndFit(column);
  CentreOnParent();
}
