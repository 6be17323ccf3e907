// SPDX-License-Identifier: GPL-3.0-or-later
// The folder list as a file manager shows it: sortable columns, type icons, readable colours,
// the keyboard path between folders with Back and Forward, and double clicks that never rename.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/textctrl.h>

#include "prefs/colour_contrast.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ids.h"

namespace {

// Root: folders sub10 and Sub2, files 10, 2, B, Zeta, a and alpha of different sizes.
std::string BuildSortContainer() {
  FatImageFile image(12, 4096, 1);
  EXPECT_TRUE(image.ok()) << image.error();
  for (const char* folder : {"/sub10", "/Sub2", "/sub10/inner"}) {
    EXPECT_TRUE(image.MakeFolder(folder)) << folder;
  }
  const struct {
    const char* path;
    size_t size;
  } files[] = {{"/10", 10}, {"/2", 2000},  {"/B", 5},          {"/Zeta", 700},
               {"/a", 1},   {"/alpha", 6}, {"/sub10/x.txt", 1}};
  for (const auto& file : files) {
    EXPECT_TRUE(image.PutFile(file.path, std::string(file.size, 'x'))) << file.path;
  }
  return ContainerOf(image, "vl_ui_sort");
}

const std::string& SortContainer() {
  static const std::string path = BuildSortContainer();
  return path;
}

class ListViewTest : public FrameTest {
 protected:
  long IndexOf(const wxString& name) const {
    const std::vector<wxString> items = Items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == name) return long(i);
    }
    return -1;
  }
  long Focused() const { return List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }
  wxString FocusedName() const {
    return Focused() < 0 ? wxString() : List()->GetItemText(Focused());
  }
  int ImageOf(const wxString& name) const {
    wxListItem info;
    info.SetId(IndexOf(name));
    info.SetMask(wxLIST_MASK_IMAGE);
    List()->GetItem(info);
    return info.GetImage();
  }
  void ClickHeader(int column) {
    wxListEvent event(wxEVT_LIST_COL_CLICK, kListId);
    event.m_col = column;
    event.SetEventObject(List());
    List()->GetEventHandler()->ProcessEvent(event);
  }
  // The window that draws the rows and takes the keys and clicks.
  wxWindow* Rows() const {
    wxWindow* rows = List()->RowsWindow();
    EXPECT_NE(rows, nullptr);
    return rows != nullptr ? rows : List();
  }
  // A key as the toolkit delivers it to the rows: key down, then the character when nobody took
  // the key.
  void Key(int keyCode, int modifiers = wxMOD_NONE) {
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = keyCode;
    down.m_altDown = (modifiers & wxMOD_ALT) != 0;
    down.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    down.SetEventObject(Rows());
    if (Rows()->GetEventHandler()->ProcessEvent(down)) return;
    wxKeyEvent character(down);
    character.SetEventType(wxEVT_CHAR);
    Rows()->GetEventHandler()->ProcessEvent(character);
  }
  // Clicks reach rows the list has laid out, which it does when idle.
  void Mouse(wxEventType type, long item) {
    wxTheApp->ProcessIdle();
    wxRect rect;
    ASSERT_TRUE(List()->GetItemRect(item, rect, wxLIST_RECT_LABEL));
    wxMouseEvent event(type);
    // Item rectangles are in the list's coordinates, below its header; the rows window has its own.
    event.SetPosition(rect.GetPosition() + wxPoint(4, rect.height / 2) - Rows()->GetPosition());
    event.SetEventObject(Rows());
    Rows()->GetEventHandler()->ProcessEvent(event);
  }
};

TEST_F(ListViewTest, NaturalOrderFoldersFirstAndHeaderClicks) {
  Open(SortContainer());
  const struct {
    const char* name;
    int column;  // header clicked before the check; -1 for none
    std::vector<wxString> expected;
  } steps[] = {
      {"opened: by name", -1, {"Sub2", "sub10", "2", "10", "a", "alpha", "B", "Zeta"}},
      {"name again: reversed", 0, {"sub10", "Sub2", "Zeta", "B", "alpha", "a", "10", "2"}},
      {"size: smallest first", 1, {"Sub2", "sub10", "a", "B", "alpha", "10", "Zeta", "2"}},
      {"size again: largest first", 1, {"Sub2", "sub10", "2", "Zeta", "10", "alpha", "B", "a"}},
      {"name: ascending again", 0, {"Sub2", "sub10", "2", "10", "a", "alpha", "B", "Zeta"}},
  };
  for (const auto& step : steps) {
    if (step.column >= 0) ClickHeader(step.column);
    EXPECT_EQ(Items(), step.expected) << step.name;
    EXPECT_EQ(List()->GetSortIndicator(), step.column < 0 ? 0 : step.column) << step.name;
  }
  // Every row still acts on the entry it shows, whatever the order.
  ClickHeader(1);
  for (long i = 0; i < List()->GetItemCount(); ++i) {
    EXPECT_EQ(wxString::FromUTF8(List()->EntryName(i)), List()->GetItemText(i));
    EXPECT_EQ(List()->IsFolderItem(i), List()->GetItemText(i).Lower().StartsWith("sub"));
  }
  List()->SetItemState(IndexOf("B"), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  List()->SetItemState(IndexOf("sub10"), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  const std::vector<ContainerItem> selected = List()->SelectedItems();
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].path, "/sub10");
  EXPECT_TRUE(selected[0].isFolder);
  EXPECT_EQ(selected[1].path, "/B");
  EXPECT_FALSE(selected[1].isFolder);
  // Sorting again keeps the selection on the same entries.
  ClickHeader(0);
  EXPECT_EQ(List()->GetItemState(IndexOf("B"), wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
  EXPECT_EQ(List()->GetSelectedItemCount(), 2);
  // The modified column sorts by the entries' time stamps.
  ClickHeader(2);
  for (long i = 3; i < List()->GetItemCount(); ++i) {
    EXPECT_LE(List()->GetItemText(i - 1, 2), List()->GetItemText(i, 2)) << i;
  }
}

TEST_F(ListViewTest, KeyboardPathBetweenFolders) {
  Open(SortContainer());
  EXPECT_EQ(FocusedName(), "Sub2");  // the first row
  Key(WXK_DOWN);
  EXPECT_EQ(FocusedName(), "sub10");
  Key(WXK_RETURN);
  EXPECT_EQ(frame->pathField->GetValue(), "/sub10/");
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "inner", "x.txt"}));
  EXPECT_EQ(FocusedName(), "inner");  // the first entry, not ".."
  Key(WXK_RETURN);
  EXPECT_EQ(frame->pathField->GetValue(), "/sub10/inner/");
  Key(WXK_BACK);
  EXPECT_EQ(frame->pathField->GetValue(), "/sub10/");
  EXPECT_EQ(FocusedName(), "inner");  // the folder just left
  Key(WXK_UP, wxMOD_ALT);
  EXPECT_EQ(frame->pathField->GetValue(), "/");
  EXPECT_EQ(FocusedName(), "sub10");
  Key(WXK_UP, wxMOD_ALT);  // nothing above the root
  EXPECT_EQ(frame->pathField->GetValue(), "/");
  // History: /, /sub10/, /sub10/inner/, /sub10/, /
  Key(WXK_LEFT, wxMOD_ALT);
  EXPECT_EQ(frame->pathField->GetValue(), "/sub10/");
  Key(WXK_LEFT, wxMOD_ALT);
  EXPECT_EQ(frame->pathField->GetValue(), "/sub10/inner/");
  Key(WXK_RIGHT, wxMOD_ALT);
  Key(WXK_RIGHT, wxMOD_ALT);
  EXPECT_EQ(frame->pathField->GetValue(), "/");
  EXPECT_FALSE(List()->CanGoForward());
  // A folder typed into the path field is a step of its own; a new step drops those ahead.
  Key(WXK_LEFT, wxMOD_ALT);
  EnterPath("/Sub2");
  EXPECT_FALSE(List()->CanGoForward());
  Key(WXK_LEFT, wxMOD_ALT);
  EXPECT_EQ(frame->pathField->GetValue(), "/sub10/");
  // Back, Forward and Up go through the same functions from the tool bar.
  wxToolBar* tools = frame->GetToolBar();
  ASSERT_NE(tools->FindById(wxID_BACKWARD), nullptr);
  ASSERT_NE(tools->FindById(wxID_FORWARD), nullptr);
  ASSERT_NE(tools->FindById(wxID_UP), nullptr);
  Menu(wxID_UP);
  EXPECT_EQ(frame->pathField->GetValue(), "/");
  Menu(wxID_BACKWARD);
  EXPECT_EQ(frame->pathField->GetValue(), "/sub10/");
  Menu(wxID_FORWARD);
  EXPECT_EQ(frame->pathField->GetValue(), "/");
  // Closing the container forgets the way.
  Menu(kCloseId);
  EXPECT_FALSE(List()->CanGoBack());
  EXPECT_FALSE(List()->CanGoUp());
}

TEST_F(ListViewTest, DoubleClickOpensAndNeverStartsARename) {
  Open(SortContainer());
  const long item = IndexOf("sub10");
  List()->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  // A double click on the row already selected: down, up, double click, up.
  Mouse(wxEVT_LEFT_DOWN, item);
  Mouse(wxEVT_LEFT_UP, item);
  Mouse(wxEVT_LEFT_DCLICK, item);
  Mouse(wxEVT_LEFT_UP, item);
  EXPECT_EQ(frame->pathField->GetValue(), "/sub10/");
  // The edit the toolkit starts by itself a moment after a click is turned away after an open.
  auto* toolkitList = static_cast<wxListCtrl*>(List());
  toolkitList->EditLabel(IndexOf("x.txt"));
  EXPECT_EQ(List()->GetEditControl(), nullptr);
  // A slow second click (no open in between) renames, unless the user turned that off.
  Mouse(wxEVT_LEFT_DOWN, IndexOf("x.txt"));
  toolkitList->EditLabel(IndexOf("x.txt"));
  ASSERT_NE(List()->GetEditControl(), nullptr);
  List()->EndEditLabel(true);
  List()->slowClickRename = false;
  Mouse(wxEVT_LEFT_DOWN, IndexOf("x.txt"));
  toolkitList->EditLabel(IndexOf("x.txt"));
  EXPECT_EQ(List()->GetEditControl(), nullptr);
  // A rename asked for (F2, the menu) always edits.
  List()->EditLabel(IndexOf("x.txt"));
  ASSERT_NE(List()->GetEditControl(), nullptr);
  List()->EndEditLabel(true);
}

TEST_F(ListViewTest, TypeIconsAndTooltipsForCutNames) {
  Open(ListingContainer());
  EnterPath("/colours");
  EXPECT_EQ(ImageOf(".."), kFolderImage);
  for (const char* name : {"report.txt", "setup.exe", "photo.JPG", "archive.tar.gz"}) {
    EXPECT_NE(ImageOf(name), kFolderImage) << name;
    EXPECT_LT(ImageOf(name), List()->GetImageList(wxIMAGE_LIST_SMALL)->GetImageCount()) << name;
  }
  // The desktop's MIME data tells text from pictures and archives.
  EXPECT_NE(ImageOf("report.txt"), ImageOf("photo.JPG"));
  EXPECT_NE(ImageOf("report.txt"), ImageOf("archive.tar.gz"));
  EXPECT_NE(ImageOf("photo.JPG"), kFileImage);
  // One image for every file of a type.
  const int text = ImageOf("report.txt");
  EnterPath("/docs/old");
  EXPECT_EQ(ImageOf("notes.txt"), text);
  EnterPath("/colours");

  const long item = IndexOf("archive.tar.gz");
  List()->SetColumnWidth(0, 300);
  EXPECT_EQ(List()->CutNameTooltip(item), "");
  List()->SetColumnWidth(0, 50);
  EXPECT_EQ(List()->CutNameTooltip(item), "archive.tar.gz");
}

TEST_F(ListViewTest, EveryDefaultColourReadsOnTheListBackground) {
  const wxColour background = List()->GetBackgroundColour();
  for (const FileColour& rule : DefaultFileColours()) {
    EXPECT_GE(ContrastRatio(rule.colour, background), kMinimumNameContrast)
        << rule.extension << " " << rule.colour.GetAsString(wxC2S_CSS_SYNTAX) << " on "
        << background.GetAsString(wxC2S_CSS_SYNTAX);
    EXPECT_GT(std::abs(int(rule.colour.Red()) - int(rule.colour.Green())) +
                  std::abs(int(rule.colour.Green()) - int(rule.colour.Blue())),
              30)
        << rule.extension << " is grey, like a disabled item";
  }
  // A rule too pale for the background is shown darkened until it reads.
  Open(ListingContainer());
  frame->SetFileColours({{"txt", wxColour(255, 255, 160)}});
  EnterPath("/colours");
  const wxColour shown = List()->GetItemTextColour(IndexOf("report.txt"));
  EXPECT_GE(ContrastRatio(shown, background), kMinimumNameContrast);
}

// On a dark theme's list every colour rule, the defaults and a dark one of the user's, is shown
// lightened to 4.5:1 at least; the rule itself stays as chosen.
TEST_F(ListViewTest, ColoursReadOnADarkList) {
  Open(ListingContainer());
  const wxColour dark(0x24, 0x24, 0x24), light(0xee, 0xee, 0xee);
  List()->SetBackgroundColour(dark);
  List()->SetForegroundColour(light);
  std::vector<FileColour> rules = DefaultFileColours();
  rules.push_back({"txt", wxColour(0, 0, 139)});
  for (const FileColour& rule : rules) {
    SCOPED_TRACE(rule.extension.utf8_string() + " " +
                 rule.colour.GetAsString(wxC2S_CSS_SYNTAX).utf8_string());
    frame->SetFileColours({rule});
    EnterPath("/colours");
    for (long item = 0; item < List()->GetItemCount(); ++item) {
      const wxColour shown = List()->GetItemTextColour(item);
      if (!shown.IsOk()) continue;  // a name no rule colours
      EXPECT_GE(ContrastRatio(shown, dark), 4.5) << List()->GetItemText(item);
    }
    EXPECT_EQ(frame->fileColours.front().colour, rule.colour);
  }
}

TEST_F(ListViewTest, PathFieldFollowsTheWindowWidth) {
  frame->Show();
  for (const int width : {640, 1000, 180, 120, 900, 300}) {
    frame->SetSize(width, 400);
    frame->SendSizeEvent();
    const wxRect field = frame->pathField->GetRect();
    EXPECT_TRUE(frame->pathField->IsShown()) << width;
    EXPECT_GT(field.width, 0) << width;
    EXPECT_GE(field.width, frame->GetClientSize().x - 10) << width;
    EXPECT_LE(field.GetRight(), frame->GetClientSize().x) << width;
    // The list lies below the field, across the same width.
    EXPECT_GE(List()->GetPosition().y, field.GetBottom()) << width;
    EXPECT_EQ(List()->GetSize().x, frame->GetClientSize().x) << width;
    // The Name column takes the width the other columns leave, down to its minimum.
    int columns = 0;
    for (int column = 0; column < List()->GetColumnCount(); ++column) {
      columns += List()->GetColumnWidth(column);
    }
    EXPECT_GE(List()->GetColumnWidth(0), VLList::kMinimumNameWidth) << width;
    if (List()->GetColumnWidth(0) > VLList::kMinimumNameWidth) {
      EXPECT_LE(columns, List()->GetClientSize().x) << width;
      EXPECT_GE(columns, List()->GetClientSize().x - 10) << width;
    }
  }
}

}  // namespace
