// SPDX-License-Identifier: GPL-3.0-or-later
// Changes made through the mount folder, shown in the list without F5. The mount's loop notes
// each folder its operations change and queues one event for a run of them (its own thread
// touches no window); here, on the main loop, the folder on screen is listed again when it is
// among them, keeping the selection, the focus and the scroll position. Never in the middle of
// something: while a dialog's loop, a progress dialog's workflow, a rename's field or a drag
// runs, the event only marks the changes as waiting, and the idle time after it lists them.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>

#include <set>
#include <string>

#include "container/folder_listing.h"
#include "container/text_conversion.h"
#include "ui/vl_list.h"

wxDEFINE_EVENT(kMountChangedEvent, wxThreadEvent);

namespace {

// Whether the main loop runs a loop of its own now (a dialog's, or a yield in a workflow's
// progress): the frame's state may be half-way through a change.
bool InNestedLoop() {
  const wxEventLoopBase* active = wxEventLoopBase::GetActive();
  return active != nullptr && (active != wxTheApp->GetMainLoop() || active->IsYielding());
}

// Whether a dialog of the program is showing modally (its loop may be nested in a handler).
bool ModalDialogShown() {
  for (const wxWindow* window : wxTopLevelWindows)
    if (const auto* dialog = dynamic_cast<const wxDialog*>(window); dialog && dialog->IsModal())
      return true;
  return false;
}

// "/" for the root, "/a/b" for the folder "/a/b/": how the mount names folders.
std::string MountFolderName(const wxString& listPath) {
  std::string name = listPath.utf8_string();
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// Whether the mount's folder `changed` is `folder` or holds it ("/a" holds "/a/b"). FAT
// matches names whatever their case, so a program may name the folder in another case.
bool Holds(const std::string& changed, const std::string& folder) {
  const wxString outer = Widen(changed), inner = Widen(folder);
  if (outer.length() > inner.length()) return false;
  if (!inner.Left(outer.length()).IsSameAs(outer, false)) return false;
  return outer.length() == inner.length() || outer == "/" || inner[outer.length()] == '/';
}

}  // namespace

void VLList::ReportMountChanges() {
  Bind(kMountChangedEvent, &VLList::OnMountChanged, this);
  Bind(wxEVT_IDLE, &VLList::OnIdleAfterMountChanges, this);
  mount->ReportChanges([this] { wxQueueEvent(this, new wxThreadEvent(kMountChangedEvent)); });
}

void VLList::StopMountChanges() {
  Unbind(kMountChangedEvent, &VLList::OnMountChanged, this);
  Unbind(wxEVT_IDLE, &VLList::OnIdleAfterMountChanges, this);
  mountChangesWaiting = false;
}

bool VLList::BusyForMountChanges() const {
  return progressDialog != nullptr || dragInProgress || GetEditControl() != nullptr ||
         InNestedLoop() || ModalDialogShown();
}

void VLList::OnMountChanged(wxThreadEvent&) {
  mountChangesWaiting = true;
  ListMountChanges();
}

void VLList::OnIdleAfterMountChanges(wxIdleEvent& event) {
  event.Skip();
  if (mountChangesWaiting) ListMountChanges();
}

void VLList::ListMountChanges() {
  if (!mount || !container || BusyForMountChanges()) return;
  mountChangesWaiting = false;
  const std::set<std::string> changed = mount->TakeChangedFolders();
  const std::string shown = MountFolderName(CurrentPath());
  // The folder on screen itself changed, or one that holds it (which may have taken it away).
  bool listAgain = false, maybeGone = false;
  for (const std::string& folder : changed) {
    if (!Holds(folder, shown)) continue;
    if (Widen(folder).IsSameAs(Widen(shown), false)) {
      listAgain = true;
    } else {
      maybeGone = true;
    }
  }
  if (!listAgain && !maybeGone) return;
  // A folder the mount removed or renamed away leaves the list on the nearest one still there,
  // without the "Cannot find" box: nobody typed that path.
  std::vector<std::string> parts = components;
  std::vector<FolderEntryInfo> entries;
  auto path = [&parts] {
    std::string joined = "/";
    for (const std::string& part : parts) joined += part + "/";
    return joined;
  };
  while (maybeGone && !parts.empty() &&
         ListFolderEntries(*container, path(), entries) == FolderRead::kMissing)
    parts.pop_back();
  if (parts == components && !listAgain) return;
  const std::string top = EntryName(GetTopItem());
  if (parts != components) {
    ShowFolder(Widen(path()));
    return;
  }
  if (!ListAt(CurrentPath())) return;
  // The rows keep their place on screen: the row that was at the top stays there.
  for (size_t i = 0; i < rows.size() && !top.empty(); ++i) {
    if (rows[i].name != top) continue;
    const long now = GetTopItem();
    wxRect first, wanted;
    if (now >= 0 && GetItemRect(now, first) && GetItemRect(long(i), wanted))
      ScrollList(0, wanted.y - first.y);
    break;
  }
}
