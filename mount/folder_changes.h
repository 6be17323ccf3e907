// SPDX-License-Identifier: GPL-3.0-or-later
// The folders a mount's operations changed, for a front end that shows the volume beside the
// mount (the window) to list them again.
//
// The loop notes every folder an operation changed (an entry made, removed, renamed, or given
// new contents, size or time). The first note after the front end last took the folders calls
// the poster once, on the loop's thread; later notes join the folders waiting, without another
// call, until the front end takes them all (Take, on its own thread). So however many operations
// a copy into the folder makes, the front end hears of it once, and a note made after a Take is
// never lost: it calls the poster again.
#pragma once
#include <functional>
#include <set>
#include <string>

#include "platform/guarded_mutex.h"

class FolderChanges {
 public:
  // `post` tells the front end that folders wait (it must not block on the front end: it runs on
  // the loop's thread, maybe while the front end waits for the loop).
  explicit FolderChanges(std::function<void()> post) : post_(std::move(post)) {}
  FolderChanges(const FolderChanges&) = delete;
  FolderChanges& operator=(const FolderChanges&) = delete;

  // Notes the folder `folder` ("/" or "/a/b", as the mount's paths name it); calls the poster
  // when nothing was waiting.
  void Note(const std::string& folder);
  // Notes the folder that holds the entry `path` ("/a/b/c" -> "/a/b", "/c" -> "/").
  void NoteParentOf(const std::string& path);
  // The folders noted since the last Take (may be empty after a poster's call that came late);
  // the next note calls the poster again.
  std::set<std::string> Take();

 private:
  GuardedMutex mutex_;
  std::set<std::string> folders_ VL_GUARDED_BY(mutex_);
  bool posted_ VL_GUARDED_BY(mutex_) = false;  // the poster was called since the last Take
  const std::function<void()> post_;
};
