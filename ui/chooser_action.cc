// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit offers no label for a chooser's accept button, and on GTK makes it the stock
// "Open" button: the GTK dialog under the chooser is reached for that one button.
#include "ui/chooser_action.h"

#include <gtk/gtk.h>

namespace {

GtkWidget* AcceptButton(const wxDialog& chooser) {
  GtkWidget* widget = static_cast<GtkWidget*>(chooser.GetHandle());
  if (widget == nullptr || !GTK_IS_DIALOG(widget)) return nullptr;
  return gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
}

}  // namespace

void NameChooserAction(wxDialog& chooser, const wxString& label) {
  GtkWidget* button = AcceptButton(chooser);
  if (button == nullptr || !GTK_IS_BUTTON(button)) return;
  wxString mnemonic = label;
  mnemonic.Replace("_", "__");
  mnemonic.Replace("&", "_");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_button_set_use_stock(GTK_BUTTON(button), FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_button_set_image(GTK_BUTTON(button), nullptr);
  gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
  gtk_button_set_label(GTK_BUTTON(button), mnemonic.utf8_str());
}

wxString ChooserActionLabel(const wxDialog& chooser) {
  GtkWidget* button = AcceptButton(chooser);
  if (button == nullptr || !GTK_IS_BUTTON(button)) return wxString();
  const gchar* label = gtk_button_get_label(GTK_BUTTON(button));
  return label == nullptr ? wxString() : wxString::FromUTF8(label);
}
