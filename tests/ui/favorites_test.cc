// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <wx/app.h>

#include "tests/ui/ui_fixture.h"
#include "ui/add_favorite_dialog.h"
#include "ui/favorites_dialog.h"
#include "ui/ids.h"

namespace {

class FavoritesTest : public FrameTest {
 protected:
  // Labels of the favorite items, checking that they carry the ids 10000 + i in order.
  std::vector<wxString> FavoriteItems() const {
    std::vector<wxString> labels;
    const wxMenuItemList& items = frame->favoritesMenu->GetMenuItems();
    int expectedId = kFirstFavoriteId;
    for (size_t i = 3; i < items.size(); ++i) {  // after Add, Manage and the separator
      const wxMenuItem* item = items[i];
      EXPECT_EQ(item->GetId(), expectedId++);
      labels.push_back(item->GetItemLabelText().Strip(wxString::both));
    }
    return labels;
  }
  static void Command(wxDialog* dialog, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(dialog);
    dialog->ProcessWindowEvent(event);
  }
  static std::vector<wxString> Column(wxListCtrl* list, int column) {
    std::vector<wxString> texts;
    for (long i = 0; i < list->GetItemCount(); ++i) texts.push_back(list->GetItemText(i, column));
    return texts;
  }
  static ExpectDialog<VLAddFavorite> FillFavorite(const wxString& name, const wxString& path,
                                                  wxString* shownName = nullptr) {
    return ExpectDialog<VLAddFavorite>([=](VLAddFavorite* dialog) {
      dialog->TransferDataToWindow();
      if (shownName != nullptr) *shownName = dialog->nameField->GetValue();
      dialog->nameField->SetValue(name);
      dialog->pathField->SetValue(path);
      dialog->TransferDataFromWindow();
      return wxID_OK;
    });
  }
  const std::vector<Favorite> three = {{"one", "/1.tc"}, {"two", "/2.tc"}, {"three", "/3.tc"}};
};

TEST_F(FavoritesTest, MenuItemsFollowTheList) {
  frame->SetFavorites(three);
  EXPECT_EQ(FavoriteItems(), (std::vector<wxString>{"one", "two", "three"}));
  frame->SetFavorites({{"", "/empty-name.tc"}, {"R&D\tCtrl-Q", "/rd.tc"}});
  EXPECT_EQ(FavoriteItems(), (std::vector<wxString>{"", "R&D Ctrl-Q"}));
  EXPECT_EQ(frame->GetMenuBar()->FindItem(kFirstFavoriteId + 1)->GetAccel(), nullptr);
  EXPECT_EQ(frame->GetMenuBar()->FindItem(kFirstFavoriteId + 2), nullptr);
}

TEST_F(FavoritesTest, DeletingRenumbersIdsAndKeys) {
  frame->SetFavorites(three);
  frame->SaveSettings();
  VL_TEST_DIALOG(
      Menu(kManageFavoritesId), ExpectDialog<VLFavorites>([](VLFavorites* dialog) {
        EXPECT_EQ(dialog->GetTitle(), "Manage Favorite TrueCrypt Containers");
        EXPECT_EQ(Column(dialog->listCtrl, 0), (std::vector<wxString>{"1", "2", "3"}));
        EXPECT_EQ(Column(dialog->listCtrl, 1), (std::vector<wxString>{"one", "two", "three"}));
        dialog->listCtrl->Select(1);
        Command(dialog, kDialogDeleteId);
        EXPECT_EQ(Column(dialog->listCtrl, 0), (std::vector<wxString>{"1", "2"}));
        EXPECT_EQ(Column(dialog->listCtrl, 2), (std::vector<wxString>{"/1.tc", "/3.tc"}));
        return wxID_OK;
      }));
  EXPECT_EQ(FavoriteItems(), (std::vector<wxString>{"one", "three"}));
  // The replaced list's keys go and the new list is written at once, so that a program that
  // ends without saving keeps it; saving again writes the same.
  std::string text = dir.ReadSettings();
  EXPECT_NE(text.find("TotalFavorites=2"), std::string::npos) << text;
  EXPECT_NE(text.find("FavoriteName1=three\nFavoritePath1=/3.tc\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("FavoriteName2"), std::string::npos) << text;
  frame->SaveSettings();
  text = dir.ReadSettings();
  EXPECT_NE(text.find("FavoriteName1=three\nFavoritePath1=/3.tc\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("FavoriteName2"), std::string::npos) << text;
}

TEST_F(FavoritesTest, AddAndEditThroughTheirDialog) {
  frame->SetFavorites(three);
  wxString shownName;
  VL_TEST_DIALOG(
      Menu(kManageFavoritesId), ExpectDialog<VLFavorites>([](VLFavorites* dialog) {
        Command(dialog, kDialogAddId);
        dialog->listCtrl->Select(0);
        Command(dialog, kDialogEditId);
        EXPECT_EQ(Column(dialog->listCtrl, 0), (std::vector<wxString>{"1", "2", "3", "4"}));
        return wxID_OK;
      }),
      FillFavorite("four", "/4.tc"), FillFavorite("uno", "/uno.tc", &shownName));
  EXPECT_EQ(shownName, "one");  // the edit dialog starts with the selected entry
  EXPECT_EQ(FavoriteItems(), (std::vector<wxString>{"uno", "two", "three", "four"}));
  ASSERT_EQ(frame->favorites.size(), 4u);
  EXPECT_EQ(frame->favorites[0].path, "/uno.tc");
  EXPECT_EQ(frame->favorites[3].path, "/4.tc");
}

TEST_F(FavoritesTest, CancelDiscardsEveryChange) {
  frame->SetFavorites(three);
  VL_TEST_DIALOG(Menu(kManageFavoritesId), ExpectDialog<VLFavorites>([](VLFavorites* dialog) {
                   Command(dialog, kDialogAddId);
                   dialog->listCtrl->Select(0);
                   Command(dialog, kDialogDeleteId);
                   return wxID_CANCEL;
                 }),
                 FillFavorite("four", "/4.tc"));
  EXPECT_EQ(FavoriteItems(), (std::vector<wxString>{"one", "two", "three"}));
  EXPECT_EQ(frame->favorites, three);
}

TEST_F(FavoritesTest, ContextMenuNeedsASelection) {
  VLFavorites dialog(frame, wxID_ANY, "Favorites");
  dialog.favorites = three;
  dialog.Fill();
  std::unique_ptr<wxMenu> menu(dialog.BuildContextMenu());
  EXPECT_TRUE(menu->IsEnabled(kDialogAddId));
  EXPECT_FALSE(menu->IsEnabled(kDialogEditId));
  EXPECT_FALSE(menu->IsEnabled(kDialogDeleteId));
  dialog.listCtrl->Select(2);
  menu.reset(dialog.BuildContextMenu());
  EXPECT_TRUE(menu->IsEnabled(kDialogEditId));
  EXPECT_TRUE(menu->IsEnabled(kDialogDeleteId));
}

TEST_F(FavoritesTest, ChoosingAFavoriteOpensItsContainer) {
  frame->SetFavorites(
      {{"elsewhere", "/nowhere.tc"}, {"listing", wxString::FromUTF8(ListingContainer())}});
  VL_TEST_DIALOG(Menu(kFirstFavoriteId + 1), AnswerPassword(kTestPassword));
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
  EXPECT_EQ(StatusField(0), wxString::FromUTF8(ListingContainer()));
}

}  // namespace
