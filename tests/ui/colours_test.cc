// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <wx/app.h>

#include "tests/ui/ui_fixture.h"
#include "ui/add_colour_dialog.h"
#include "ui/colours_dialog.h"
#include "ui/ids.h"

namespace {

class ColoursTest : public FrameTest {
 protected:
  static void Command(wxDialog* dialog, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(dialog);
    dialog->ProcessWindowEvent(event);
  }
  static void Click(wxDialog* dialog, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(dialog->FindWindow(id));
    dialog->FindWindow(id)->GetEventHandler()->ProcessEvent(event);
  }
  wxColour ColourOf(const wxString& name) const {
    for (long i = 0; i < List()->GetItemCount(); ++i) {
      if (List()->GetItemText(i) == name) {
        const wxColour colour = List()->GetItemTextColour(i);
        return colour.IsOk() ? colour : List()->GetTextColour();
      }
    }
    ADD_FAILURE() << "no item " << name.utf8_string();
    return wxColour();
  }
};

TEST_F(ColoursTest, DialogListsSortedRulesAndEditsThem) {
  frame->SetFileColours({{"txt", *wxRED}, {"exe", wxColour(105, 105, 105)}});
  wxString shownExtension;
  VL_TEST_DIALOG(Menu(kColourOptionsId), ExpectDialog<VLColours>([](VLColours* dialog) {
                   EXPECT_EQ(dialog->GetTitle(), "Manage Colour for Files");
                   EXPECT_EQ(dialog->listCtrl->GetItemText(0, 0), "exe");
                   EXPECT_EQ(dialog->listCtrl->GetItemText(0, 1), "#696969");
                   EXPECT_EQ(dialog->listCtrl->GetItemText(1, 0), "txt");
                   EXPECT_EQ(dialog->listCtrl->GetItemText(1, 1), "#FF0000");
                   // Each colour is shown as a swatch beside its code.
                   for (long row : {0, 1}) {
                     wxListItem cell;
                     cell.SetId(row);
                     cell.SetColumn(1);
                     cell.SetMask(wxLIST_MASK_IMAGE);
                     EXPECT_TRUE(dialog->listCtrl->GetItem(cell));
                     EXPECT_EQ(cell.GetImage(), row);
                   }
                   Command(dialog, kDialogAddId);
                   dialog->listCtrl->Select(2);  // "txt" after the sort: abc, exe, txt
                   Command(dialog, kDialogEditId);
                   return wxID_OK;
                 }),
                 ExpectDialog<VLAddColour>([](VLAddColour* dialog) {
                   EXPECT_EQ(dialog->GetTitle(), "Add Colour for Files");
                   dialog->extensionField->SetValue("abc");
                   dialog->colourPicker->SetColour(*wxBLUE);
                   dialog->TransferDataFromWindow();
                   return wxID_OK;
                 }),
                 ExpectDialog<VLAddColour>([&shownExtension](VLAddColour* dialog) {
                   dialog->TransferDataToWindow();
                   shownExtension = dialog->extensionField->GetValue();
                   EXPECT_EQ(dialog->colourPicker->GetColour(), *wxRED);
                   dialog->colourPicker->SetColour(*wxGREEN);
                   dialog->TransferDataFromWindow();
                   return wxID_OK;
                 }));
  EXPECT_EQ(shownExtension, "txt");
  ASSERT_EQ(frame->fileColours.size(), 3u);
  EXPECT_EQ(frame->fileColours[0].extension, "abc");
  EXPECT_EQ(frame->fileColours[0].colour, *wxBLUE);
  EXPECT_EQ(frame->fileColours[2].extension, "txt");
  EXPECT_EQ(frame->fileColours[2].colour, *wxGREEN);
}

// The add and edit dialog takes extensions lower-cased and without the dot, and refuses an
// extension with a dot inside and a colour text that names no colour, staying open.
TEST_F(ColoursTest, AddDialogNormalisesAndValidatesItsInput) {
  const struct {
    const char* extension;
    const char* colour;
    const char* kept;  // nullptr: refused
    const char* problem;
  } cases[] = {
      {".TXT", "#1e90ff", "txt", ""},
      {"  Log ", "blue", "log", ""},
      {"..jpg", "rgb(1, 2, 3)", "jpg", ""},
      {"", "red", "", ""},  // files without an extension
      {"tar.gz", "red", nullptr, "Type the extension without dots"},
      {"my ext", "red", nullptr, "Type the extension without dots"},
      {"txt", "not a colour", nullptr, "\u201cnot a colour\u201d is not a colour."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension + std::string(" / ") + c.colour);
    VLAddColour dialog(frame, wxID_ANY, "Add");
    dialog.extension = "old";
    dialog.colour = *wxBLACK;
    dialog.TransferDataToWindow();
    dialog.extensionField->SetValue(c.extension);
    dialog.colourPicker->GetTextCtrl()->SetValue(c.colour);
    const bool taken = dialog.TransferDataFromWindow();
    EXPECT_EQ(taken, c.kept != nullptr);
    EXPECT_EQ(dialog.problemText->IsShown(), c.kept == nullptr);
    if (c.kept != nullptr) {
      EXPECT_EQ(dialog.extension, c.kept);
      EXPECT_EQ(dialog.colour, ColourFromText(c.colour));
    } else {
      EXPECT_EQ(dialog.extension, "old") << "a refused input changes nothing";
      EXPECT_TRUE(dialog.problemText->GetLabel().StartsWith(wxString::FromUTF8(c.problem)))
          << dialog.problemText->GetLabel();
    }
  }
}

TEST_F(ColoursTest, RestoreDefaultsThenCancelLeavesTheTable) {
  const std::vector<FileColour> one = {{"log", *wxRED}};
  frame->SetFileColours(one);
  VL_TEST_DIALOG(Menu(kColourOptionsId), ExpectDialog<VLColours>([](VLColours* dialog) {
                   Click(dialog, kDialogRestoreDefaultsId);
                   EXPECT_EQ(dialog->listCtrl->GetItemCount(), 51);
                   EXPECT_EQ(dialog->listCtrl->GetItemText(0, 0), "7z");
                   return wxID_CANCEL;
                 }));
  ASSERT_EQ(frame->fileColours.size(), 1u);
  EXPECT_EQ(frame->fileColours[0].extension, "log");
}

TEST_F(ColoursTest, DeletingEveryRuleUncoloursTheListingAndSurvivesARestart) {
  Open(ListingContainer());
  EnterPath("/colours");
  EXPECT_EQ(ColourOf("setup.exe"), wxColour(0, 128, 0));
  VL_TEST_DIALOG(Menu(kColourOptionsId), ExpectDialog<VLColours>([](VLColours* dialog) {
                   while (dialog->listCtrl->GetItemCount() > 0) {
                     dialog->listCtrl->Select(0);
                     Command(dialog, kDialogDeleteId);
                   }
                   return wxID_OK;
                 }));
  EXPECT_TRUE(frame->fileColours.empty());
  EXPECT_EQ(frame->pathField->GetValue(), "/colours/");
  EXPECT_EQ(ColourOf("setup.exe"), List()->GetTextColour());
  EXPECT_EQ(ColourOf("report.txt"), List()->GetTextColour());
  frame->SaveSettings();
  RestartFrame();
  EXPECT_TRUE(frame->fileColours.empty());
}

TEST_F(ColoursTest, NewRulesRecolourTheShownFolder) {
  Open(ListingContainer());
  EnterPath("/colours");
  // (Pure red reads at 4.0:1 only on white and would be shown darker: a deeper one here.)
  const wxColour red(200, 0, 0);
  frame->SetFileColours({{"JPG", *wxBLUE}, {"", red}});
  EXPECT_EQ(ColourOf("photo.JPG"), *wxBLUE);
  EXPECT_EQ(ColourOf(".txt"), red);  // no extension: the empty rule
  EXPECT_EQ(ColourOf("report.txt"), List()->GetTextColour());
}

TEST_F(ColoursTest, ReplacingDeletesTheOldKeysAtOnce) {
  frame->SaveSettings();
  ASSERT_NE(dir.ReadSettings().find("ColourExt50=tif"), std::string::npos);
  frame->SetFileColours({});
  const std::string text = dir.ReadSettings();
  EXPECT_EQ(text.find("ColourExt"), std::string::npos) << text;
  EXPECT_NE(text.find("TotalColours=51"), std::string::npos) << text;
}

}  // namespace
