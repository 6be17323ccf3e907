// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/new_container_dialog.h"

#include <wx/filename.h>
#include <wx/gbsizer.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/valtext.h>

#include <initializer_list>

#include "container/container.h"
#include "ui/dialog_layout.h"
#include "ui/human_size.h"
#include "ui/secret_field.h"
#include "ui/tool_dialog_rows.h"
#include "volume/cipher_suite.h"
#include "volume/header_kdf.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_volume.h"

namespace {

// The rows of the size units, as multiples of a byte.
constexpr uint64_t kUnitBytes[] = {uint64_t{1} << 10, uint64_t{1} << 20, uint64_t{1} << 30};

wxChoice* NewUnitChoice(wxWindow* parent) {
  auto* choice = new wxChoice(parent, wxID_ANY);
  choice->Append(_("KiB"));
  choice->Append(_("MiB"));
  choice->Append(_("GiB"));
  choice->SetSelection(1);
  return choice;
}

// The size in the field times its unit; false for an empty field, no number or an overflow.
bool ReadSize(const wxTextCtrl* field, const wxChoice* unit, uint64_t* bytes) {
  unsigned long long number = 0;
  const wxString text = field->GetValue().Strip(wxString::both);
  if (text.empty() || !text.ToULongLong(&number) || unit->GetSelection() < 0) return false;
  const uint64_t scale = kUnitBytes[unit->GetSelection()];
  if (number > UINT64_MAX / scale) return false;
  *bytes = number * scale;
  return true;
}

wxString FileSystemTitle(NewFileSystem kind) {
  switch (kind) {
    case NewFileSystem::kExFat:
      return "exFAT";
    case NewFileSystem::kNtfs:
      return "NTFS";
    case NewFileSystem::kExt4:
      return "ext4";
    case NewFileSystem::kFat:
      break;
  }
  return "FAT";
}

}  // namespace

wxString HashTitle(const std::string& name) {
  static const std::pair<const char*, const char*> kTitles[] = {
      {"sha512", "SHA-512"},       {"sha256", "SHA-256"},      {"whirlpool", "Whirlpool"},
      {"ripemd160", "RIPEMD-160"}, {"rmd160", "RIPEMD-160"},   {"sha1", "SHA-1"},
      {"streebog", "Streebog"},    {"blake2s", "BLAKE2s-256"}, {"argon2id", "Argon2id"}};
  for (const auto& [key, title] : kTitles) {
    if (name == key) return title;
  }
  return wxString::FromUTF8(name);
}

VLNewContainerDialog::VLNewContainerDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("New Container"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  chooseFile = [](wxWindow* owner) {
    return ChooseNewFile(owner, _("New Container File"), _("&Create"));
  };
  // The controls are made in the order of the layout, which is the order Tab visits them.
  const PathRow fileRow = MakePathRow(this, _("&File:"), &chooseFile);
  pathField = fileRow.field;
  browseButton = fileRow.browse;
  auto* sizeLabel = new wxStaticText(this, wxID_ANY, _("&Size:"));
  sizeField = new wxTextCtrl(this, wxID_ANY, "64", wxDefaultPosition, wxSize(FromDIP(80), -1), 0,
                             wxTextValidator(wxFILTER_DIGITS));
  sizeUnit = NewUnitChoice(this);
  auto* fileSystemLabel = new wxStaticText(this, wxID_ANY, _("File s&ystem:"));
  fileSystemChoice = new wxChoice(this, wxID_ANY);
  fileSystems_ = {NewFileSystem::kFat, NewFileSystem::kExFat, NewFileSystem::kNtfs,
                  NewFileSystem::kExt4};
  for (NewFileSystem kind : fileSystems_) fileSystemChoice->Append(FileSystemTitle(kind));
  fileSystemChoice->SetSelection(0);
  auto* formatLabel = new wxStaticText(this, wxID_ANY, _("F&ormat:"));
  formatChoice = new wxChoice(this, wxID_ANY);
  formatChoice->Append(_("VeraCrypt"));
  formatChoice->Append(_("TrueCrypt"));
  formatChoice->Append(_("TrueCrypt LRW (4.x)"));
  formatChoice->SetSelection(0);
  auto* chainLabel = new wxStaticText(this, wxID_ANY, _("&Encryption:"));
  chainChoice = new wxChoice(this, wxID_ANY);
  // The longest chains ("Kuznyechik-Serpent-Camellia") would set the dialog's width.
  chainChoice->SetMinSize(wxSize(FromDIP(170), -1));
  auto* hashLabel = new wxStaticText(this, wxID_ANY, _("&Hash:"));
  hashChoice = new wxChoice(this, wxID_ANY);
  auto* pimLabel = new wxStaticText(this, wxID_ANY, _("P&IM:"));
  pimField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                            wxSize(FromDIP(80), -1), 0, wxTextValidator(wxFILTER_DIGITS));
  pimField->SetMaxLength(7);
  pimField->SetHint(_("default"));
  pimField->SetToolTip(_("VeraCrypt only; empty or 0 for the default"));
  auto* passwordLabel = new wxStaticText(this, wxID_ANY, _("&Password:"));
  passwordField = NewSecretField(this);
  auto* repeatLabel = new wxStaticText(this, wxID_ANY, _("&Repeat:"));
  repeatField = NewSecretField(this);
  keyfilesRow_ = MakeKeyfilesRow(this, _(L"&Keyfiles\u2026"), &keyfiles_);
  keyfilesButton = keyfilesRow_.button;
  keyfilesLabel = keyfilesRow_.summary;
  hiddenBox = new wxCheckBox(this, wxID_ANY, _("Hi&dden volume:"));
  hiddenBox->SetToolTip(
      _("A second volume at the end of the outer volume's free space, opened with its own "
        "password. Nothing in the container shows that it is there."));
  hiddenSizeField = new wxTextCtrl(this, wxID_ANY, "16", wxDefaultPosition, wxSize(FromDIP(64), -1),
                                   0, wxTextValidator(wxFILTER_DIGITS));
  hiddenSizeUnit = NewUnitChoice(this);
  auto* hiddenPasswordLabel = new wxStaticText(this, wxID_ANY, _("Hidden p&assword:"));
  hiddenPasswordField = NewSecretField(this);
  auto* hiddenRepeatLabel = new wxStaticText(this, wxID_ANY, _("Re&peat:"));
  hiddenRepeatField = NewSecretField(this);
  problem = MakeProblemLine(this);

  const int gap = FromDIP(6), side = FromDIP(10);
  // Two pairs of label and control a row, one grid for all, so that the columns line up; the
  // keyfiles (of both volumes) and the hidden volume's box share the row before its passwords.
  auto* grid = new wxGridBagSizer(gap, gap);
  int row = 0, column = 0;
  // Labels and fields in turn, four cells a row.
  auto add = [&](wxObject* item) {
    const int flags = wxALIGN_CENTER_VERTICAL | (column % 2 == 1 ? wxEXPAND : 0);
    if (auto* window = dynamic_cast<wxWindow*>(item)) {
      grid->Add(window, wxGBPosition(row, column), wxDefaultSpan, flags);
    } else {
      grid->Add(static_cast<wxSizer*>(item), wxGBPosition(row, column), wxDefaultSpan, flags);
    }
    if (++column == 4) ++row, column = 0;
  };
  auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
  sizeRow->Add(sizeField, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  sizeRow->Add(sizeUnit, 0, wxALIGN_CENTER_VERTICAL);
  for (wxObject* item : std::initializer_list<wxObject*>{
           sizeLabel, sizeRow, fileSystemLabel, fileSystemChoice, formatLabel, formatChoice,
           chainLabel, chainChoice, hashLabel, hashChoice, pimLabel, pimField, passwordLabel,
           passwordField, repeatLabel, repeatField}) {
    add(item);
  }
  auto* hiddenRow = new wxBoxSizer(wxHORIZONTAL);
  hiddenRow->Add(keyfilesRow_.sizer, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3 * gap);
  hiddenRow->Add(hiddenBox, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  hiddenRow->Add(hiddenSizeField, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  hiddenRow->Add(hiddenSizeUnit, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(hiddenRow, wxGBPosition(row++, 0), wxGBSpan(1, 4), wxEXPAND);
  for (wxObject* item : std::initializer_list<wxObject*>{hiddenPasswordLabel, hiddenPasswordField,
                                                         hiddenRepeatLabel, hiddenRepeatField}) {
    add(item);
  }
  grid->AddGrowableCol(1);
  grid->AddGrowableCol(3);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(fileRow.sizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, side);
  sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, side);
  sizer->Add(MakeActionRow(this, problem, _("&Create")), 0, wxEXPAND | wxALL, side);
  SetSizer(sizer);
  SetSizer(sizer);

  formatChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { FillFormatChoices(); });
  hiddenBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { EnableHidden(); });
  Bind(wxEVT_BUTTON, &VLNewContainerDialog::OnCreate, this, wxID_OK);
  FillFormatChoices();
  EnableHidden();
  FinishDialogLayout(this, wxDefaultSize);
  pathField->SetFocus();
}

void VLNewContainerDialog::FillFormatChoices() {
  const VolumeFormat format = kNewContainerFormats[std::max(formatChoice->GetSelection(), 0)];
  chainChoice->Clear();
  chainIds_.clear();
  hashChoice->Clear();
  hashNames_.clear();
  if (format == VolumeFormat::kTrueCryptLrw) {
    for (int chain = 0; chain < kChainCount; ++chain) {
      chainIds_.push_back(chain);
      chainChoice->Append(kCipherChains[chain].name);
    }
    hashNames_ = {"rmd160", "sha1", "whirlpool"};
  } else {
    for (int chain = 0; chain < kXtsChainCount; ++chain) {
      if (!FormatOffersChain(format, chain)) continue;
      chainIds_.push_back(chain);
      chainChoice->Append(kXtsChains[chain].name);
    }
    for (const HeaderKdfInfo& kdf : kHeaderKdfs) {
      if (FormatOffersKdf(format, kdf.kdf)) hashNames_.push_back(kdf.name);
    }
  }
  for (const std::string& name : hashNames_) hashChoice->Append(HashTitle(name));
  chainChoice->SetSelection(0);
  // SHA-512 unless the generation lacks it; the LRW one starts with RIPEMD-160.
  int hash = 0;
  for (size_t i = 0; i < hashNames_.size(); ++i) {
    if (hashNames_[i] == "sha512") hash = int(i);
  }
  hashChoice->SetSelection(hash);
  pimField->Enable(format == VolumeFormat::kVeraCrypt);
}

void VLNewContainerDialog::EnableHidden() {
  const bool hidden = hiddenBox->GetValue();
  for (wxWindow* control : std::initializer_list<wxWindow*>{
           hiddenSizeField, hiddenSizeUnit, hiddenPasswordField, hiddenRepeatField}) {
    control->Enable(hidden);
  }
}

void VLNewContainerDialog::SetKeyfiles(const std::vector<wxString>& keyfiles) {
  keyfiles_ = keyfiles;
  ShowKeyfiles(keyfilesRow_, keyfiles_);
}

void VLNewContainerDialog::ClearPasswords() {
  for (wxTextCtrl* field : {passwordField, repeatField, hiddenPasswordField, hiddenRepeatField})
    WipeSecret(field);
}

void VLNewContainerDialog::ShowProblem(const wxString& message) {
  problemText = message;
  ShowProblemLine(this, problem, message);
}

wxString VLNewContainerDialog::ReadChoices(CreateOptions* options, wxString* path) const {
  *path = pathField->GetValue().Strip(wxString::both);
  if (path->empty()) return _("Choose a file for the new container.");
  const wxFileName name(*path);
  if (wxFileName::Exists(*path, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW)) {
    return wxString::Format(
        _(L"\u201C%s\u201D exists already. A new container is never made over a file: choose "
          L"another name."),
        name.GetFullName());
  }
  options->format = kNewContainerFormats[std::max(formatChoice->GetSelection(), 0)];
  options->chainId = chainIds_.at(size_t(std::max(chainChoice->GetSelection(), 0)));
  options->hash = hashNames_.at(size_t(std::max(hashChoice->GetSelection(), 0)));
  options->fileSystem = fileSystems_.at(size_t(std::max(fileSystemChoice->GetSelection(), 0)));
  options->keyfiles.clear();
  for (const wxString& keyfile : keyfiles_) options->keyfiles.push_back(keyfile.utf8_string());
  options->pim = 0;
  if (options->format == VolumeFormat::kVeraCrypt && !pimField->GetValue().empty()) {
    unsigned long pim = 0;
    if (!pimField->GetValue().ToULong(&pim) || pim > static_cast<unsigned long>(kMaxPim))
      return wxString::Format(_("The PIM is a number from 0 to %d."), kMaxPim);
    options->pim = static_cast<int>(pim);
  }
  options->hiddenSize = 0;
  if (hiddenBox->GetValue() && (!ReadSize(hiddenSizeField, hiddenSizeUnit, &options->hiddenSize) ||
                                options->hiddenSize == 0)) {
    return _("Give the hidden volume's size.");
  }
  if (options->hiddenSize > 0 && !TakesHiddenVolume(options->fileSystem))
    return _("A hidden volume can be made inside FAT or exFAT only.");
  if (!ReadSize(sizeField, sizeUnit, &options->size) || options->size == 0)
    return _("Give the container's size.");
  if (options->size < SmallestContainer(*options)) {
    return wxString::Format(options->hiddenSize > 0
                                ? _("A container of this kind with a hidden volume needs at "
                                    "least %s.")
                                : _("A container of this kind needs at least %s."),
                            HumanReadableSize(SmallestContainer(*options)));
  }
  if (options->hiddenSize > 0 && options->hiddenSize >= options->size)
    return _("The hidden volume must be smaller than the container.");
  const size_t longest = MaxPasswordBytes(options->format);
  if (!SameSecret(passwordField, repeatField)) return _("The two passwords differ.");
  if (passwordField->GetValue().empty() && keyfiles_.empty())
    return _("Type a password, or choose keyfiles.");
  if (SecretBytes(passwordField) > longest) {
    return wxString::Format(
        _("The password is longer than the format's own programs take (%zu bytes)."), longest);
  }
  if (options->hiddenSize > 0) {
    if (!SameSecret(hiddenPasswordField, hiddenRepeatField))
      return _("The two passwords of the hidden volume differ.");
    if (hiddenPasswordField->GetValue().empty() && keyfiles_.empty())
      return _("Type a password for the hidden volume.");
    if (SecretBytes(hiddenPasswordField) > longest) {
      return wxString::Format(_("The hidden volume's password is longer than the format's own "
                                "programs take (%zu bytes)."),
                              longest);
    }
    // One password would open the outer volume every time; the hidden one could not be reached.
    if (SameSecret(passwordField, hiddenPasswordField))
      return _("The hidden volume needs a password of its own, not the outer volume's.");
  }
  return wxString();
}

void VLNewContainerDialog::OnCreate(wxCommandEvent&) {
  CreateOptions options;
  wxString path;
  const wxString reason = ReadChoices(&options, &path);
  ShowProblem(reason);
  if (reason.empty()) EndModal(wxID_OK);
}
