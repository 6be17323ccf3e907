// SPDX-License-Identifier: GPL-3.0-or-later
// Window and command ids of the main window, its list and its dialogs.
#pragma once
#include <wx/defs.h>

// Commands that the toolkit has a standard id for use it (wxID_OPEN, wxID_CLOSE, wxID_EXIT,
// wxID_DELETE, wxID_SELECTALL, wxID_PROPERTIES, wxID_REFRESH, wxID_HELP, wxID_ABOUT), so that GTK
// gives them their stock labels and icons; the others are numbered here.
enum VaultlensId {
  kFrameId = 999,
  kOpenId = wxID_OPEN,
  kCloseId = wxID_CLOSE,
  kQuitId = wxID_EXIT,
  kAboutId = wxID_ABOUT,
  kDeleteTempDirId = 1003,
  kManageFavoritesId = 1004,
  kStayOnTopId = 1005,
  kViewFileSizeId = 1006,
  kSavePositionId = 1007,
  kTempDirOptionsId = 1008,
  kColourOptionsId = 1009,
  kToolBarId = 1011,
  kPathFieldId = 1012,
  kOpenReadOnlyId = 1013,
  kAddToFavoritesId = 1014,
  kExtractId = 1015,
  kAddFilesId = 1016,
  kAddFolderId = 1017,
  kNewFolderId = 1018,
  kRenameId = 1019,
  kOpenSelectedId = 1020,
  // File > Open Recent: kFirstRecentId + position in the list (0 = most recent).
  kFirstRecentId = 1100,
  // Clear of the standard ids (5000 and up): wxID_CLOSE's stock accelerator Ctrl+W once showed
  // on the viewer's item.
  kViewInternalId = 1021,
  kMountFolderId = 1022,
  kUnmountFolderId = 1023,
  kGoToLocationId = 1024,
  kOpenWithId = 1025,
  kOpenMountFolderId = 1026,
  kListId = 1030,
  // File > New Container… and the Tools menu.
  kNewContainerId = 1050,
  kChangePasswordId = 1051,
  kBackUpHeaderId = 1052,
  kRestoreHeaderId = 1053,
  kCheckContainerId = 1054,
};

// Ids inside the list dialogs (favorites, colours) and their add/edit dialogs.
enum ListDialogId {
  kDialogListId = 10000,
  kDialogAddId = 10001,
  kDialogEditId = 10002,
  kDialogDeleteId = 10003,
  kDialogRestoreDefaultsId = 10004,
};

enum EditDialogId {
  kEditFirstFieldId = 10000,
  kEditSecondFieldId = 10001,
  kEditBrowseId = 10002,
};
