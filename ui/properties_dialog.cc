// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/properties_dialog.h"

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <ctime>

#include "container/text_conversion.h"
#include "ui/human_size.h"

namespace {

// The local time of `when`, false when it is not known.
bool LocalFields(const FsTime& when, std::tm* t) {
  const time_t seconds = static_cast<time_t>(when.seconds);
  // The order matters: localtime_r runs only for a known time, and it returns null when the year
  // does not fit, which then also counts as not known.
  return when.known && localtime_r(&seconds, t) != nullptr;
}

}  // namespace

wxString DateText(const FsTime& when) {
  std::tm t{};
  if (!LocalFields(when, &t)) return L"\u2014";
  // tm counts years from 1900 and months from 0, so tm_year 126 and tm_mon 11 give 2026-12.
  return wxString::Format("%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

wxString DateTimeText(const FsTime& when) {
  std::tm t{};
  if (!LocalFields(when, &t)) return L"\u2014";
  return DateText(when) + wxString::Format(" %02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

// Tests the bits in table order: 0x23 has 0x01, 0x02 and 0x20 set and gives "Read-only, Hidden,
// Archive". Bits outside the table are passed over, so 0x10 alone gives "None".
wxString AttributeText(uint32_t attributes) {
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
    // wxTRANSLATE only marks the names for the catalogue; the lookup happens here, on each call,
    // because the table is static and keeps the untranslated text.
    text += wxGetTranslation(entry.name);
  }
  return text.empty() ? wxString(_("None")) : text;
}

// Works in two steps: first it fills `rows` with finished text, then it makes one label and one
// field for each row. A row must therefore be added before the layout loop to be seen.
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
    const wxString bytes = wxString::Format(_("%s bytes"), wxString::Format("%llu", static_cast<unsigned long long>(entry.size)));
    // Below 1024 the byte count stands alone, as in "1023 bytes"; from 1024 on the rounded size
    // comes first and the exact count follows in brackets.
    rows.push_back(
        {_("Size:"), entry.size < 1024
                         ? bytes
                         : wxString::Format("%s (%s)", HumanReadableSize(entry.size), bytes)});
  }
  rows.push_back({_("Modified:"), DateTimeText(entry.writeTime)});
  rows.push_back({_("Created:"), DateTimeText(entry.createTime)});
  // FAT keeps the day of the last access only.
  rows.push_back({_("Accessed:"), DateText(entry.accessTime)});
  if (!entry.shortName.empty()) rows.push_back({_("Short name:"), Widen(entry.shortName)});
  rows.push_back({_("Attributes:"), AttributeText(entry.attributes)});

  auto* grid = new wxFlexGridSizer(2, FromDIP(wxSize(12, 6)));
  // The value column takes the extra width when the user widens the dialog.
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
  // Fits the dialog before centring it, since the position depends on the final size.
  SetSizerAndFit(column);
  CentreOnParent();
}
