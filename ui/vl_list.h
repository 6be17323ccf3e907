// The list of the current container folder. It owns the open container and the state of the
// workflows that run on it; the frame forwards its commands here.
#pragma once
#include <wx/listctrl.h>
#include <wx/menu.h>

#include <memory>
#include <string>
#include <vector>

#include "container/container.h"
#include "container/name_order.h"
#include "container/transfer_workflows.h"
#include "ui/confirm_file_replace.h"

class VaultlensFrame;

// Images of the shared small file-icon list.
inline constexpr int kFolderImage = 0;
inline constexpr int kFileImage = 7;

class VLList : public wxListCtrl {
 public:
  VLList(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
         const wxSize& size = wxDefaultSize, long style = wxLC_REPORT | wxLC_EDIT_LABELS,
         const wxValidator& validator = wxDefaultValidator,
         const wxString& name = wxListCtrlNameStr);
  ~VLList() override;

  // "/" for the root, "/a/b/" for folder b inside folder a.
  wxString CurrentPath() const;
  // Lists the container folder at `path` ("/a/b" and "/a/b/" are the same folder). A folder that
  // cannot be read gives the "Cannot find" box and leaves the list, the path and the field as
  // they were. Does nothing without an open container.
  void ShowFolder(const wxString& path);
  void RefreshFolder();
  // Mounts the file system again to recount free space and shows the used and free figures; when
  // the file system cannot be mounted again, says so and closes the container.
  void RefreshUsage();

  // Asks for the password and opens the container at `path` in place of the open one.
  void LoadContainer(const wxString& path);
  // Closes the open container (if any) and empties the list and the path field.
  void UnloadContainer();

  // The pop-up menu for the current state of the list (the caller owns it).
  wxMenu* BuildContextMenu() const;

  std::unique_ptr<Container> container;  // null when no container is open
  std::vector<std::string> components;   // the current folder from the root, UTF-8
  FolderSet folderNames;                 // subfolders of the folder on screen
  FileMap fileSizes;                     // files of the folder on screen with their sizes
  wxString selectedPath;                 // container path of the item last selected
  ReplaceMode replaceMode = ReplaceMode::Ask;
  VLConfirmFileReplace replaceDialog;

 private:
  VaultlensFrame* Frame() const;
  void ShowError(const wxString& message);
  void Populate();

  void OnActivated(wxListEvent& event);
  void OnSelected(wxListEvent& event);
  void OnKeyDown(wxListEvent& event);
  void OnEndLabelEdit(wxListEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
};
