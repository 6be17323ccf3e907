// SPDX-License-Identifier: GPL-3.0-or-later
// Every dialog of the program: Tab goes through its controls in the order they are laid out, top
// to bottom and left to right in a row, and it opens centred on the main window.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/entry_properties.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui/window_picture.h"
#include "ui/add_colour_dialog.h"
#include "ui/add_favorite_dialog.h"
#include "ui/change_password_dialog.h"
#include "ui/check_dialog.h"
#include "ui/colours_dialog.h"
#include "ui/confirm_file_replace.h"
#include "ui/failure_summary_dialog.h"
#include "ui/favorites_dialog.h"
#include "ui/header_backup_dialog.h"
#include "ui/keyfiles_dialog.h"
#include "ui/new_container_dialog.h"
#include "ui/password_dialog.h"
#include "ui/properties_dialog.h"
#include "ui/temp_options_dialog.h"

namespace {

// `window`'s rectangle in the coordinates of its dialog `top`.
wxRect RectIn(const wxWindow* window, const wxWindow* top) {
  wxRect rect = window->GetRect();
  for (const wxWindow* parent = window->GetParent(); parent != nullptr && parent != top;
       parent = parent->GetParent()) {
    rect.Offset(parent->GetPosition() + parent->GetClientAreaOrigin());
  }
  return rect;
}

// The controls that Tab stops at, in the order it visits them (the order of the children).
void TabStops(wxWindow* parent, std::vector<wxWindow*>* stops) {
  for (wxWindow* child : parent->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown()) continue;
    if (child->CanAcceptFocusFromKeyboard()) {
      stops->push_back(child);
    } else {
      TabStops(child, stops);
    }
  }
}

wxString Describe(const wxWindow* window) {
  return window->GetClassInfo()->GetClassName() + wxString(" \"") + window->GetLabel() + "\"";
}

// A failure naming the first pair of stops where Tab goes up, or left within a row.
void ExpectTabOrderFollowsLayout(wxDialog* dialog) {
  dialog->Layout();
  std::vector<wxWindow*> stops;
  TabStops(dialog, &stops);
  ASSERT_GE(stops.size(), 2u);
  for (size_t i = 1; i < stops.size(); ++i) {
    const wxRect a = RectIn(stops[i - 1], dialog), b = RectIn(stops[i], dialog);
    const bool sameRow = b.y < a.GetBottom() && a.y < b.GetBottom();
    const bool below = b.y >= a.GetBottom() - 2;
    EXPECT_TRUE(below || (sameRow && b.x >= a.x))
        << Describe(stops[i - 1]) << " at " << a.x << "," << a.y << " then " << Describe(stops[i])
        << " at " << b.x << "," << b.y;
  }
}

class DialogOrderTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    frame->SetSize(100, 80, 900, 600);
    frame->Show();
    wxTheApp->ProcessPendingEvents();
  }

  // The program's own dialogs, made over the frame.
  std::vector<std::pair<std::string, std::function<std::unique_ptr<wxDialog>()>>> Dialogs() {
    auto make = [](auto* dialog) { return std::unique_ptr<wxDialog>(dialog); };
    return {
        {"password", [=] { return make(new VLPasswordDialog(frame, "/data/demo.tc")); }},
        {"keyfiles",
         [=] {
           return make(new VLKeyfilesDialog(frame, {"/keys/a.bin", "/keys/b.bin"}));
         }},
        {"temporary folder",
         [=] { return make(new VLOptions(frame, wxID_ANY, "Temporary directory options")); }},
        {"favorites", [=] { return make(new VLFavorites(frame, wxID_ANY, "Favorites")); }},
        {"colours", [=] { return make(new VLColours(frame, wxID_ANY, "Colours")); }},
        {"add favorite", [=] { return make(new VLAddFavorite(frame, wxID_ANY, "Add")); }},
        {"add colour", [=] { return make(new VLAddColour(frame, wxID_ANY, "Add")); }},
        {"replace",
         [=] { return make(new VLConfirmFileReplace(frame, wxID_ANY, "Confirm File Replace")); }},
        {"failures",
         [=] {
           return make(new VLFailureSummary(frame, "Export", "2 files could not be copied.",
                                            {{"a.txt", "No room."}, {"b.txt", "No room."}}));
         }},
        {"properties",
         [=] {
           EntryProperties entry;
           entry.name = "report.txt";
           entry.shortName = "REPORT.TXT";
           entry.size = 1024;
           return make(new VLPropertiesDialog(frame, "/docs/", entry));
         }},
    };
  }

  // The container tools' dialogs, each with every optional row shown and filled.
  std::vector<std::pair<std::string, std::function<std::unique_ptr<wxDialog>()>>> ToolDialogs() {
    auto make = [](auto* dialog) { return std::unique_ptr<wxDialog>(dialog); };
    const wxString container = "/home/someone/Documents/containers/a rather long name.hc";
    const wxString reason =
        "The password or the keyfiles are wrong, or this file is not a TrueCrypt or VeraCrypt "
        "container.";
    return {
        {"new container",
         [=] {
           auto* dialog = new VLNewContainerDialog(frame);
           dialog->hiddenBox->SetValue(true);
           wxCommandEvent checked(wxEVT_CHECKBOX, dialog->hiddenBox->GetId());
           checked.SetInt(1);
           dialog->hiddenBox->GetEventHandler()->ProcessEvent(checked);
           dialog->SetKeyfiles({"/keys/a.bin", "/keys/b.bin"});
           // The longest chain's name must not widen the dialog.
           dialog->chainChoice->SetStringSelection("Kuznyechik-Serpent-Camellia");
           dialog->ShowProblem(reason);
           return make(dialog);
         }},
        {"change password",
         [=] {
           auto* dialog = new VLChangePasswordDialog(frame, container);
           dialog->changeKeyfilesBox->SetValue(true);
           dialog->newKeyfilesButton->Enable();
           dialog->SetKeyfiles({"/keys/a.bin"});
           dialog->SetNewKeyfiles({"/keys/b.bin", "/keys/c.bin"});
           dialog->ShowProblem(reason);
           return make(dialog);
         }},
        {"back up header",
         [=] {
           auto* dialog = new VLBackUpHeaderDialog(frame, container);
           dialog->ShowProblem(reason);
           return make(dialog);
         }},
        {"restore header",
         [=] {
           auto* dialog = new VLRestoreHeaderDialog(frame, container);
           dialog->SetKeyfiles({"/keys/a.bin"});
           dialog->ShowProblem(reason);
           return make(dialog);
         }},
        {"check",
         [=] {
           VolumeCheck check;
           check.problems = {"/docs/report.txt: shares cluster 120 with /docs/old/notes.txt",
                             "/: 3 lost clusters"};
           check.lostClusters = 3;
           check.repairable = true;
           return make(new VLCheckDialog(frame, "a rather long name.hc", check, true));
         }},
    };
  }

  // Both lists.
  std::vector<std::pair<std::string, std::function<std::unique_ptr<wxDialog>()>>> AllDialogs() {
    auto all = Dialogs();
    for (auto& tool : ToolDialogs()) all.push_back(std::move(tool));
    return all;
  }
};

TEST_F(DialogOrderTest, TabFollowsTheLayoutTopToBottom) {
  for (auto& [name, make] : AllDialogs()) {
    SCOPED_TRACE(name);
    std::unique_ptr<wxDialog> dialog = make();
    ExpectTabOrderFollowsLayout(dialog.get());
  }
}

TEST_F(DialogOrderTest, DialogsOpenCentredOnTheFrame) {
  const wxPoint centre = frame->GetScreenRect().GetPosition() + frame->GetSize() / 2;
  for (auto& [name, make] : AllDialogs()) {
    SCOPED_TRACE(name);
    std::unique_ptr<wxDialog> dialog = make();
    const wxRect rect = dialog->GetScreenRect();
    const wxPoint own = rect.GetPosition() + rect.GetSize() / 2;
    EXPECT_NEAR(own.x, centre.x, 2);
    EXPECT_NEAR(own.y, centre.y, 2);
  }
}

// 1280 x 800 at GDK_SCALE=2 leaves 640 x 400 of the toolkit's pixels, less a title bar and a
// panel: the password dialog fits there with every choice and a two-line reason shown.
TEST_F(DialogOrderTest, ThePasswordDialogFitsASmallScreenAtDoubleScale) {
  VLPasswordDialog dialog(frame, "/home/someone/Documents/containers/a rather long name.hc");
  dialog.SetKeyfiles({"/keys/a.bin", "/keys/b.bin"});
  dialog.SetPim(485);
  dialog.ShowProblem(
      "The password or the keyfiles are wrong, or this file is not a TrueCrypt or VeraCrypt "
      "container.");
  // The client area: the window manager's title bar comes on top, within the 60 kept free.
  const wxSize size = dialog.GetClientSize();
  EXPECT_LE(size.x, 640);
  EXPECT_LE(size.y, 400 - 60) << size.x << " x " << size.y;
}

}  // namespace

namespace {

// The container tools' dialogs fit the same room as the password dialog, with every row shown
// and a two-line reason. With VL_SCREENSHOT_DIR set, each is saved there as tool-NAME.png for a
// look.
TEST_F(DialogOrderTest, TheToolDialogsFitASmallScreenAtDoubleScale) {
  const char* shotDir = std::getenv("VL_SCREENSHOT_DIR");
  for (auto& [name, make] : ToolDialogs()) {
    SCOPED_TRACE(name);
    std::unique_ptr<wxDialog> dialog = make();
    const wxSize size = dialog->GetClientSize();
    EXPECT_LE(size.x, 640);
    EXPECT_LE(size.y, 400 - 60) << size.x << " x " << size.y;
    // The client area holds what the layout needs, and every control lies inside it.
    const wxSize needed = dialog->GetSizer()->GetMinSize();
    EXPECT_GE(size.x, needed.x);
    EXPECT_GE(size.y, needed.y) << "the layout needs " << needed.x << " x " << needed.y;
    for (wxWindow* child : dialog->GetChildren()) {
      if (!child->IsShown()) continue;
      EXPECT_LE(child->GetRect().GetRight(), size.x) << Describe(child);
      EXPECT_LE(child->GetRect().GetBottom(), size.y) << Describe(child);
    }
  }
  if (shotDir == nullptr) return;
  // Twice: the first window a test program shows is drawn at the toolkit's first guess of its
  // size; the second round draws each dialog at the size it keeps.
  for (int round = 0; round < 2; ++round) {
    for (auto& [name, make] : ToolDialogs()) {
      std::unique_ptr<wxDialog> dialog = make();
      dialog->Show();
      wxString file = name;
      file.Replace(" ", "_");
      EXPECT_TRUE(SaveWindowPicture(dialog.get(), wxString(shotDir) + "/tool-" + file + ".png"));
    }
  }
}

}  // namespace
