// SPDX-License-Identifier: GPL-3.0-or-later
// The list of the current container folder. It owns the open container and the state of the
// workflows that run on it; the frame forwards its commands here.
#pragma once
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/progdlg.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "container/container.h"
#include "container/folder_listing.h"
#include "container/name_order.h"
#include "container/transfer_workflows.h"
#include "mount/folder_mount.h"
#include "temp/watch_list.h"
#include "ui/confirm_file_replace.h"
#include "ui/failure_summary_dialog.h"
#include "ui/file_type_icons.h"
#include "ui/folder_history.h"
#include "ui/list_rows.h"
#include "ui/program_choice.h"

class VaultlensFrame;

// Queued by the mount's loop when operations changed folders (ui/list_mount_changes.cc).
wxDECLARE_EVENT(kMountChangedEvent, wxThreadEvent);

// The changes that run under the progress dialog.
enum class TransferKind { Export, Import, Delete };

// Images of the list's icons: folders, and files whose type the icon theme has no icon for.
inline constexpr int kFolderImage = FileTypeIcons::kFolder;
inline constexpr int kFileImage = FileTypeIcons::kFile;

class VLList : public wxListCtrl {
 public:
  VLList(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
         const wxSize& size = wxDefaultSize, long style = wxLC_REPORT | wxLC_EDIT_LABELS,
         const wxValidator& validator = wxDefaultValidator,
         const wxString& name = wxListCtrlNameStr);
  ~VLList() override;

  // "/" for the root, "/a/b/" for folder b inside folder a.
  wxString CurrentPath() const;
  // Sets up the columns Name, Size (when `withSizes`) and Modified, keeping the sort order.
  void SetColumns(bool withSizes);
  int SizeColumn() const;  // -1 while sizes are hidden
  // Lists the container folder at `path` ("/a/b" and "/a/b/" are the same folder). A folder that
  // cannot be read gives the "Cannot find" box and leaves the list, the path and the field as
  // they were. Does nothing without an open container.
  void ShowFolder(const wxString& path);
  void RefreshFolder();

  // Moving between folders (ui/list_navigation.cc), for the keys, the tool bar and the menus.
  // Up shows the parent folder with the folder left behind focused; Back and Forward walk the
  // folders shown since the container was opened. Each does nothing where it cannot go.
  void GoUp();
  void GoBack();
  void GoForward();
  bool CanGoUp() const { return container != nullptr && !components.empty(); }
  bool CanGoBack() const { return container != nullptr && history.CanGoBack(); }
  bool CanGoForward() const { return container != nullptr && history.CanGoForward(); }
  // The names of the subfolders of the container folder `folder` (ending with "/"), "." and ".."
  // left out; empty when it names no folder.
  std::vector<std::string> SubfolderNames(const wxString& folder);
  // Sorts by the column header `column` as a click on it does: a second click reverses.
  void SortByColumn(int column);
  // Gives the Name column the width the other columns leave, at least kMinimumNameWidth.
  void FitNameColumn();
  static constexpr int kMinimumNameWidth = 150;
  // The child window that draws the rows and receives their keys and mouse events.
  wxWindow* RowsWindow() const;
  // The whole name of the row `item` when the Name column cuts it short, else empty.
  wxString CutNameTooltip(long item) const;
  // Starts editing the label of `item` for a rename (F2, the menu). Labels are edited only
  // through here, or by a slow second click on a selected row while slowClickRename is set;
  // either way the name is selected without its extension, and "." and ".." are never edited.
  // null when no edit started.
  wxTextCtrl* EditLabel(long item, wxClassInfo* textControlClass = wxCLASSINFO(wxTextCtrl));
  bool slowClickRename = true;
  SortOrder sortOrder;
  FolderHistory history;
  // The rows in the order shown, "." left out: item i shows rows[i].
  std::vector<ListRow> rows;
  // Mounts the file system again to recount free space and shows the used and free figures; when
  // the file system cannot be mounted again, says so and closes the container.
  void RefreshUsage();

  // Asks for the password and opens the container at `path` in place of the open one, for
  // changes or read-only. A container that opened read-only by itself says why in a box; the
  // title and the status line mark a read-only container.
  void LoadContainer(const wxString& path, bool readOnly = false);
  // Closes the open container (if any), cleans the temporary folder (unless `cleanTemp` is
  // false) and empties the list and the path field.
  void UnloadContainer(bool cleanTemp = true);

  // The pop-up menu for the current state of the list (the caller owns it;
  // ui/list_context_menu.cc).
  wxMenu* BuildContextMenu() const;
  // What a right-click at `point` (coordinates of the rows' window, GetTargetWindow()) does to the
  // selection before the menu opens: the row under the pointer becomes the selection unless it is
  // already part of it; a click beside the rows clears the selection.
  void SelectRowAt(const wxPoint& point);

  std::unique_ptr<Container> container;  // null when no container is open
  // The open container mounted as a folder (ui/list_mount.cc), or null. Declared after
  // `container`, so that it goes first.
  std::unique_ptr<FolderMount> mount;
  // Mounts the open container on the host folder `folder` and serves it on a thread of its
  // own. A failure shows the system's reason in the error box; nothing changes then.
  bool MountAt(const wxString& folder);
  // Unmounts (if mounted), committing what the mount's programs wrote; a failed commit is
  // shown unless `report` is false.
  void EndMount(bool report = true);
  // Before anything that unmounts (Unmount Folder, Close, Quit, closing the window, opening
  // another container): true when nothing is mounted or no file is open through the mount;
  // otherwise asks whether to unmount anyway, naming the open files and the programs holding
  // them, and returns the answer.
  bool ConfirmUnmount();
  // true, after the error box, when one of `hostPaths` lies in the mount folder: reading or
  // writing there while holding the engine would wait for the mount forever.
  bool RefuseMountFolderPaths(const std::vector<wxString>& hostPaths);
  // Runs `change` unless the mount has files open; false, after the error box, when it has.
  // Changes to existing entries (delete, rename, replacing imports and write-backs) are refused
  // then, so an open file's entry never moves or goes under it: the check and the change run in
  // one hold of the container's engine lock.
  bool ChangeUnlessFilesOpen(const std::function<void()>& change);
  // Folders the mount changed (ui/list_mount_changes.cc): the folder on screen is listed again
  // when it is among them (or, when gone, the nearest folder still there), once nothing else
  // runs: BusyForMountChanges says whether a dialog, a workflow, a rename or a drag does, and
  // mountChangesWaiting holds the changes until idle time.
  void ListMountChanges();
  bool BusyForMountChanges() const;
  bool mountChangesWaiting = false;
  // The PIM and keyfiles last given for each container path, offered again when it is opened
  // later in this run. Kept in memory only: a keyfile list in the settings would show an
  // attacker where the key lies.
  struct KeyChoices {
    int pim = 0;
    std::vector<wxString> keyfiles;
  };
  std::map<wxString, KeyChoices> sessionKeyChoices;
  std::vector<std::string> components;   // the current folder from the root, UTF-8
  FolderSet folderNames;                 // subfolders of the folder on screen
  FileMap fileSizes;                     // files of the folder on screen with their sizes
  wxString selectedPath;                 // container path of the item last selected
  ReplaceMode replaceMode = ReplaceMode::Ask;
  VLConfirmFileReplace replaceDialog;

  // Files leaving the window (ui/list_open_with.cc, internal_viewer.cc, list_drag_out.cc): opened
  // with their program and written back when changed, shown in the internal viewer, dragged out to
  // other programs. Exports the selected files into a new ~VL<N>VL~ folder, watches them and opens
  // each with its program; a file whose type has no program says so and offers Open With. With
  // `choose`, asks first which program opens them all (Open With; nothing happens on Cancel).
  void OpenSelectedFiles(bool choose = false);
  // Whether the selection holds a file (Open With needs one).
  bool SelectionHasFiles() const;
  // The desktop's programs, and how one is started (ui/program_choice.h).
  ProgramDesktop desktop;
  // Asks about every watched copy that changed since it was last seen, and writes back the ones
  // the user agrees to.
  void CheckWatchedFiles();
  // Before the open container is left (closed, another one opened, the window closed): asks
  // about each copy of it that holds a change the container does not have ("Yes" writes it back,
  // "No" lets it go). false when the user cancelled or a write-back failed (its error shown):
  // the container must then stay open, so that the change is not wiped with the copies.
  bool ConfirmLeavingCopies();
  // Whether a watched copy (of any container) holds a change its container may not have.
  bool HasChangedCopies() const;
  // Shows each selected file in the internal viewer, one after the other.
  void ViewSelectedFiles();
  // Drags the selection out; it is exported into the temporary folder when a target takes it.
  void BeginDragOut();
  // Exports the selection into the temporary folder (a drop target asked for the files).
  void ExtractForDrop();
  WatchList watchList;          // copies opened with other programs, in extraction order
  bool dragInProgress = false;  // a drag that started in this list is under way
  bool extractOnDrop = true;    // whether that drag exports when a target asks for it
  // Copies exported for drops lie in the temporary folder: a receiver may read them long after
  // the drop, so they stay until the clean-up when the container is left.
  bool dragCopiesLeft = false;
  // Whether anything in the temporary folder is still wanted (watched or dropped copies).
  bool TempFolderInUse() const { return !watchList.empty() || dragCopiesLeft; }

  // Changes made from the window: export, import, delete and rename (ui/list_*.cc), and the
  // clean-up of the temporary folder (ui/list_temp_cleanup.cc).
  // Copies the selected files and folder trees into the host folder `hostFolder` (no trailing
  // "/"), under the progress dialog; "." and ".." are skipped. An existing host file is replaced
  // as `preset` or the replace question answers. true when every item was exported, with no
  // failure and no stop.
  bool ExportSelection(const wxString& hostFolder, ReplaceMode preset = ReplaceMode::Ask);
  // Imports host files and folder trees into the folder on screen (or into the container folder
  // `folder`, ending with "/"), asking before a file is replaced unless replaceMode already
  // answers; then sets replaceMode back to Ask, lists the folder again and shows the new usage
  // figures. true when every item was imported.
  bool ImportHostItems(const std::vector<wxString>& hostPaths, const wxString& folder = {});
  // Asks, then deletes the selected files and folder trees, and refreshes the window.
  void DeleteSelection();
  // Deletes the folder `folder` (ending with "/") and everything below it, depth first.
  void DeleteFolderTree(const wxString& folder);
  // Renames the item last selected to `label` (a name, or a path below the folder on screen)
  // and lists the folder again. An empty or unchanged label, a "." or ".." item, and a label
  // with a "." or ".." part are turned away without a change; so is any label on a read-only
  // container, after the "open read-only" box; a failed rename gives the "Error" box and lists
  // the folder again, so every item shows the name the volume holds. NameTaken: another entry
  // of the folder has that name (the box says so, naming it).
  enum class RenameOutcome { TurnedAway, Renamed, Failed, NameTaken };
  RenameOutcome RenameSelected(const wxString& label);
  // Empties watchList, forgets the dropped copies and cleans the temporary folder by the method
  // chosen in the options.
  void DeleteTempDirectory();
  // The selected items of the folder on screen in list order, as container paths.
  std::vector<ContainerItem> SelectedItems() const;
  // The name the volume holds for list item `item` (rows[item]), whatever label the item shows.
  // Empty for an index outside the list.
  std::string EntryName(long item) const;
  // Whether list item `item` is a folder (false outside the list).
  bool IsFolderItem(long item) const;
  // Whether the selection holds an entry that can be renamed or deleted: one other than "."
  // and "..", which stand for the folder and its parent.
  bool SelectionHasEntries() const;

  std::unique_ptr<wxProgressDialog> progressDialog;  // of the running export, import or delete
  int progressCount = 0;                             // files done in that operation
  int progressTotal = 0;                             // files it counted at its start
  // Told about the progress dialog when it appears (value 0) and after each update.
  std::function<void(const wxProgressDialog& dialog, int value, const wxString& message)>
      progressWatcher;

 private:
  VaultlensFrame* Frame() const;
  void ShowError(const wxString& message);
  // The "Error" box with a plain sentence first and the system's detail below it.
  void ShowError(const wxString& plain, const wxString& detail);
  // true after the "open read-only" box when the open container takes no changes.
  bool RefuseChange();
  // Shows the error box when sector reads failed since `before` (FailedReads): what the window
  // shows or exported is incomplete.
  void ReportFailedReads(uint64_t before);
  // Reads the folder `folderPath` into folderNames, fileSizes and rows.
  FolderRead ReadFolder(const std::string& folderPath, bool withSizes);
  // An entry of the folder on screen that a rename gave another name (`from` empty: none).
  struct NameChange {
    std::string from, to;
  };
  // Lists the folder at `path` like ShowFolder, without touching the history; false when the
  // folder could not be found (the box shown, nothing changed). Listing the folder on screen
  // again keeps the selection, the focus and selectedPath on the same names (`renamed` moving
  // them along) and drops those whose entry is gone.
  bool ListAt(const wxString& path, const NameChange& renamed = {});
  // Lists the folder on screen again after its entry `from` was renamed to `to`.
  void RefreshAfterRename(const std::string& from, const std::string& to);
  // The names of the selected rows, in list order.
  std::vector<std::string> SelectedNames() const;
  // Fills the list from rows. Rows named in `selected` are selected again; the row named
  // `focus` gets the keyboard focus; without it, the first row after "..".
  void Populate(const std::vector<std::string>& selected = {}, const std::string& focus = {});
  // The row to focus when the next folder is shown (the folder left by Up or Back).
  std::string focusAfterMove_;
  // Whether the next folder shown has its first entry selected (a folder opened from the list).
  bool selectFirstAfterMove_ = false;
  FileTypeIcons icons;
  int ModifiedColumn() const;  // the last column
  int ColumnOf(SortColumn kind) const;

  void BindNavigationHandlers();
  void UnbindNavigationHandlers();
  void OnActivated(wxListEvent& event);
  void OnNavigationKey(wxKeyEvent& event);
  void OnColumnClick(wxListEvent& event);
  void OnSizeChanged(wxSizeEvent& event);
  void OnBeginLabelEdit(wxListEvent& event);
  void OnRowsMouse(wxMouseEvent& event);
  bool editRequested_ = false;        // an edit started by EditLabel is under way
  bool activatedSinceClick_ = false;  // a row was opened since the last button press
  void OnSelected(wxListEvent& event);
  void OnKeyDown(wxListEvent& event);
  void OnEndLabelEdit(wxListEvent& event);
  // Edits the label of the row of entry `name` again, showing `typed` (a rename turned away
  // for a name clash keeps what the user typed).
  void EditAgain(const std::string& name, const wxString& typed);
  // Selects the name in a rename's field without its extension, as file managers do, so that
  // typing replaces the name and keeps the type; a folder's name, and one whose only dot leads
  // it (".txt"), are selected whole.
  static void SelectNameStem(wxTextCtrl* editor, bool isFolder);
  void OnContextMenu(wxContextMenuEvent& event);
  // The mount's change events (ui/list_mount_changes.cc), bound while mounted.
  void ReportMountChanges();
  void StopMountChanges();
  void OnMountChanged(wxThreadEvent& event);
  void OnIdleAfterMountChanges(wxIdleEvent& event);

  // Handlers of the files leaving the window (ui/list_leaving_events.cc).
  void BindLeavingHandlers();
  void UnbindLeavingHandlers();
  void OnFocusReturned(wxFocusEvent& event);
  void OnFrameActivated(wxActivateEvent& event);
  void OnViewInternal(wxCommandEvent& event);
  void OnBeginDrag(wxListEvent& event);
  // true when the copy is in the container now.
  bool WriteBack(const WatchedFile& copy);
  void MarkUnsaved(const wxString& hostPath, bool unsaved);
  // Asks which of the programs for files like `name` opens it; nullopt on Cancel, or after
  // saying that no program takes that type.
  std::optional<ProgramChoice> ChooseProgram(const wxString& name);
  bool watchCheckQueued = false;  // a CheckWatchedFiles is waiting for the event loop

  // The progress dialog, questions and message boxes of export, import and delete
  // (ui/list_progress.cc). A failure while more files are to come asks Skip / Skip all / Stop
  // (Stop requests a stop); EndProgress then shows every failure the user has not seen yet in
  // one box.
  TransferCallbacks WindowCallbacks(TransferKind kind);
  void StartProgress(TransferKind kind, int maximum);
  void StepProgress(const wxString& message);
  void TransferFailed(const wxString& message);
  void EndProgress();
  // Hides the progress dialog while `ask` shows a question, so that it never covers it.
  int AskAboveProgress(const std::function<int()>& ask);
  TransferKind progressKind = TransferKind::Import;
  TransferStep progressStep;           // the file under way
  std::string failedPath;              // the entry the next failure report is about
  std::vector<FailedItem> failedItems;  // failures of the running operation
  size_t failuresAsked = 0;            // of them, shown in the Skip / Skip all / Stop question
  bool skipAllFailures = false;        // "Skip all" was answered
};
