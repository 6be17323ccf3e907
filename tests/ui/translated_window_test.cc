// SPDX-License-Identifier: GPL-3.0-or-later
// Under LANG=de_DE.UTF-8 the window loads the German catalogue the build compiled: its menus,
// tools, messages and dialogs are German; with the translations taken away it is English again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/translation.h>

#include <optional>
#include <string>

#include "container/translations.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui/window_picture.h"
#include "ui/change_password_dialog.h"
#include "ui/check_dialog.h"
#include "ui/header_backup_dialog.h"
#include "ui/ids.h"
#include "ui/new_container_dialog.h"

namespace {

class GermanWindowTest : public FrameTest {
 protected:
  void SetUp() override {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
      if (const char* value = ::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    const char* lang = ::getenv("LANG");
    savedLang_ = lang == nullptr ? std::nullopt : std::optional<std::string>(lang);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    // The test program lives in <build>/tests; the catalogues in <build>/locale.
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(VL_BUILD_DIR "/locale");
    LoadTranslations();
    FrameTest::SetUp();
  }
  void TearDown() override {
    FrameTest::TearDown();
    wxTranslations::Set(nullptr);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    if (savedLang_) {
      ::setenv("LANG", savedLang_->c_str(), 1);
    } else {
      ::unsetenv("LANG");
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
  std::optional<std::string> savedLang_;
};

TEST_F(GermanWindowTest, MenusToolsAndMessagesAreGerman) {
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetMenuLabel(0), "&Datei");
  EXPECT_EQ(bar->GetMenuLabel(bar->GetMenuCount() - 1), "&Hilfe");
  wxMenuItem* quit = bar->FindItem(kQuitId);
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->GetItemLabelText(), "Beenden");
  EXPECT_EQ(frame->GetToolBar()->GetToolShortHelp(wxID_OPEN),
            wxString::FromUTF8("Eine Container-Datei öffnen"));

  SeenMessage seen;
  VL_TEST_DIALOG(Menu(kAboutId), RecordMessage(&seen));
  EXPECT_TRUE(seen.text.Contains("\nAutor: ")) << seen.text;
  EXPECT_TRUE(seen.text.Contains("Lizenz: GNU General Public License")) << seen.text;
}

TEST_F(GermanWindowTest, ThePasswordQuestionIsGerman) {
  wxString title;
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())),
                 ExpectDialog<wxPasswordEntryDialog>([&title](wxPasswordEntryDialog* dialog) {
                   title = dialog->GetTitle();
                   return wxID_CANCEL;
                 }));
  EXPECT_EQ(title, "Passwort eingeben");
}

// The container tools' dialogs in German still fit 1280 x 800 at twice the size, every row shown
// and a two-line reason beside the buttons (the English ones: dialog_order_test.cc).
TEST_F(GermanWindowTest, TheContainerToolsDialogsFitASmallScreenInGerman) {
  const wxString reason = wxString::FromUTF8(
      "Das Passwort oder die Schlüsseldateien sind falsch, oder diese Datei ist kein Container.");
  VLNewContainerDialog create(frame);
  create.hiddenBox->SetValue(true);
  create.SetKeyfiles({"/keys/a.bin", "/keys/b.bin"});
  create.ShowProblem(reason);
  EXPECT_EQ(create.GetTitle(), "Neuer Container");
  VLChangePasswordDialog change(frame, "/home/someone/containers/a rather long name.hc");
  change.SetKeyfiles({"/keys/a.bin"});
  change.SetNewKeyfiles({"/keys/b.bin", "/keys/c.bin"});
  change.ShowProblem(reason);
  VLBackUpHeaderDialog backUp(frame, "/home/someone/containers/a rather long name.hc");
  backUp.ShowProblem(reason);
  VLRestoreHeaderDialog restore(frame, "/home/someone/containers/a rather long name.hc");
  restore.SetKeyfiles({"/keys/a.bin"});
  restore.ShowProblem(reason);
  VolumeCheck check;
  check.problems = {"/: 3 clusters in 1 chains are in use but no entry reaches them"};
  check.repairable = true;
  VLCheckDialog checked(frame, "a rather long name.hc", check, true);
  const std::pair<const char*, wxDialog*> dialogs[] = {{"new-container", &create},
                                                       {"change-password", &change},
                                                       {"back-up-header", &backUp},
                                                       {"restore-header", &restore},
                                                       {"check", &checked}};
  for (const auto& [name, dialog] : dialogs) {
    SCOPED_TRACE(name);
    const wxSize size = dialog->GetClientSize();
    EXPECT_LE(size.x, 640);
    EXPECT_LE(size.y, 400 - 60) << size.x << " x " << size.y;
    const wxSize needed = dialog->GetSizer()->GetMinSize();
    EXPECT_GE(size.x, needed.x);
    EXPECT_GE(size.y, needed.y);
    PictureForALook(dialog, wxString("de-") + name);
  }
}

}  // namespace
