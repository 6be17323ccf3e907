// Window and command ids of the main window, its list and its dialogs.
#pragma once

enum VaultlensId {
  kFrameId = 999,
  kOpenId = 1000,
  kCloseId = 1001,
  kQuitId = 1002,
  kDeleteTempDirId = 1003,
  kManageFavoritesId = 1004,
  kStayOnTopId = 1005,
  kViewFileSizeId = 1006,
  kSavePositionId = 1007,
  kTempDirOptionsId = 1008,
  kColourOptionsId = 1009,
  kAboutId = 1010,
  kToolBarId = 1011,
  kPathFieldId = 1012,
  kOpenReadOnlyId = 1013,
  kListId = 5000,
  kViewInternalId = 5001,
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
