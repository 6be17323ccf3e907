// SPDX-License-Identifier: GPL-3.0-or-later
// The password dialog's PIM, keyfiles and backup-header choices, and the header trials it runs
// off the window's thread with "Trying…" and Cancel. The containers use PIM 1 or TrueCrypt's
// PRFs, whose derivations are quick.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>

#include "container/volume_image.h"
#include "platform/stop_request.h"
#include "tests/support/fat_images.h"
#include "tests/ui/ui_fixture.h"
#include "ui/keyfiles_dialog.h"
#include "ui/password_dialog.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_volume.h"

namespace {

constexpr char kWrong[] =
    "Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are incorrect.";

// A container of `options` holding /f.txt, removed when the test program ends.
std::string MakeContainer(const EncryptOptions& options, const char* password) {
  FatImageFile image(12, 2000, 1, "KEYS");
  EXPECT_TRUE(image.ok()) << image.error();
  EXPECT_TRUE(image.PutFile("/f.txt", "inside"));
  const std::string path = ScratchPath("vl_ui_keys_") + ".tc";
  wxString error;
  EXPECT_TRUE(EncryptImageToContainer(image.path(), path, password, options, error))
      << error.utf8_string();
  RemoveWhenTestsEnd(path);
  return path;
}

// VeraCrypt, Serpent, SHA-512, PIM 1.
const std::string& PimContainer() {
  static const std::string path = [] {
    EncryptOptions options;
    options.format = VolumeFormat::kVeraCrypt;
    options.chainId = FindXtsChain("Serpent");
    options.hash = "sha512";
    options.pim = 1;
    return MakeContainer(options, kTestPassword);
  }();
  return path;
}

// What one showing of the password dialog found.
struct Round {
  wxString problem;  // the reason under the field, empty when hidden
  wxString pim;      // the PIM field
  wxString keyfiles;  // the keyfile summary
  bool containerOpen = false;
  bool trying = false;
};

// Answers the password dialog: records what it shows, then lets `act` fill it in.
ExpectDialog<wxPasswordEntryDialog> Answer(std::vector<Round>* rounds, VLList* list,
                                           std::function<int(VLPasswordDialog&)> act) {
  return ExpectDialog<wxPasswordEntryDialog>([=](wxPasswordEntryDialog* shown) {
    auto* dialog = dynamic_cast<VLPasswordDialog*>(shown);
    EXPECT_NE(dialog, nullptr);
    if (dialog == nullptr) return int(wxID_CANCEL);
    rounds->push_back({dialog->problem->IsShown() ? dialog->problemText : "",
                       dialog->pimField->GetValue(), dialog->keyfilesLabel->GetLabel(),
                       bool(list->container), dialog->Trying()});
    return act(*dialog);
  });
}

// Types `password` and `pim` and answers `answer`.
std::function<int(VLPasswordDialog&)> Type(const char* password, const char* pim,
                                           int answer = wxID_OK) {
  return [=](VLPasswordDialog& dialog) {
    dialog.SetValue(password);
    dialog.pimField->ChangeValue(pim);
    return answer;
  };
}

class PasswordOptionsTest : public FrameTest {
 protected:
  // Closes the window (which saves the settings): the settings file holds no PIM, no keyfile
  // and not `text` (unless empty), and the next run offers no PIM for the PIM container.
  void ExpectNothingKept(std::vector<Round>* rounds, const wxString& text = wxString()) {
    frame->Close(true);
    frame = nullptr;
    wxTheApp->ProcessIdle();
    const wxString settings = wxString::FromUTF8(dir.ReadSettings()).Lower();
    EXPECT_FALSE(settings.empty());
    if (!text.empty()) {
      EXPECT_FALSE(settings.Contains(text.Lower())) << settings;
    }
    EXPECT_FALSE(settings.Contains("pim")) << settings;
    EXPECT_FALSE(settings.Contains("keyfile")) << settings;
    RestartFrame();
    rounds->clear();
    VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(PimContainer())),
                   Answer(rounds, List(), Type("", "", wxID_CANCEL)));
    ASSERT_EQ(rounds->size(), 1u);
    EXPECT_EQ((*rounds)[0].pim, "");
    EXPECT_EQ((*rounds)[0].keyfiles, "No keyfiles");
  }
};

TEST_F(PasswordOptionsTest, VeraCryptContainerOpensWithThePimTyped) {
  std::vector<Round> rounds;
  const wxString path = wxString::FromUTF8(PimContainer());
  VL_TEST_DIALOG(List()->LoadContainer(path),
                 Answer(&rounds, List(), Type(kTestPassword, "2147469")),
                 Answer(&rounds, List(), Type(kTestPassword, "2")),
                 Answer(&rounds, List(), Type(kTestPassword, "1")));
  ASSERT_EQ(rounds.size(), 3u);
  // A PIM out of range is refused before anything is tried; a wrong one gives the container
  // layer's message, and the PIM stays for the next try while the password is wiped.
  EXPECT_EQ(rounds[1].problem, "The PIM is a number from 0 to 2147468.");
  EXPECT_EQ(rounds[2].problem, kWrong);
  EXPECT_EQ(rounds[2].pim, "2");
  EXPECT_FALSE(rounds[2].trying);
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(Items(), (std::vector<wxString>{"f.txt"}));
  EXPECT_EQ(StatusField(0), path);

  // The PIM is offered again for the same container in this run, and only for it; the settings
  // file never holds it.
  VL_TEST_DIALOG(List()->LoadContainer(path),
                 Answer(&rounds, List(), Type(kTestPassword, "1")));
  ASSERT_EQ(rounds.size(), 4u);
  EXPECT_EQ(rounds[3].pim, "1");
  ASSERT_TRUE(List()->container);
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())),
                 Answer(&rounds, List(), Type(kTestPassword, "")));
  ASSERT_EQ(rounds.size(), 5u);
  EXPECT_EQ(rounds[4].pim, "");
  ExpectNothingKept(&rounds);
}

// The keyfile chooser, driven through its own picking functions.
class KeyfileTest : public PasswordOptionsTest {
 protected:
  void SetUp() override {
    PasswordOptionsTest::SetUp();
    folder_ = ScratchPath("vl_ui_keyfolder_");
    std::filesystem::create_directories(folder_);
    key_ = folder_ + "/key";
    std::ofstream(key_) << "keyfile bytes";
    // TrueCrypt 7 with SHA-512: the first derivation tried.
    EncryptOptions options;
    options.format = VolumeFormat::kTrueCrypt;
    options.hash = "sha512";
    options.keyfiles = {key_};
    path_ = MakeContainer(options, "");
  }
  void TearDown() override {
    PasswordOptionsTest::TearDown();
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
  std::string key_;
  std::string path_;
};

TEST_F(KeyfileTest, ContainerOpensWithTheKeyfilesChosenAndAnEmptyPassword) {
  std::vector<Round> rounds;
  std::vector<wxString> listed;
  const wxString key = wxString::FromUTF8(key_);
  const wxString folder = wxString::FromUTF8(folder_);
  auto chooser = ExpectDialog<VLKeyfilesDialog>([&](VLKeyfilesDialog* dialog) {
    dialog->chooseFiles = [&](wxWindow*) { return std::vector<wxString>{key, key}; };
    dialog->chooseFolder = [&](wxWindow*) { return std::vector<wxString>{folder}; };
    dialog->AddFiles();
    dialog->AddFolder();
    dialog->AddFiles();  // on the list already
    listed = dialog->Keyfiles();
    // The folder alone holds the same key: the file is taken off again.
    dialog->list->SetSelection(0);
    dialog->RemoveSelected();
    return int(wxID_OK);
  });
  auto cancelledChooser = ExpectDialog<VLKeyfilesDialog>([](VLKeyfilesDialog* dialog) {
    dialog->RemoveAll();
    return int(wxID_CANCEL);
  });
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(path_)),
                 Answer(&rounds, List(),
                        [](VLPasswordDialog& dialog) {
                          dialog.ChooseKeyfiles();
                          dialog.ChooseKeyfiles();  // cancelled: the choice stays
                          return Type("", "")(dialog);
                        }),
                 chooser, cancelledChooser);
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_EQ(rounds[0].keyfiles, "No keyfiles");
  EXPECT_EQ(listed, (std::vector<wxString>{key, folder}));
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(Items(), (std::vector<wxString>{"f.txt"}));

  // Offered again for this container, summed up by name.
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(path_)),
                 Answer(&rounds, List(), Type("", "")));
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(rounds[1].keyfiles, "Keyfile: " + wxFileName(folder).GetFullName());
  EXPECT_TRUE(List()->container);
  ExpectNothingKept(&rounds, wxFileName(folder).GetFullName());
}

TEST(KeyfilesSummaryTest, NamesOneAndCountsMore) {
  EXPECT_EQ(KeyfilesSummary({}), "No keyfiles");
  EXPECT_EQ(KeyfilesSummary({"/keys/a.bin"}), "Keyfile: a.bin");
  EXPECT_EQ(KeyfilesSummary({"/keys/a.bin", "/keys"}), "2 keyfiles");
}

TEST_F(PasswordOptionsTest, BackupHeaderOpensAContainerWhosePrimaryHeaderIsDamaged) {
  const std::string damaged = ScratchPath("vl_ui_damaged_") + ".tc";
  std::filesystem::copy_file(PimContainer(), damaged);
  RemoveWhenTestsEnd(damaged);
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(512, '\0');
    file.write(zeros.data(), zeros.size());
  }
  std::vector<Round> rounds;
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(damaged)),
                 Answer(&rounds, List(), [](VLPasswordDialog& dialog) {
                   dialog.backupBox->SetValue(true);
                   return Type(kTestPassword, "1")(dialog);
                 }));
  ASSERT_EQ(rounds.size(), 1u);
  ASSERT_TRUE(List()->container);
  ASSERT_NE(List()->container->xtsKeys, nullptr);
  EXPECT_TRUE(List()->container->xtsKeys->backupHeader);
  EXPECT_EQ(Items(), (std::vector<wxString>{"f.txt"}));
}

TEST_F(PasswordOptionsTest, CancelDuringTheTrialsLeavesNothingOpenAndTheDialogBack) {
  Open(SecondContainer());
  ASSERT_TRUE(List()->container);
  std::vector<Round> rounds;
  std::vector<int> cancelledAt;
  const wxString path = wxString::FromUTF8(PimContainer());
  VL_TEST_DIALOG(
      List()->LoadContainer(path),
      // The right password, cancelled at the first progress report: the trials may have
      // found the header by then, and still nothing opens.
      Answer(&rounds, List(),
             [&](VLPasswordDialog& dialog) {
               dialog.progressShown = [&](VLPasswordDialog& shown, int done, int) {
                 if (!cancelledAt.empty()) return;
                 cancelledAt.push_back(done);
                 EXPECT_TRUE(shown.Trying());
                 EXPECT_TRUE(shown.tryingGauge->IsShown());
                 EXPECT_FALSE(shown.pimField->IsEnabled());
                 shown.CancelTrials();
               };
               return Type(kTestPassword, "1")(dialog);
             }),
      // Back for another try, with no stop request left behind to end it.
      Answer(&rounds, List(), [&](VLPasswordDialog& dialog) {
        EXPECT_FALSE(StopRequested());
        EXPECT_FALSE(dialog.tryingGauge->IsShown());
        EXPECT_TRUE(dialog.pimField->IsEnabled());
        dialog.progressShown = nullptr;
        return Type(kTestPassword, "1")(dialog);
      }));
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(cancelledAt.size(), 1u);
  EXPECT_EQ(rounds[1].problem, "Interrupted.");
  EXPECT_FALSE(rounds[1].containerOpen);
  EXPECT_FALSE(rounds[1].trying);
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(Items(), (std::vector<wxString>{"f.txt"}));

  // Cancel, then giving up: nothing open at all.
  rounds.clear();
  VL_TEST_DIALOG(List()->LoadContainer(path),
                 Answer(&rounds, List(),
                        [](VLPasswordDialog& dialog) {
                          dialog.progressShown = [](VLPasswordDialog& shown, int, int) {
                            shown.CancelTrials();
                          };
                          return Type(kTestPassword, "1")(dialog);
                        }),
                 Answer(&rounds, List(), Type("", "", wxID_CANCEL)));
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_FALSE(List()->container);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(StatusField(0), "");
}

// The dialog on screen with a keyfile, a PIM and the trial row: every control inside it. With
// VL_SCREENSHOT_DIR set, the screen is saved there as pwdlg-*.png for a look.
TEST_F(PasswordOptionsTest, DialogShowsEveryChoice) {
  VLPasswordDialog dialog(frame, "/data/demo.tc");
  dialog.SetKeyfiles({"/keys/a.bin"});
  dialog.SetPim(485);
  const char* shotDir = std::getenv("VL_SCREENSHOT_DIR");
  auto look = [&](const char* name) {
    dialog.Show();
    dialog.Refresh();
    dialog.Update();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    // Yield does nothing inside the trials' own loop; painting needs the toolkit's events.
    for (int i = 0; i < 100 && wxTheApp->Pending(); ++i) wxTheApp->Dispatch();
    const wxSize client = dialog.GetClientSize();
    for (wxWindow* control : std::initializer_list<wxWindow*>{
             dialog.PasswordField(), dialog.pimField, dialog.keyfilesButton, dialog.keyfilesLabel,
             dialog.backupBox, dialog.protectBox, dialog.tryingGauge}) {
      const wxRect rect = control->GetRect();
      if (control != dialog.tryingGauge) {
        EXPECT_TRUE(control->IsShown());
      }
      EXPECT_GT(rect.height, 0) << name;
      EXPECT_LE(rect.GetRight(), client.x) << name << " " << control->GetLabel();
      EXPECT_LE(rect.GetBottom(), client.y) << name << " " << control->GetLabel();
    }
    if (shotDir == nullptr) return;
    // ImageMagick's import reads what the X server shows (the toolkit's own screen copy can
    // lag behind inside the trials' loop).
    const wxRect area = dialog.GetScreenRect();
    wxExecute(wxString::Format("import -window root -crop %dx%d+%d+%d %s/pwdlg-%s.png",
                               area.width, area.height, area.x, area.y, shotDir, name),
              wxEXEC_SYNC | wxEXEC_NODISABLE);
  };
  look("choices");
  EXPECT_EQ(dialog.keyfilesLabel->GetLabel(), "Keyfile: a.bin");
  EXPECT_EQ(dialog.Pim(), 485);
  // The trial row as RunTrials shows it at its first report. For the screenshot the worker
  // waits until the trials' loop has painted the row (a timer of that loop takes the shot).
  std::atomic<bool> shotTaken{shotDir == nullptr};
  wxTimer shotTimer;
  shotTimer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    look("trying");
    shotTaken = true;
  });
  dialog.progressShown = [&](VLPasswordDialog& shown, int done, int total) {
    EXPECT_EQ(done, 1);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(shown.tryingGauge->GetValue(), 1);
    EXPECT_EQ(shown.tryingGauge->GetRange(), 4);
    EXPECT_TRUE(shown.tryingLabel->IsShown());
    EXPECT_FALSE(shown.keyfilesButton->IsEnabled());
    EXPECT_FALSE(shown.pimField->IsEnabled());
    if (!shotTaken) shotTimer.StartOnce(300);
  };
  EXPECT_FALSE(dialog.RunTrials([&](const VLPasswordDialog::Progress& progress) {
    progress(1, 4);
    while (!shotTaken) std::this_thread::yield();
    return false;
  }));
  EXPECT_FALSE(dialog.TrialsCancelled());
  EXPECT_FALSE(dialog.tryingLabel->IsShown());
  dialog.Hide();
}

}  // namespace
