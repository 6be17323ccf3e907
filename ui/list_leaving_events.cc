// SPDX-License-Identifier: GPL-3.0-or-later
// The list's handlers for files leaving the window: the check for changed copies when the user
// comes back from another program, the internal viewer's menu entry and the start of a drag.
#include "ui/ids.h"
#include "ui/vl_list.h"

void VLList::OnFocusReturned(wxFocusEvent& event) {
  event.Skip();
  // The check asks questions in modal boxes; it runs from the event loop rather than inside
  // the toolkit's focus handling.
  if (watchCheckQueued || watchList.empty()) return;
  watchCheckQueued = true;
  CallAfter(&VLList::CheckWatchedFiles);
}

void VLList::OnFrameActivated(wxActivateEvent& event) {
  event.Skip();
  if (!event.GetActive() || watchCheckQueued || watchList.empty()) return;
  watchCheckQueued = true;
  CallAfter(&VLList::CheckWatchedFiles);
}

void VLList::OnViewInternal(wxCommandEvent&) { ViewSelectedFiles(); }

void VLList::OnBeginDrag(wxListEvent&) { BeginDragOut(); }

// On GTK the focus lands on the list's inner window, which passes a focus event on to the list;
// the check is connected on both (a check already queued is not queued again). Activating the
// frame, when coming back from another program while another control of the window has the
// focus, runs it too.
void VLList::BindLeavingHandlers() {
  Bind(wxEVT_LIST_BEGIN_DRAG, &VLList::OnBeginDrag, this, kListId);
  Bind(wxEVT_MENU, &VLList::OnViewInternal, this, kViewInternalId);
  Bind(wxEVT_SET_FOCUS, &VLList::OnFocusReturned, this);
  if (wxWindow* inner = GetTargetWindow(); inner != nullptr && inner != this) {
    inner->Bind(wxEVT_SET_FOCUS, &VLList::OnFocusReturned, this);
  }
  if (wxWindow* parent = GetParent()) parent->Bind(wxEVT_ACTIVATE, &VLList::OnFrameActivated, this);
}

void VLList::UnbindLeavingHandlers() {
  Unbind(wxEVT_LIST_BEGIN_DRAG, &VLList::OnBeginDrag, this, kListId);
  Unbind(wxEVT_MENU, &VLList::OnViewInternal, this, kViewInternalId);
  Unbind(wxEVT_SET_FOCUS, &VLList::OnFocusReturned, this);
  if (wxWindow* inner = GetTargetWindow(); inner != nullptr && inner != this) {
    inner->Unbind(wxEVT_SET_FOCUS, &VLList::OnFocusReturned, this);
  }
  if (wxWindow* parent = GetParent()) {
    parent->Unbind(wxEVT_ACTIVATE, &VLList::OnFrameActivated, this);
  }
}
