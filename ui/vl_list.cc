#include "ui/vl_list.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <iterator>

#include "container/file_transfer.h"
#include "container/text_conversion.h"
#include "prefs/file_colour.h"
#include "ui/human_size.h"
#include "ui/ids.h"
#include "ui/vaultlens_frame.h"

namespace {

std::string JoinContainerPath(const std::vector<std::string>& parts) {
  std::string path = "/";
  for (const std::string& part : parts) path += part + "/";
  return path;
}

}  // namespace

VLList::VLList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
               const wxValidator& validator, const wxString& name)
    : wxListCtrl(parent, id, pos, size, style, validator, name),
      replaceDialog(this, wxID_ANY, _("Confirm File Replace"), wxDefaultPosition, wxSize(480, -1),
                    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER) {
  Bind(wxEVT_LIST_ITEM_ACTIVATED, &VLList::OnActivated, this, kListId);
  Bind(wxEVT_LIST_ITEM_SELECTED, &VLList::OnSelected, this, kListId);
  Bind(wxEVT_LIST_KEY_DOWN, &VLList::OnKeyDown, this, kListId);
  Bind(wxEVT_LIST_END_LABEL_EDIT, &VLList::OnEndLabelEdit, this, kListId);
  Bind(wxEVT_CONTEXT_MENU, &VLList::OnContextMenu, this);
  BindLeavingHandlers();
}

VLList::~VLList() {
  Unbind(wxEVT_LIST_ITEM_ACTIVATED, &VLList::OnActivated, this, kListId);
  Unbind(wxEVT_LIST_ITEM_SELECTED, &VLList::OnSelected, this, kListId);
  Unbind(wxEVT_LIST_KEY_DOWN, &VLList::OnKeyDown, this, kListId);
  Unbind(wxEVT_LIST_END_LABEL_EDIT, &VLList::OnEndLabelEdit, this, kListId);
  Unbind(wxEVT_CONTEXT_MENU, &VLList::OnContextMenu, this);
  UnbindLeavingHandlers();
}

VaultlensFrame* VLList::Frame() const { return dynamic_cast<VaultlensFrame*>(GetParent()); }

void VLList::ShowError(const wxString& message) {
  wxMessageBox(message, _("Error"), wxOK | wxICON_ERROR, this);
}

bool VLList::RefuseChange() {
  if (!container || CheckWritable(*container)) return false;
  ShowError(container->errorText);
  return true;
}

void VLList::ReportFailedReads(uint64_t before) {
  if (!container || FailedReads(*container) <= before) return;
  ShowError(
      _("Parts of the container could not be read: what was shown or copied is "
        "incomplete."));
}

wxString VLList::CurrentPath() const { return Widen(JoinContainerPath(components)); }

void VLList::ShowFolder(const wxString& typed) {
  if (!container) return;
  const wxString path = typed.empty() ? wxString("/") : typed;
  std::vector<std::string> old = std::move(components);
  components = SplitContainerPath(path.utf8_string());
  VaultlensFrame* frame = Frame();
  const bool withSizes = frame != nullptr && frame->showSizes;
  const uint64_t failedReads = FailedReads(*container);
  const FolderRead listed =
      ListFolder(*container, JoinContainerPath(components), folderNames, fileSizes, withSizes);
  if (listed == FolderRead::kMissing) {
    components = std::move(old);
    // The failed read emptied the name sets; read the folder on screen again so that they keep
    // describing what the list shows. Whatever that read finds is what the list keeps showing:
    // the message below is about the path typed.
    static_cast<void>(
        ListFolder(*container, JoinContainerPath(components), folderNames, fileSizes, withSizes));
    wxMessageBox(wxString::Format(_("Cannot find '%s'. Make sure the path is correct."), path),
                 _("Vaultlens"), wxOK | wxICON_ERROR, this);
    return;
  }
  Populate();
  if (frame != nullptr && frame->pathField != nullptr) frame->pathField->SetValue(CurrentPath());
  // A folder that could not be read whole shows what was read, and says so: failed sector reads
  // with the common message, a damaged folder chain with the folder's own.
  if (listed == FolderRead::kFailed && FailedReads(*container) <= failedReads) {
    ShowError(container->errorText);
  } else {
    ReportFailedReads(failedReads);
  }
}

void VLList::Populate() {
  VaultlensFrame* frame = Frame();
  const bool withSizes = frame != nullptr && frame->showSizes && GetColumnCount() > 1;
  Freeze();
  DeleteAllItems();
  for (const std::string& name : folderNames) InsertItem(GetItemCount(), Widen(name), kFolderImage);
  for (const auto& [name, size] : fileSizes) {
    const wxString shown = Widen(name);
    const long item = InsertItem(GetItemCount(), shown, kFileImage);
    if (frame != nullptr) {
      const std::optional<wxColour> colour = FileColourFor(frame->fileColours, shown);
      if (colour && colour->IsOk()) SetItemTextColour(item, *colour);
    }
    if (withSizes) SetItem(item, 1, HumanReadableSize(size));
  }
  if (withSizes) SetColumnWidth(1, wxLIST_AUTOSIZE_USEHEADER);
  Thaw();
}

void VLList::RefreshFolder() { ShowFolder(CurrentPath()); }

void VLList::RefreshUsage() {
  if (!container) return;
  const std::optional<UsageFigures> usage = RefreshUsageFigures(*container);
  if (!usage) {
    ShowError(_("Does not appear to be a FAT partition."));
    UnloadContainer();
    return;
  }
  if (VaultlensFrame* frame = Frame()) {
    frame->SetStatusText(wxString::Format(_("Used: %0.2f MB"), usage->usedMegabytes), 2);
    frame->SetStatusText(wxString::Format(_("Free: %0.2f MB"), usage->freeMegabytes), 3);
  }
}

void VLList::OnActivated(wxListEvent& event) {
  const long index = event.GetIndex();
  if (index < 0) return;
  // Files, and ".", open the whole selection with the associated programs.
  if (size_t(index) >= folderNames.size()) {
    OpenSelectedFiles();
    return;
  }
  const std::string& name = *std::next(folderNames.begin(), index);
  if (name == ".") {
    OpenSelectedFiles();
    return;
  }
  if (name == "..") {
    if (!components.empty()) components.pop_back();
  } else {
    components.push_back(name);
  }
  ShowFolder(CurrentPath());
}

std::string VLList::EntryName(long item) const {
  if (item < 0) return {};
  if (size_t(item) < folderNames.size()) return *std::next(folderNames.begin(), item);
  const size_t file = size_t(item) - folderNames.size();
  if (file >= fileSizes.size()) return {};
  return std::next(fileSizes.begin(), file)->first;
}

void VLList::OnSelected(wxListEvent& event) {
  selectedPath = CurrentPath() + Widen(EntryName(event.GetIndex()));
}

void VLList::OnKeyDown(wxListEvent& event) {
  if (event.GetKeyCode() == WXK_F5) {
    RefreshFolder();
    RefreshUsage();
    return;
  }
  if (event.GetKeyCode() == WXK_DELETE) {
    DeleteSelection();
    return;
  }
  event.Skip();
}

void VLList::OnEndLabelEdit(wxListEvent& event) {
  if (event.IsEditCancelled()) return;
  // The typed label never lands on an item: a turned-away edit shows the old label, and after a
  // rename, failed or not, the folder is listed anew, so the list shows what the volume holds.
  RenameSelected(event.GetLabel());
  event.Veto();
}
