// SPDX-License-Identifier: GPL-3.0-or-later
// The two list dialogs (favorites, colour rules) and their add and edit dialogs share one shape:
// columns and buttons, the pop-up menu's commands on the selected row, activation to edit.
#include <gtest/gtest.h>
#include <wx/button.h>

#include "tests/ui/ui_fixture.h"
#include "ui/add_colour_dialog.h"
#include "ui/add_favorite_dialog.h"
#include "ui/colours_dialog.h"
#include "ui/favorites_dialog.h"
#include "ui/ids.h"

namespace {

std::vector<wxString> Columns(wxListCtrl* list) {
  std::vector<wxString> titles;
  for (int i = 0; i < list->GetColumnCount(); ++i) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(i, item);
    titles.push_back(item.GetText());
  }
  return titles;
}

std::vector<wxString> Buttons(wxWindow* dialog) {
  std::vector<wxString> labels;
  for (wxWindow* child : dialog->GetChildren()) {
    if (auto* button = dynamic_cast<wxButton*>(child)) labels.push_back(button->GetLabel());
  }
  return labels;
}

std::vector<wxString> Column(wxListCtrl* list, int column) {
  std::vector<wxString> texts;
  for (long i = 0; i < list->GetItemCount(); ++i) texts.push_back(list->GetItemText(i, column));
  return texts;
}

void Command(wxDialog* dialog, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(dialog);
  dialog->ProcessWindowEvent(event);
}

void ActivateRow(wxListCtrl* list, long row) {
  wxListEvent event(wxEVT_LIST_ITEM_ACTIVATED, kDialogListId);
  event.SetEventObject(list);
  event.m_itemIndex = row;
  list->GetEventHandler()->ProcessEvent(event);
}

using ListEditorTest = FrameTest;

TEST_F(ListEditorTest, ColumnsButtonsAndEntryDialogsKeepTheirTexts) {
  VLFavorites favorites(frame, wxID_ANY, "Favorites");
  EXPECT_EQ(favorites.GetName(), "dialog");
  EXPECT_EQ(Columns(favorites.listCtrl), (std::vector<wxString>{"No.", "Name", "Path"}));
  const wxString add = wxString::FromUTF8("&Add\u2026"), edit = wxString::FromUTF8("&Edit\u2026");
  EXPECT_EQ(Buttons(&favorites), (std::vector<wxString>{add, edit, "&Delete", "&OK", "&Cancel"}));
  VLColours colours(frame, wxID_ANY, "Colours");
  EXPECT_EQ(Columns(colours.listCtrl), (std::vector<wxString>{"Extension", "Colour"}));
  EXPECT_EQ(Buttons(&colours), (std::vector<wxString>{add, edit, "&Delete", "&Restore Defaults",
                                                      "&OK", "&Cancel"}));
  EXPECT_GE(colours.GetSize().x, 480);
  EXPECT_GE(colours.GetSize().y, 240);

  VLAddFavorite addFavorite(frame, wxID_ANY, "Add");
  EXPECT_EQ(Buttons(&addFavorite),
            (std::vector<wxString>{wxString::FromUTF8("&Browse\u2026"), "&Ok", "&Cancel"}));
  // The fields line up: both start at the same x.
  EXPECT_EQ(addFavorite.nameField->GetPosition().x, addFavorite.pathField->GetPosition().x);
  EXPECT_EQ(addFavorite.nameField->GetToolTipText(), "Name for TrueCrypt container.");
  EXPECT_EQ(addFavorite.pathField->GetToolTipText(), "Path for TrueCrypt container.");
  EXPECT_EQ(addFavorite.FindWindow(kEditFirstFieldId), addFavorite.nameField);
  EXPECT_EQ(addFavorite.FindWindow(kEditSecondFieldId), addFavorite.pathField);
  VLAddColour addColour(frame, wxID_ANY, "Add");
  EXPECT_EQ(Buttons(&addColour), (std::vector<wxString>{"&Ok", "&Cancel"}));
  EXPECT_EQ(addColour.extensionField->GetToolTipText(), "File extension.");
  EXPECT_EQ(addColour.FindWindow(kEditSecondFieldId), addColour.colourPicker);
  EXPECT_GE(addColour.GetSize().x, 480);
}

// The list dialogs sit over the middle of the frame, and their columns show whole texts.
TEST_F(ListEditorTest, CentredOnTheFrameWithColumnsWideEnough) {
  frame->SetSize(100, 80, 900, 600);
  VLFavorites favorites(frame, wxID_ANY, "Favorites");
  const wxString longPath = "/home/someone/a/rather/long/folder/name/for/containers/vault.tc";
  favorites.favorites = {{"A favorite with a long name", longPath}};
  favorites.Fill();
  const wxRect outer = frame->GetScreenRect(), inner = favorites.GetScreenRect();
  EXPECT_NEAR(inner.x + inner.width / 2, outer.x + outer.width / 2, 2);
  EXPECT_NEAR(inner.y + inner.height / 2, outer.y + outer.height / 2, 2);
  for (int column : {1, 2}) {
    const wxString text = favorites.listCtrl->GetItemText(0, column);
    EXPECT_GE(favorites.listCtrl->GetColumnWidth(column),
              favorites.listCtrl->GetTextExtent(text).x)
        << text;
  }
}

TEST_F(ListEditorTest, CommandsNeedASelectedRowAndActivatingARowEditsIt) {
  VLFavorites favorites(frame, wxID_ANY, "Favorites");
  favorites.favorites = {{"one", "/1.tc"}, {"two", "/2.tc"}};
  favorites.Fill();
  // The Edit and Delete buttons follow the selection.
  EXPECT_FALSE(favorites.FindWindow(kDialogEditId)->IsEnabled());
  EXPECT_FALSE(favorites.FindWindow(kDialogDeleteId)->IsEnabled());
  EXPECT_TRUE(favorites.FindWindow(kDialogAddId)->IsEnabled());
  // Without a selection Edit and Delete change nothing and open no dialog.
  Command(&favorites, kDialogEditId);
  Command(&favorites, kDialogDeleteId);
  ActivateRow(favorites.listCtrl, 1);
  EXPECT_EQ(favorites.favorites.size(), 2u);
  favorites.listCtrl->Select(1);
  EXPECT_TRUE(favorites.FindWindow(kDialogEditId)->IsEnabled());
  EXPECT_TRUE(favorites.FindWindow(kDialogDeleteId)->IsEnabled());
  VL_TEST_DIALOG(ActivateRow(favorites.listCtrl, 1),
                 ExpectDialog<VLAddFavorite>([](VLAddFavorite* dialog) {
                   EXPECT_EQ(dialog->GetTitle(), "Edit Favorite TrueCrypt Container");
                   dialog->TransferDataToWindow();
                   EXPECT_EQ(dialog->nameField->GetValue(), "two");
                   dialog->nameField->SetValue("zwei");
                   dialog->TransferDataFromWindow();
                   return wxID_OK;
                 }));
  EXPECT_EQ(Column(favorites.listCtrl, 1), (std::vector<wxString>{"one", "zwei"}));
  // A cancelled add leaves the rows as they were.
  VL_TEST_DIALOG(Command(&favorites, kDialogAddId),
                 ExpectDialog<VLAddFavorite>([](VLAddFavorite*) { return wxID_CANCEL; }));
  EXPECT_EQ(Column(favorites.listCtrl, 0), (std::vector<wxString>{"1", "2"}));

  VLColours colours(frame, wxID_ANY, "Colours");
  colours.rules = {{"txt", *wxRED}, {"exe", *wxBLUE}};
  colours.Fill();
  Command(&colours, kDialogDeleteId);
  EXPECT_EQ(Column(colours.listCtrl, 0), (std::vector<wxString>{"exe", "txt"}));
  colours.listCtrl->Select(0);
  VL_TEST_DIALOG(ActivateRow(colours.listCtrl, 0),
                 ExpectDialog<VLAddColour>([](VLAddColour* dialog) {
                   EXPECT_EQ(dialog->GetTitle(), "Edit Colour for Files");
                   dialog->TransferDataToWindow();
                   EXPECT_EQ(dialog->extensionField->GetValue(), "exe");
                   dialog->extensionField->SetValue("zip");
                   dialog->TransferDataFromWindow();
                   return wxID_OK;
                 }));
  // The edited rule takes its place in the sorted rows.
  EXPECT_EQ(Column(colours.listCtrl, 0), (std::vector<wxString>{"txt", "zip"}));
  // The Delete button does what the menu command does.
  colours.listCtrl->Select(1);
  wxCommandEvent click(wxEVT_BUTTON, kDialogDeleteId);
  click.SetEventObject(colours.FindWindow(kDialogDeleteId));
  colours.FindWindow(kDialogDeleteId)->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(Column(colours.listCtrl, 0), (std::vector<wxString>{"txt"}));
}

}  // namespace
