// SPDX-License-Identifier: GPL-3.0-or-later
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include "tests/ui/ui_fixture.h"
#include "ui/ids.h"
#include "ui/temp_options_dialog.h"

namespace {

class TempOptionsTest : public FrameTest {
 protected:
  VLOptions& Options() { return frame->options; }

  void Click(int id) {
    wxWindow* button = Options().FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }

  // Shows the dialog from the menu with its real modal loop and does `act` once it is up; `act`
  // must close it (a dialog left open is a failure, and is cancelled).
  void ShowOptions(std::function<void()> act) {
    gRealModalAllowed = true;
    Options().CallAfter([this, act] {
      act();
      if (Options().IsModal()) {
        ADD_FAILURE() << "the dialog stayed open: " << Options().problemText->GetLabel();
        Options().EndModal(wxID_CANCEL);
      }
    });
    Menu(kTempDirOptionsId);
    gRealModalAllowed = false;
    EXPECT_FALSE(Options().IsShown());
  }

  struct Shown {
    wxString folder;
    int method;
    wxString eraser, arguments;
  };
  Shown Fields() {
    return {Options().folderField->GetValue(), Options().methodChoice->GetSelection(),
            Options().eraserPathField->GetValue(), Options().eraserArgumentsField->GetValue()};
  }
  void ExpectFields(const Shown& expected) {
    const Shown shown = Fields();
    EXPECT_EQ(shown.folder, expected.folder);
    EXPECT_EQ(shown.method, expected.method);
    EXPECT_EQ(shown.eraser, expected.eraser);
    EXPECT_EQ(shown.arguments, expected.arguments);
  }
  void ExpectValues(const Shown& expected) {
    EXPECT_EQ(Options().temporaryDirectory, expected.folder);
    EXPECT_EQ(Options().deleteTempMethod, expected.method);
    EXPECT_EQ(Options().eraserCommandline, expected.eraser);
    EXPECT_EQ(Options().eraserArguments, expected.arguments);
  }

  const Shown defaults{".", 2, "shred", "-z -n 1"};
  // A folder in the test's own directory, made now, as typed into the folder field.
  wxString MadeFolder(const char* name) {
    std::filesystem::create_directories(dir.path() / name);
    return wxString::FromUTF8((dir.path() / name).string());
  }
  const Shown stored{"/stored/tmp", 1, "/opt/eraser", "-x"};
  // The old frame goes first, so that nothing it writes on the way out mixes in.
  void StoreSettings() {
    DestroyFrame();
    dir.WriteSettings(
        "TemporaryDirectory=/stored/tmp\nDeleteTempMethod=1\nEraserCommandline=/opt/eraser\n"
        "EraserArguments=-x\n");
    frame = new VaultlensFrame("Vaultlens");
  }
};

TEST_F(TempOptionsTest, DefaultsWithoutSettingsFileAndTheLayout) {
  ExpectValues(defaults);
  ExpectFields(defaults);
  EXPECT_EQ(Options().methodChoice->GetStringSelection(), "Vaultlens secure delete");
  EXPECT_EQ(Options().GetTitle(), "Temporary directory options");
  EXPECT_EQ(Options().GetName(), "dialog");
  EXPECT_EQ(frame->tempDirectory, TempDirectoryFor("."));
  // The default shows where it leads, and so does a folder typed.
  EXPECT_EQ(Options().folderPathText->GetLabel(), wxString::FromUTF8("Copies go to \u201c") +
                                                      TempDirectoryFor(".") +
                                                      wxString::FromUTF8("\u201d."));
  EXPECT_FALSE(TempDirectoryFor(".").empty());
  Options().folderField->SetValue("/srv/scratch");
  EXPECT_EQ(Options().folderPathText->GetLabel(),
            wxString::FromUTF8("Copies go to \u201c/srv/scratch/Vaultlens\u201d."));
  Options().TransferDataToWindow();
  const struct {
    int id;
    const char* label;
  } buttons[] = {{kOptionsFolderBrowseId, "&Browse\u2026"},
                 {kOptionsEraserBrowseId, "&Browse\u2026"},
                 {wxID_OK, "&OK"},
                 {wxID_CANCEL, "&Cancel"},
                 {wxID_APPLY, "&Apply"},
                 {kOptionsRestoreDefaultsId, "&Restore Defaults"}};
  for (const auto& b : buttons) {
    auto* button = dynamic_cast<wxButton*>(Options().FindWindow(b.id));
    ASSERT_NE(button, nullptr) << b.label;
    EXPECT_EQ(button->GetLabel(), wxString::FromUTF8(b.label));
  }
  EXPECT_EQ(Options().folderField->GetToolTipText(), "Path for temporary files/directories.");
  EXPECT_EQ(Options().eraserPathField->GetToolTipText(),
            "The program that erases the temporary files: shred at first, run on each file; any "
            "other program is given the whole folder.");
  // The default eraser is the system's shred, run on each file (temp/secure_delete.h).
  wxString call = Options().eraserCallText->GetLabel();
  call.Replace("\n", " ");
  EXPECT_TRUE(call.StartsWith("At clean-up the program is run without a shell on each file"))
      << call;
  EXPECT_TRUE(call.EndsWith(": shred -z -n 1 -")) << call;
  Options().eraserPathField->SetValue("");
  EXPECT_TRUE(Options().eraserCallText->GetLabel().StartsWith("No Eraser program is chosen."))
      << Options().eraserCallText->GetLabel();
  Options().TransferDataToWindow();
  EXPECT_TRUE(Options().eraserArgumentsField->GetToolTipText().StartsWith(
      "Arguments for Eraser commandline. -folder and -subfolders"));
  const wxString help = Options().methodChoice->GetToolTipText();
  EXPECT_EQ(help.Freq('\n'), 3) << help;
  EXPECT_TRUE(help.StartsWith("\"Don't delete\" does not delete")) << help;
  ASSERT_EQ(Options().methodChoice->GetCount(), 4u);
  EXPECT_EQ(Options().methodChoice->GetString(3), "Eraser secure delete");
}

TEST_F(TempOptionsTest, RestoreDefaultsThenCancelKeepsTheStoredValues) {
  StoreSettings();
  ExpectValues(stored);
  ShowOptions([this] {
    ExpectFields(stored);
    Click(kOptionsRestoreDefaultsId);
    ExpectFields(defaults);
    Click(wxID_CANCEL);
  });
  ExpectValues(stored);
  EXPECT_EQ(frame->tempDirectory, "/stored/tmp/Vaultlens");
  // The next showing displays the stored values again.
  ShowOptions([this] {
    ExpectFields(stored);
    Click(wxID_CANCEL);
  });
}

TEST_F(TempOptionsTest, ApplyThenCancelKeepsTheAppliedValuesAndRecomputesTheFolder) {
  const wxString applied = MadeFolder("applied");
  ShowOptions([&] {
    Options().folderField->SetValue(applied);
    Options().methodChoice->SetSelection(NormalDelete);
    Click(wxID_APPLY);
    Options().folderField->SetValue("/not/applied");
    Click(wxID_CANCEL);
  });
  EXPECT_EQ(Options().temporaryDirectory, applied);
  EXPECT_EQ(Options().deleteTempMethod, NormalDelete);
  EXPECT_EQ(frame->tempDirectory, applied + "/Vaultlens");
  EXPECT_FALSE(wxDirExists(applied + "/Vaultlens")) << "the check leaves no folder behind";
}

TEST_F(TempOptionsTest, BrowseButtonsFillTheFieldsAndOkTakesThem) {
  const wxString chosen = MadeFolder("chosen");
  ShowOptions([&] {
    VL_TEST_DIALOG(Click(kOptionsFolderBrowseId), ExpectDialog<wxDirDialog>([&](wxDirDialog* d) {
                     EXPECT_EQ(d->GetMessage(), "Choose directory to store temporary files");
                     // The toolkit's own record of the choice; the system chooser is not
                     // really shown here.
                     d->wxDirDialogBase::SetPath(chosen);
                     return wxID_OK;
                   }));
    VL_TEST_DIALOG(Click(kOptionsEraserBrowseId), ExpectDialog<wxFileDialog>([](wxFileDialog* d) {
                     EXPECT_EQ(d->GetMessage(), "Eraser commandline");
                     // Programs here have no ".exe" ending: all files are offered as well.
                     EXPECT_EQ(d->GetWildcard(), "Executable files |*.exe|All files|*");
                     return wxID_CANCEL;
                   }));
    EXPECT_EQ(Options().folderField->GetValue(), chosen);
    EXPECT_EQ(Options().temporaryDirectory, ".") << "only OK or Apply take the fields";
    Click(wxID_OK);
  });
  EXPECT_EQ(Options().temporaryDirectory, chosen);
  EXPECT_EQ(Options().eraserCommandline, "shred") << "a cancelled Browse keeps the default";
  EXPECT_EQ(frame->tempDirectory, chosen + "/Vaultlens");
}

TEST_F(TempOptionsTest, OkAndApplySaveTheValuesCancelAndClosingSaveNothing) {
  const std::string stored =
      "TemporaryDirectory=/stored/tmp\nDeleteTempMethod=1\nEraserCommandline=/opt/eraser\n"
      "EraserArguments=-x\n";
  const struct {
    const char* name;
    std::vector<int> clicks;  // after the fields were typed
    bool saved;
  } cases[] = {
      {"OK", {wxID_OK}, true},
      {"Apply then Cancel", {wxID_APPLY, wxID_CANCEL}, true},
      {"Cancel", {wxID_CANCEL}, false},
      {"Restore Defaults then Cancel", {kOptionsRestoreDefaultsId, wxID_CANCEL}, false},
  };
  const wxString typed = MadeFolder("typed");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreSettings();
    ShowOptions([&] {
      Options().folderField->SetValue(typed);
      Options().eraserArgumentsField->SetValue("");
      Options().methodChoice->SetSelection(EraserDelete);
      for (int id : c.clicks) Click(id);
    });
    // Nothing is written when the window goes, whatever the fields hold.
    DestroyFrame();
    const std::string file = dir.ReadSettings();
    if (c.saved) {
      EXPECT_NE(file.find("TemporaryDirectory=" + typed.utf8_string() + "\n"), std::string::npos)
          << file;
      EXPECT_NE(file.find("DeleteTempMethod=3\n"), std::string::npos) << file;
      EXPECT_NE(file.find("EraserCommandline=/opt/eraser\n"), std::string::npos) << file;
      EXPECT_NE(file.find("EraserArguments=\n"), std::string::npos) << file;
      RestartFrame();
      ExpectValues({typed, 3, "/opt/eraser", ""});
    } else {
      EXPECT_NE(file.find(stored), std::string::npos) << file;
      RestartFrame();
      ExpectValues(this->stored);
    }
  }
}

// OK and Apply refuse what cannot work, say why in the dialog and keep it open: a temporary
// folder that cannot be created, and the Eraser method without a program. The dialog shows the
// call the program will get.
TEST_F(TempOptionsTest, InputThatCannotWorkIsRefused) {
  const wxString good = MadeFolder("good");
  std::ofstream(dir.path() / "a-file") << "x";
  const struct {
    const char* name;
    wxString folder;
    int method;
    wxString eraser;
    const char* problem;
  } refused[] = {
      {"missing parent", good + "/missing/deeper", SecureDelete, "", "The temporary folder "},
      {"a file in the way", wxString::FromUTF8((dir.path() / "a-file").string()), SecureDelete, "",
       "The temporary folder "},
      {"Eraser without a program", good, EraserDelete, "  ", "Choose the Eraser program"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    ShowOptions([&] {
      Options().folderField->SetValue(c.folder);
      Options().methodChoice->SetSelection(c.method);
      Options().eraserPathField->SetValue(c.eraser);
      for (int id : {wxID_APPLY, wxID_OK}) {
        Click(id);
        EXPECT_TRUE(Options().IsModal());
        EXPECT_TRUE(Options().problemText->IsShown());
        EXPECT_TRUE(Options().problemText->GetLabel().StartsWith(c.problem))
            << Options().problemText->GetLabel();
      }
      Click(wxID_CANCEL);
    });
    ExpectValues(defaults);
  }
  ShowOptions([&] {
    Options().folderField->SetValue(good);
    Options().methodChoice->SetSelection(EraserDelete);
    Options().eraserPathField->SetValue("/usr/bin/my eraser");
    Options().eraserArgumentsField->SetValue("--passes 3");
    // The label is wrapped to the dialog's width: line breaks count as spaces.
    wxString call = Options().eraserCallText->GetLabel();
    call.Replace("\n", " ");
    EXPECT_EQ(call,
              "At clean-up the program is started without a shell, not waited for, and given the "
              "whole temporary folder: /usr/bin/my eraser -folder " +
                  good + "/Vaultlens -subfolders --passes 3");
    Click(wxID_OK);
  });
  EXPECT_EQ(Options().eraserCommandline, "/usr/bin/my eraser");
  EXPECT_EQ(frame->tempDirectory, good + "/Vaultlens");
}

TEST_F(TempOptionsTest, ClosingTheWindowWithoutConfirmingWritesNoOptions) {
  DestroyFrame();
  const std::string file = dir.ReadSettings();
  EXPECT_EQ(file.find("TemporaryDirectory"), std::string::npos) << file;
  EXPECT_EQ(file.find("DeleteTempMethod"), std::string::npos) << file;
}

TEST_F(TempOptionsTest, DeleteTempDirMenuCleansByTheChosenMethod) {
  const std::filesystem::path temp = dir.path() / "Vaultlens";
  std::filesystem::create_directories(temp / "~VL1VL~");
  std::ofstream(temp / "~VL1VL~/x.txt") << "x";
  frame->tempDirectory = wxString::FromUTF8(temp.string());
  for (int method : {DontDelete, NormalDelete}) {
    Options().deleteTempMethod = method;
    List()->watchList.Add({"/x.txt", frame->tempDirectory + "/~VL1VL~/x.txt", 0, {}});
    Menu(kDeleteTempDirId);
    EXPECT_TRUE(List()->watchList.empty()) << "no write-back is offered after a clean-up";
    EXPECT_EQ(std::filesystem::exists(temp / "~VL1VL~/x.txt"), method == DontDelete);
  }
  EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
