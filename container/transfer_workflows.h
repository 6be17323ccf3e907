// SPDX-License-Identifier: GPL-3.0-or-later
// The export, import and delete workflows over folder trees, written once for every front end.
// They walk the trees, count files, check free space and ask about replacing; everything the
// user sees (progress, questions, failures) goes out through TransferCallbacks, so the window
// shows dialogs and the command line prints lines.
#pragma once
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "container/container.h"
#include "fs/file_system.h"

// The remembered answer to the replace question, kept for one import.
enum class ReplaceMode { Ask = 0, YesToAll = 1, NoToAll = -1 };

enum class ReplaceAnswer { Yes, YesToAll, No, NoToAll, Cancel };

// An existing file in the target folder: a container folder for an import, a host folder for an
// export.
struct ReplaceQuestion {
  std::string folder;     // target folder, ending with "/"
  std::string name;       // file name in that folder
  uint64_t existingSize;  // of the file already there
  uint64_t newSize;       // of the file that would replace it
  FsTime existingTime{};  // their last-write times (`known` false where there is none)
  FsTime newTime{};
};

// The file a workflow is about to process, for front ends that show more than the progress
// message: its container or host path as in that message, its size, and the bytes of the files
// before it and of the whole operation (totalBytes 0 when the workflow does not know it).
struct TransferStep {
  std::string path;
  uint64_t size = 0;
  uint64_t doneBytes = 0;
  uint64_t totalBytes = 0;
};

// Every member may be left empty: no progress is shown, failures are only counted, and a
// missing question answers Yes for an import and No for an export (a host file is never
// replaced without being asked).
struct TransferCallbacks {
  // Once, before the first file: how many files the operation will process (folders are not
  // counted).
  std::function<void(int total)> start;
  // Before each file: the running count from 1 and "Exporting ", "Importing " or "Deleting "
  // followed by the path.
  std::function<void(int count, const wxString& message)> progress;
  // Just before each progress call: the file as a TransferStep.
  std::function<void(const TransferStep& step)> step;
  // A primitive failed; the message is the container's errorText. The operation goes on.
  std::function<void(const wxString& message)> error;
  // A host folder could not be created or read (the window logs these).
  std::function<void(const wxString& message)> hostError;
  // Just before each error or hostError report: the container or host path of the entry it is
  // about, empty when it is about no single entry (a folder listing that failed part way).
  std::function<void(const std::string& path)> failedPath;
  // The container file `name` exists in `folder`: replace it?
  std::function<ReplaceAnswer(const ReplaceQuestion& question)> askReplace;
  // The import does not start, or stops, because the files would not fit: before the first file
  // when the whole batch needs more clusters than are free (nothing is imported), or at the file
  // that no longer fits (the message names it).
  std::function<void(const wxString& message)> noSpace;
  // Something the user should know that is no failure (an entry exported under another name).
  std::function<void(const wxString& message)> notice;
};

struct TransferOutcome {
  int failures = 0;          // error and hostError reports
  bool stopped = false;      // the operation ended early: no space, Cancel, or a stop request
  bool interrupted = false;  // a stop request (platform/stop_request.h) ended it; the file
                             // under way then was abandoned without an error report
};

// An entry chosen for export or deletion: its container path (no trailing "/") and its kind.
struct ContainerItem {
  std::string path;
  bool isFolder;
};

// Files in a container folder (path ending with "/") and all its subfolders. An unreadable
// folder counts as empty; a folder reached a second time (a damaged volume) is not counted again.
int CountContainerFiles(Container& container, const std::string& folder);

// Files in a host folder and all its subfolders, hidden files included.
int CountHostFiles(const std::string& hostFolder);

// Exports every item into `hostFolder` (no trailing "/"): files as files, folders as folder
// trees, subfolders before the files of a folder. Items named "." or ".." are skipped; the root
// folder "/" exports its contents straight into `hostFolder`. Host names are resolved inside the
// folders the export opened, never through a link; an existing host file is replaced only as
// `preset` or the question answers, and every file takes its name only when complete. A folder
// entry that leads back to a folder of the same walk, and a folder that cannot be read whole, are
// reported; two entries of one name are both exported, the second under a suffixed name.
TransferOutcome ExportItems(Container& container, const std::vector<ContainerItem>& items,
                            const std::string& hostFolder, const TransferCallbacks& callbacks,
                            ReplaceMode preset = ReplaceMode::Ask);

// Imports host files and folder trees into `containerFolder` (ending with "/"). Before the first
// file, refuses the whole batch through noSpace when it needs more clusters than are free: every
// new file rounded up to whole clusters, every replaced file by the clusters it grows by, new
// folders with their first cluster, and the clusters target folders grow by to take the new
// entries. While it runs it checks the running total again (a replaced file needs its new
// clusters beside the old ones until it is complete), merges into existing folders and asks
// before replacing a file unless `preset` already answers. The caller refreshes its views and
// usage figures afterwards.
TransferOutcome ImportHostItems(Container& container, const std::vector<std::string>& hostPaths,
                                const std::string& containerFolder, ReplaceMode preset,
                                const TransferCallbacks& callbacks);

// Deletes files, and folders with everything below them, depth first. A folder entry that leads
// back to the root, to an ancestor or to a folder already walked is reported and left alone, with
// the folders above it.
//
// All three stop at the next file when a stop is requested (platform/stop_request.h): the file
// under way is abandoned as by a failure, nothing later is started, and the request stays set
// for the caller to see.
TransferOutcome DeleteItems(Container& container, const std::vector<ContainerItem>& items,
                            const TransferCallbacks& callbacks);
