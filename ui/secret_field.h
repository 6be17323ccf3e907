// SPDX-License-Identifier: GPL-3.0-or-later
// Password fields of the container tools: their text taken into locked memory and the field
// wiped, and the fields' shared look.
#pragma once
#include <wx/textctrl.h>

#include "platform/secure_buffer.h"

// A password field (hidden text) of `parent`.
wxTextCtrl* NewSecretField(wxWindow* parent);
// The field's text as zero-terminated UTF-8 in locked memory; the field is wiped and emptied.
SecureBuffer TakeSecret(wxTextCtrl* field);
// Overwrites the field's text before emptying it, so the toolkit's buffer does not keep it.
void WipeSecret(wxTextCtrl* field);
// Whether the two fields hold the same text (compared without copies outside the fields).
bool SameSecret(const wxTextCtrl* a, const wxTextCtrl* b);
// The UTF-8 length of the field's text in bytes.
size_t SecretBytes(const wxTextCtrl* field);
