// SPDX-License-Identifier: GPL-3.0-or-later
// State shared by one run of a tree workflow: the callbacks, the running file count and the
// outcome. Private to the workflow files of this folder.
#pragma once
#include <wx/intl.h>

#include <string>

#include "container/container_path.h"
#include "container/stop_point.h"
#include "container/text_conversion.h"
#include "container/transfer_workflows.h"

// Deeper folder trees than this are not walked: a crafted folder that lists one of its own
// ancestors as a subfolder would otherwise be followed for ever.
constexpr int kMaxFolderDepth = 64;

class WorkflowRun {
 public:
  WorkflowRun(Container& container, const TransferCallbacks& callbacks)
      : container_(container), callbacks_(callbacks) {}

  Container& container() { return container_; }
  const TransferCallbacks& callbacks() const { return callbacks_; }
  TransferOutcome& outcome() { return outcome_; }

  // `totalBytes`: of all the files, or 0 when unknown.
  void Start(int total, uint64_t totalBytes = 0) {
    totalBytes_ = totalBytes;
    if (callbacks_.start) callbacks_.start(total);
  }
  // Counts the next file and reports it with `action` ("Exporting " ...), its path and its size
  // (0 when unknown). false when a stop was requested, before (nothing is counted) or by the
  // progress report itself: the file is not to be touched.
  bool Step(const wxString& action, const std::string& path, uint64_t size = 0) {
    if (Stopped()) return false;
    ++count_;
    if (callbacks_.step) callbacks_.step({path, size, doneBytes_, totalBytes_});
    doneBytes_ += size;
    if (callbacks_.progress) callbacks_.progress(count_, action + ShownName(path));
    return !Stopped();
  }
  // true, and the outcome marked, once a stop was requested: the caller starts nothing more.
  bool Stopped() {
    if (!StopRequested()) return false;
    outcome_.stopped = outcome_.interrupted = true;
    return true;
  }
  // Whether an existing file may be replaced: always under YesToAll, never under NoToAll, else
  // as the question through the callbacks is answered (`unasked` when there is no question to
  // ask). A "to all" answer sets `mode` for the rest of the run; Cancel gives false and marks the
  // outcome stopped.
  bool MayReplace(ReplaceMode& mode, const ReplaceQuestion& question, bool unasked) {
    if (mode == ReplaceMode::YesToAll) return true;
    if (mode == ReplaceMode::NoToAll) return false;
    if (!callbacks_.askReplace) return unasked;
    switch (callbacks_.askReplace(question)) {
      case ReplaceAnswer::YesToAll:
        mode = ReplaceMode::YesToAll;
        return true;
      case ReplaceAnswer::Yes:
        return true;
      case ReplaceAnswer::NoToAll:
        mode = ReplaceMode::NoToAll;
        return false;
      case ReplaceAnswer::No:
        return false;
      case ReplaceAnswer::Cancel:
        outcome_.stopped = true;
        return false;
    }
    return false;
  }
  // Reports the failure whose text the last primitive left in the container; `path` names the
  // entry it is about (empty when it is about no single entry). A primitive that failed because a
  // stop was requested is not reported: the run ends instead.
  void Failed(const std::string& path = {}) {
    if (Stopped()) return;
    ++outcome_.failures;
    if (callbacks_.failedPath) callbacks_.failedPath(path);
    if (callbacks_.error) callbacks_.error(container_.errorText);
  }
  void HostFailed(const wxString& message, const std::string& path = {}) {
    ++outcome_.failures;
    if (callbacks_.failedPath) callbacks_.failedPath(path);
    if (callbacks_.hostError) callbacks_.hostError(message);
  }

  // True when `name`, read from the folder `folder`, can be joined to paths; otherwise reports
  // it as unsafe and returns false.
  bool CheckName(const std::string& folder, const std::string& name) {
    if (IsSafeHostName(name)) return true;
    container_.errorText =
        wxString::Format(_("Unsafe file name in the container: %s."), ShownName(folder + name));
    Failed(folder + name);
    return false;
  }
  // False (after a report) when `depth` exceeds the walk limit.
  bool CheckDepth(int depth, const std::string& folder) {
    if (depth <= kMaxFolderDepth) return true;
    container_.errorText =
        wxString::Format(_("Folders are nested too deeply: %s."), ShownName(folder));
    Failed(folder);
    return false;
  }

 private:
  Container& container_;
  const TransferCallbacks& callbacks_;
  int count_ = 0;
  uint64_t doneBytes_ = 0;   // of the files counted before the current one
  uint64_t totalBytes_ = 0;  // of the whole operation, 0 when unknown
  TransferOutcome outcome_;
};

// A workflow that would change a read-only container, after CheckWritable refused: reports the
// refusal once through the error callback and returns an outcome that says it stopped before
// doing anything.
inline TransferOutcome RefusedAsReadOnly(Container& container, const TransferCallbacks& callbacks) {
  if (callbacks.error) callbacks.error(container.errorText);
  TransferOutcome outcome;
  outcome.failures = 1;
  outcome.stopped = true;
  return outcome;
}

