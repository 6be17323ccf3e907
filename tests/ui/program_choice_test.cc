// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file whose type has no program, and Open With: the desktop's programs for the type
// are offered, and the one chosen gets the copy.
#include <gtest/gtest.h>
#include <wx/choicdlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <memory>

#include "tests/ui/leaving_fixture.h"
#include "ui/ids.h"

namespace {

class ProgramChoiceTest : public LeavingTest {
 protected:
  void SetUp() override {
    LeavingTest::SetUp();
    List()->desktop.hasDefault = [this](const wxString& path) {
      return !path.EndsWith(".bin");  // no program is set for .bin files
    };
    List()->desktop.programsFor = [this](const wxString& name) {
      asked.push_back(name);
      return programs;
    };
    List()->desktop.start = [this](const wxString& id, const wxString& path) {
      started.push_back({id.utf8_string(), path.utf8_string()});
      return true;
    };
    Open(ListingContainer());
    EnterPath("/docs");
  }
  bool MenuEnabled(int id) {
    frame->DoMenuUpdates();
    return frame->GetMenuBar()->IsEnabled(id);
  }

  std::vector<ProgramChoice> programs = {{"org.example.Hex.desktop", "Hex Viewer"},
                                         {"org.example.Edit.desktop", "Text Editor"}};
  std::vector<wxString> asked;  // the names the programs were asked for
  std::vector<std::pair<std::string, std::string>> started;
};

// Picks the program at `index` in the list of programs, noting what the list and the text above
// it showed.
ExpectDialog<wxSingleChoiceDialog> Pick(int index, wxArrayString* shown, wxString* question) {
  return ExpectDialog<wxSingleChoiceDialog>([=](wxSingleChoiceDialog* dialog) {
    for (wxWindow* child : dialog->GetChildren()) {
      if (auto* list = dynamic_cast<wxListBox*>(child)) *shown = list->GetStrings();
      if (auto* text = dynamic_cast<wxStaticText*>(child)) *question = text->GetLabel();
    }
    dialog->SetSelection(index);
    return wxID_OK;
  });
}

// A type without a program says so, and offers Open With; the program chosen gets the copy and
// the desktop's opener is never started for it.
TEST_F(ProgramChoiceTest, ATypeWithoutAProgramOffersOpenWith) {
  Select({"k1023.bin", "k1536.dat"});
  SeenMessage seen;
  wxString yesLabel;
  wxArrayString shown;
  wxString question;
  VL_TEST_DIALOG(Activate(IndexOf("k1023.bin")),
                 ExpectDialog<wxMessageDialog>([&](wxMessageDialog* dialog) {
                   seen = {dialog->GetMessage(), dialog->GetCaption(),
                           dialog->GetMessageDialogStyle(), dialog->GetExtendedMessage()};
                   yesLabel = dialog->GetYesLabel();
                   return wxID_YES;
                 }),
                 Pick(1, &shown, &question));
  EXPECT_EQ(seen.text, wxString::FromUTF8("No program is set to open \u201ck1023.bin\u201d."));
  EXPECT_EQ(seen.extended, "Choose a program to open it with.");
  EXPECT_EQ(yesLabel, wxString::FromUTF8("Open _With\u2026"));
  EXPECT_EQ(question, wxString::FromUTF8("Open \u201ck1023.bin\u201d with:"));
  EXPECT_EQ(std::vector<wxString>(shown.begin(), shown.end()),
            (std::vector<wxString>{"Hex Viewer", "Text Editor"}));
  const fs::path batch = temp / "~VL0VL~";
  EXPECT_EQ(started, (std::vector<std::pair<std::string, std::string>>{
                         {"org.example.Edit.desktop", (batch / "k1023.bin").string()}}));
  // The file with a program goes to the desktop's opener as before; both copies are watched.
  EXPECT_EQ(OpenerCalls(1), (std::vector<std::string>{(batch / "k1536.dat").string()}));
  EXPECT_EQ(List()->watchList.size(), 2u);

  // Cancel starts nothing.
  started.clear();
  Select({"k1023.bin"});
  VL_TEST_DIALOG(Activate(IndexOf("k1023.bin")),
                 ExpectDialog<wxMessageDialog>([](wxMessageDialog*) { return wxID_NO; }));
  EXPECT_TRUE(started.empty());
}

// File > Open With and the pop-up menu's: for any file, enabled while a file is selected; the
// program chosen opens every selected file; Cancel extracts nothing.
TEST_F(ProgramChoiceTest, OpenWithIsOfferedForEveryFile) {
  Select({"old"});
  EXPECT_FALSE(MenuEnabled(kOpenWithId));
  std::unique_ptr<wxMenu> menu(List()->BuildContextMenu());
  EXPECT_FALSE(menu->IsEnabled(kOpenWithId));

  Select({"old", "k1024.exe", "k1536.dat"});
  EXPECT_TRUE(MenuEnabled(kOpenWithId));
  menu.reset(List()->BuildContextMenu());
  EXPECT_TRUE(menu->IsEnabled(kOpenWithId));

  VL_TEST_DIALOG(Menu(kOpenWithId), ExpectDialog<wxSingleChoiceDialog>(
                                        [](wxSingleChoiceDialog*) { return wxID_CANCEL; }));
  EXPECT_TRUE(FolderEntries(temp / "~VL0VL~").empty()) << "nothing extracted";
  EXPECT_TRUE(started.empty());

  wxArrayString shown;
  wxString question;
  VL_TEST_DIALOG(Menu(kOpenWithId), Pick(0, &shown, &question));
  EXPECT_EQ(asked.back(), "k1024.exe") << "the programs for the first file's type";
  const std::string folder = fs::path(List()->watchList[0].hostPath.utf8_string()).parent_path();
  EXPECT_EQ(started, (std::vector<std::pair<std::string, std::string>>{
                         {"org.example.Hex.desktop", folder + "/k1024.exe"},
                         {"org.example.Hex.desktop", folder + "/k1536.dat"}}));
  EXPECT_TRUE(openerArgv.empty()) << "the desktop's opener is not asked";
}

// No desktop entry takes the type: the box says so and nothing is started.
TEST_F(ProgramChoiceTest, NoProgramForTheTypeIsTold) {
  programs.clear();
  Select({"k1024.exe"});
  SeenMessage seen;
  VL_TEST_DIALOG(Menu(kOpenWithId), RecordMessage(&seen));
  EXPECT_EQ(seen.text, wxString::FromUTF8(
                           "No program on this computer opens files like \u201ck1024.exe\u201d."));
  EXPECT_EQ(seen.caption, "Open With");
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(openerArgv.empty());
}

}  // namespace
