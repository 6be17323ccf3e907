// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/secret_field.h"

#include <cstring>

// Moves passwords from text fields into a SecureBuffer and overwrites the copies made on the way;
// TakeSecret ends with WipeSecret, so a field can be taken only once.
wxTextCtrl* NewSecretField(wxWindow* parent) {
  return new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                        wxTE_PASSWORD);
}

SecureBuffer TakeSecret(wxTextCtrl* field) {
  wxString text = field->GetValue();
  const wxScopedCharBuffer utf8 = text.utf8_str();
  SecureBuffer narrow(utf8.length() + 1);
  std::memcpy(narrow.data(), utf8.data(), utf8.length());
  WipeMemory(const_cast<char*>(utf8.data()), utf8.length());
  for (wxString::iterator it = text.begin(); it != text.end(); ++it) *it = wxUniChar(0);
  WipeSecret(field);
  return narrow;
}

void WipeSecret(wxTextCtrl* field) {
  const size_t length = field->GetValue().length();
  // ChangeValue, unlike SetValue, sends no text event.
  if (length > 0) field->ChangeValue(wxString('\0', length));
  field->ChangeValue(wxEmptyString);
}

bool SameSecret(const wxTextCtrl* a, const wxTextCtrl* b) { return a->GetValue() == b->GetValue(); }

// Bytes, not characters: "é" counts as 2.
size_t SecretBytes(const wxTextCtrl* field) { return field->GetValue().utf8_str().length(); }
