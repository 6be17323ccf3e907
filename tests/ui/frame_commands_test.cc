// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands: menus and their accelerators, what is enabled when, the tool bar,
// the pop-up menu, the title, the recent list, favorites, properties, new folders and drops onto
// folder rows.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/textdlg.h>
#include <wx/toolbar.h>

#include <map>

#include "container/entry_properties.h"
#include "prefs/recent_files.h"
#include "prefs/settings_file.h"
#include "tests/ui/change_fixture.h"
#include "ui/drop_target.h"
#include "ui/properties_dialog.h"

namespace change_test {
namespace {

// Every item of `menu` and its submenus.
void CollectItems(const wxMenu* menu, std::vector<const wxMenuItem*>* items) {
  for (const wxMenuItem* item : menu->GetMenuItems()) {
    items->push_back(item);
    if (item->GetSubMenu() != nullptr) CollectItems(item->GetSubMenu(), items);
  }
}

std::vector<const wxMenuItem*> AllItems(const wxMenuBar* bar) {
  std::vector<const wxMenuItem*> items;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) CollectItems(bar->GetMenu(i), &items);
  return items;
}

wxString AccelText(const wxMenuItem* item) {
  std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
  return accel ? accel->ToString() : wxString();
}

class FrameCommandsTest : public ChangeTest {
 protected:
  // Runs the command whose menu accelerator is `keys`, as the key press would; exactly one item
  // may carry it.
  void PressAccelerator(const wxString& keys) {
    int id = wxID_NONE;
    for (const wxMenuItem* item : AllItems(frame->GetMenuBar())) {
      if (AccelText(item) != keys) continue;
      EXPECT_EQ(id, wxID_NONE) << "two items answer " << keys;
      id = item->GetId();
    }
    ASSERT_NE(id, wxID_NONE) << "no item answers " << keys;
    Menu(id);
  }
  bool MenuEnabled(int id) {
    frame->DoMenuUpdates();
    return frame->GetMenuBar()->IsEnabled(id);
  }
  bool ToolEnabled(int id) {
    frame->GetToolBar()->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
    return frame->GetToolBar()->GetToolEnabled(id);
  }
  std::vector<wxString> SelectedTexts() const {
    std::vector<wxString> texts;
    for (long i = List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = List()->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
      texts.push_back(List()->GetItemText(i));
    }
    return texts;
  }
  // The centre of row `index` in the coordinates of the rows' window, and of the frame.
  wxPoint RowPoint(long index) const {
    wxRect rect;
    EXPECT_TRUE(List()->GetItemRect(index, rect));
    return rect.GetPosition() + wxSize(20, rect.height / 2) -
           List()->GetTargetWindow()->GetPosition();
  }
  wxPoint FramePoint(long index) const {
    return RowPoint(index) + List()->GetTargetWindow()->GetPosition() + List()->GetPosition();
  }
  void ShowLaidOut() {
    frame->Show();
    frame->SetSize(900, 600);
    frame->Layout();
    frame->SendSizeEvent();
  }
  // The content of a container file, read back through a host copy.
  std::string TextOf(const std::string& path) {
    const fs::path copy = host / "read-back";
    fs::remove(copy);
    if (!ExportFile(Mounted(), path, copy.string())) return "<export failed>";
    return ReadBytes(copy);
  }
  wxString FileName() const { return wxFileName(wxString::FromUTF8(containerPath)).GetFullName(); }
};

TEST_F(FrameCommandsTest, MenusFollowTheDesktopConventions) {
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 7u);
  const char* menus[] = {"&File", "&Edit", "&View", "&Tools", "F&avorites", "&Options", "&Help"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(bar->GetMenuLabel(i), menus[i]);

  // One command per key: nothing clashes (the viewer's item once showed Close's Ctrl+W).
  std::map<wxString, wxString> owner;
  for (const wxMenuItem* item : AllItems(bar)) {
    const wxString keys = AccelText(item);
    if (keys.empty()) continue;
    EXPECT_TRUE(owner.emplace(keys, item->GetItemLabelText()).second)
        << keys << ": " << owner[keys] << " and " << item->GetItemLabelText();
  }
  const struct {
    int id;
    const char* keys;
  } keys[] = {{wxID_OPEN, "Ctrl+O"}, {wxID_CLOSE, "Ctrl+W"},  {wxID_EXIT, "Ctrl+Q"},
              {kRenameId, "F2"},     {wxID_DELETE, "Delete"}, {wxID_SELECTALL, "Ctrl+A"},
              {wxID_REFRESH, "F5"},  {wxID_HELP, "F1"},       {kExtractId, "Ctrl+E"},
              {wxID_ABOUT, ""},      {kViewInternalId, "F3"}, {kNewContainerId, "Ctrl+N"}};
  for (const auto& k : keys) EXPECT_EQ(AccelText(bar->FindItem(k.id)), k.keys) << k.id;

  // Quit comes last in File.
  const wxMenuItemList& file = bar->GetMenu(0)->GetMenuItems();
  EXPECT_EQ(file.back()->GetId(), wxID_EXIT);

  // Items that open a dialog say so with "…", the others do not.
  for (int id :
       {int(wxID_OPEN), int(kOpenReadOnlyId), int(kExtractId), int(kAddFilesId), int(kAddFolderId),
        int(kNewFolderId), int(wxID_PROPERTIES), int(kManageFavoritesId), int(kTempDirOptionsId),
        int(kColourOptionsId), int(wxID_ABOUT), int(kNewContainerId), int(kChangePasswordId),
        int(kBackUpHeaderId), int(kRestoreHeaderId), int(kCheckContainerId)}) {
    EXPECT_TRUE(bar->FindItem(id)->GetItemLabelText().EndsWith(L"\u2026"))
        << bar->FindItem(id)->GetItemLabelText();
  }
  for (int id : {int(wxID_CLOSE), int(wxID_EXIT), int(kRenameId), int(wxID_DELETE),
                 int(wxID_SELECTALL), int(wxID_REFRESH), int(kAddToFavoritesId)}) {
    EXPECT_FALSE(bar->FindItem(id)->GetItemLabelText().EndsWith(L"\u2026"))
        << bar->FindItem(id)->GetItemLabelText();
  }
  EXPECT_EQ(frame->GetToolBar()->GetId(), kToolBarId);
  EXPECT_EQ(frame->pathField->GetId(), kPathFieldId);
  EXPECT_EQ(List()->GetId(), kListId);

  SeenMessage help;
  VL_TEST_DIALOG(PressAccelerator("F1"), RecordMessage(&help));
  EXPECT_EQ(help.caption, "Vaultlens Help");
}

TEST_F(FrameCommandsTest, CommandsFollowWhatIsOpenAndSelected) {
  EnterPath("/order");
  Select({});
  for (int id : {int(wxID_CLOSE), int(kAddToFavoritesId), int(wxID_SELECTALL), int(kAddFilesId),
                 int(kNewFolderId)}) {
    EXPECT_TRUE(MenuEnabled(id)) << id;
  }
  for (int id : {int(kExtractId), int(kRenameId), int(wxID_DELETE), int(wxID_PROPERTIES)}) {
    EXPECT_FALSE(MenuEnabled(id)) << id;
  }
  EXPECT_FALSE(ToolEnabled(wxID_DELETE));
  Select({"A.txt"});
  for (int id : {int(kExtractId), int(kRenameId), int(wxID_DELETE), int(wxID_PROPERTIES)}) {
    EXPECT_TRUE(MenuEnabled(id)) << id;
  }
  EXPECT_TRUE(ToolEnabled(wxID_DELETE));
  EXPECT_TRUE(ToolEnabled(kExtractId));

  // With nothing open only opening, the settings and quitting are offered.
  Menu(wxID_CLOSE);
  for (int id : {int(wxID_CLOSE), int(kAddToFavoritesId), int(wxID_SELECTALL), int(kAddFilesId),
                 int(kNewFolderId), int(kExtractId), int(wxID_DELETE), int(wxID_REFRESH)}) {
    EXPECT_FALSE(MenuEnabled(id)) << id;
  }
  for (int id : {int(wxID_OPEN), int(kOpenReadOnlyId), int(wxID_EXIT), int(kTempDirOptionsId)}) {
    EXPECT_TRUE(MenuEnabled(id)) << id;
  }
  EXPECT_FALSE(ToolEnabled(kAddFilesId));
  EXPECT_TRUE(ToolEnabled(wxID_OPEN));
}

TEST_F(FrameCommandsTest, KeyboardSelectAllRenameAndDelete) {
  EnterPath("/order");
  // Ctrl+A takes every item of the folder, not the folder's own "." and "..".
  PressAccelerator("Ctrl+A");
  std::vector<wxString> expected;
  for (const wxString& item : Items()) {
    if (item != "." && item != "..") expected.push_back(item);
  }
  EXPECT_EQ(SelectedTexts(), expected);

  // F2 edits the first selected row's label; the typed name renames the entry.
  Select({"b.txt"});
  PressAccelerator("F2");
  wxTextCtrl* editor = List()->GetEditControl();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetValue(), "b.txt");
  editor->SetValue("c.txt");
  List()->EndEditLabel(false);
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(TextOf("/order/c.txt"), "b");
  EXPECT_GE(List()->FindItem(-1, "c.txt"), 0);
  EXPECT_EQ(List()->FindItem(-1, "b.txt"), -1);

  // Delete asks, naming nothing more than the question, and deletes.
  Select({"A.txt"});
  bool asked = false;
  VL_TEST_DIALOG(PressAccelerator("Delete"),
                 ExpectDialog<wxMessageDialog>([&asked](wxMessageDialog*) {
                   asked = true;
                   return wxID_YES;
                 }));
  EXPECT_TRUE(asked);
  EXPECT_EQ(List()->FindItem(-1, "A.txt"), -1);
}

TEST_F(FrameCommandsTest, TitleStatusAndEmptyStateFollowTheContainer) {
  EXPECT_EQ(frame->GetTitle(), FileName() + L" \u2014 Vaultlens");
  EXPECT_FALSE(frame->emptyHint->IsShown());
  EXPECT_EQ(StatusField(0), wxString::FromUTF8(containerPath));
  // F5 lists the folder again and recounts the usage figures.
  frame->SetStatusText("stale", 2);
  frame->SetStatusText("stale", 3);
  PressAccelerator("F5");
  EXPECT_TRUE(StatusField(2).StartsWith("Used: ")) << StatusField(2);
  EXPECT_TRUE(StatusField(3).StartsWith("Free: ")) << StatusField(3);

  Menu(wxID_CLOSE);
  EXPECT_EQ(frame->GetTitle(), "Vaultlens");
  for (int field = 0; field < 4; ++field) EXPECT_EQ(StatusField(field), "") << field;
  EXPECT_TRUE(frame->emptyHint->IsShown());

  const struct {
    OpenedState state;
    const wchar_t* title;
  } titles[] = {
      {{"/data/demo.tc", false, false, false}, L"demo.tc \u2014 Vaultlens"},
      {{"/data/demo.tc", true, false, false}, L"demo.tc (read-only) \u2014 Vaultlens"},
      {{"demo.tc", false, true, false}, L"demo.tc (hidden volume) \u2014 Vaultlens"},
      {{"/d/x.hc", true, false, true},
       L"x.hc (hidden volume protected, read-only) \u2014 Vaultlens"},
  };
  for (const auto& t : titles) EXPECT_EQ(frame->TitleFor(t.state), t.title);
}

TEST_F(FrameCommandsTest, RecentContainersNewestFirstKeptAndMissingOnesDropped) {
  const wxString first = wxString::FromUTF8(containerPath);
  const wxString second = wxString::FromUTF8(SecondContainer());
  Open(SecondContainer());
  EXPECT_EQ(frame->recentFiles, (std::vector<wxString>{second, first}));
  Open(containerPath);
  EXPECT_EQ(frame->recentFiles, (std::vector<wxString>{first, second}));
  EXPECT_EQ(frame->recentMenu->FindItemByPosition(0)->GetItemLabelText(),
            "1 " + wxFileName(first).GetFullName());
  EXPECT_EQ(frame->recentMenu->FindItemByPosition(1)->GetHelp(), second);

  // Kept in the settings: a new window offers the same list, and its items open them.
  RestartFrame();
  ASSERT_EQ(frame->recentFiles, (std::vector<wxString>{first, second}));
  VL_TEST_DIALOG(Menu(kFirstRecentId + 1), AnswerPassword(kTestPassword));
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(Items(), std::vector<wxString>{"second.txt"});

  // A container that is gone is said to be gone and leaves the list, in the file too.
  const wxString gone = wxString::FromUTF8((dir.path() / "gone.tc").string());
  frame->RememberOpened(gone);
  ASSERT_EQ(frame->recentFiles.front(), gone);
  SeenMessage seen;
  VL_TEST_DIALOG(Menu(kFirstRecentId), RecordMessage(&seen));
  EXPECT_TRUE(seen.text.Contains(gone)) << seen.text;
  EXPECT_TRUE(seen.style & wxICON_ERROR);
  EXPECT_EQ(frame->recentFiles, (std::vector<wxString>{second, first}));
  EXPECT_EQ(ReadRecentFiles(*OpenSettingsFile()), frame->recentFiles);
}

TEST_F(FrameCommandsTest, AddToFavoritesKeepsTheOpenContainerOnce) {
  Menu(kAddToFavoritesId);
  Menu(kAddToFavoritesId);
  ASSERT_EQ(frame->favorites.size(), 1u);
  EXPECT_EQ(frame->favorites[0].name, FileName());
  EXPECT_EQ(frame->favorites[0].path, wxString::FromUTF8(containerPath));
  // Written at once.
  EXPECT_NE(dir.ReadSettings().find("TotalFavorites=1"), std::string::npos) << dir.ReadSettings();
}

TEST_F(FrameCommandsTest, PropertiesShowSizeDatesShortNameAndAttributes) {
  EnterPath("/docs");
  // The rows the dialog shows for the first selected item.
  const auto propertiesOf = [this](const wxString& name) {
    Select({name});
    std::vector<std::pair<wxString, wxString>> rows;
    VL_TEST_DIALOG(Menu(wxID_PROPERTIES),
                   ExpectDialog<VLPropertiesDialog>([&rows](VLPropertiesDialog* dialog) {
                     rows = dialog->rows;
                     return wxID_OK;
                   }));
    return std::map<wxString, wxString>(rows.begin(), rows.end());
  };
  std::map<wxString, wxString> shown = propertiesOf("k1024.exe");
  EXPECT_EQ(shown["Name:"], "k1024.exe");
  EXPECT_EQ(shown["Type:"], "File");
  EXPECT_EQ(shown["Location:"], "/docs/");
  EXPECT_EQ(shown["Size:"], "1.0 KiB (1024 bytes)");
  EXPECT_EQ(shown["Short name:"], "K1024.EXE");
  EXPECT_EQ(shown["Attributes:"], "Archive");
  EXPECT_TRUE(shown["Modified:"].StartsWith("20")) << shown["Modified:"];
  EXPECT_EQ(propertiesOf("k1023.bin")["Size:"], "1023 bytes");
  shown = propertiesOf("old");
  EXPECT_EQ(shown["Type:"], "Folder");
  EXPECT_EQ(shown.count("Size:"), 0u);

  EXPECT_EQ(DateTimeText(FsTime{}), wxString::FromUTF8("\xE2\x80\x94"));
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 15;
  local.tm_hour = 14;
  local.tm_min = 3;
  local.tm_sec = 22;
  local.tm_isdst = -1;
  const FsTime when{std::mktime(&local), 0, true};
  EXPECT_EQ(DateTimeText(when), "2026-12-15 14:03:22");
  EXPECT_EQ(DateText(when), "2026-12-15");
  EXPECT_EQ(AttributeText(0x00), "None");
  EXPECT_EQ(AttributeText(0x27), "Read-only, Hidden, System, Archive");
}

TEST_F(FrameCommandsTest, NewFolderIsMadeAndSelectedAndBadNamesAreRefused) {
  EnterPath("/order");
  VL_TEST_DIALOG(Menu(kNewFolderId), ExpectDialog<wxTextEntryDialog>([](wxTextEntryDialog* d) {
                   EXPECT_EQ(d->GetValue(), "New Folder");
                   d->SetValue("fresh");
                   return wxID_OK;
                 }));
  EXPECT_TRUE(IsContainerFolder(Mounted(), "/order/fresh"));
  EXPECT_EQ(SelectedTexts(), std::vector<wxString>{"fresh"});

  for (const char* bad : {"a/b", "..", "  "}) {
    SeenMessage seen;
    VL_TEST_DIALOG(Menu(kNewFolderId), ExpectDialog<wxTextEntryDialog>([bad](wxTextEntryDialog* d) {
                     d->SetValue(bad);
                     return wxID_OK;
                   }),
                   RecordMessage(&seen));
    EXPECT_EQ(seen.caption, "Error") << bad;
  }
  EXPECT_FALSE(IsContainerFolder(Mounted(), "/order/a"));
}

TEST_F(FrameCommandsTest, PopUpMenuAndRightClickSelection) {
  ShowLaidOut();
  EnterPath("/order");
  std::unique_ptr<wxMenu> menu(List()->BuildContextMenu());
  std::vector<wxString> labels;
  for (const wxMenuItem* item : menu->GetMenuItems()) {
    if (!item->IsSeparator()) labels.push_back(item->GetItemLabelText());
  }
  EXPECT_EQ(labels, (std::vector<wxString>{"Open", L"Open With\u2026", "View", L"Extract to\u2026", "Rename", "Delete",
                                           L"New Folder\u2026", L"Properties\u2026"}));
  EXPECT_FALSE(menu->IsEnabled(wxID_DELETE));  // nothing selected
  EXPECT_TRUE(menu->IsEnabled(kNewFolderId));

  // A right-click on a row outside the selection makes it the selection; on a selected row it
  // keeps the selection; beside the rows it clears it.
  Select({"A.txt", "b.txt"});
  List()->SelectRowAt(RowPoint(IndexOf("Zeta")));
  EXPECT_EQ(SelectedTexts(), std::vector<wxString>{"Zeta"});
  Select({"A.txt", "b.txt"});
  List()->SelectRowAt(RowPoint(IndexOf("b.txt")));
  EXPECT_EQ(SelectedTexts(), (std::vector<wxString>{"A.txt", "b.txt"}));
  List()->SelectRowAt(RowPoint(List()->GetItemCount() - 1) + wxSize(0, 200));
  EXPECT_TRUE(SelectedTexts().empty());
  menu.reset(List()->BuildContextMenu());
  EXPECT_FALSE(menu->IsEnabled(kOpenSelectedId));

  // Open from the menu enters a folder as a double-click does.
  Select({"Zeta"});
  Menu(kOpenSelectedId);
  EXPECT_EQ(frame->pathField->GetValue(), "/order/Zeta/");
}

TEST_F(FrameCommandsTest, FilesDroppedOnAFolderRowGoIntoThatFolder) {
  ShowLaidOut();
  EnterPath("/order");
  const fs::path dropped = host / "dropped.txt";
  WriteBytes(dropped, "d");
  wxArrayString names;
  names.push_back(wxString::FromUTF8(dropped.string()));
  VLDropTarget target(List());
  const wxPoint onZeta = FramePoint(IndexOf("Zeta"));
  EXPECT_TRUE(target.OnDropFiles(onZeta.x, onZeta.y, names));
  EXPECT_EQ(TextOf("/order/Zeta/dropped.txt"), "d");
  EXPECT_EQ(frame->pathField->GetValue(), "/order/");
  // On a file row, or beside the rows, they go into the folder on screen.
  const wxPoint onFile = FramePoint(IndexOf("A.txt"));
  EXPECT_TRUE(target.OnDropFiles(onFile.x, onFile.y, names));
  EXPECT_EQ(TextOf("/order/dropped.txt"), "d");
}

}  // namespace
}  // namespace change_test
