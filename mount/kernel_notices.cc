// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/kernel_notices.h"

#include <chrono>

// Keeps noted paths in two generations and drains both when sending; where both mutexes are
// needed, senderMutex_ is taken before notesMutex_.
KernelNotices::KernelNotices(Sender sender, double keepSeconds, Clock clock)
    : keepSeconds_(keepSeconds),
      clock_(clock ? std::move(clock) : Clock([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
      })),
      sender_(std::move(sender)) {
  MutexHold hold(notesMutex_);
  generationStart_ = clock_();
}

void KernelNotices::Age() {
  const double now = clock_();
  if (now - generationStart_ < keepSeconds_) return;
  // Two generations have passed since the older notes were made: the kernel forgot them.
  older_.clear();
  // With keepSeconds_ at 65, a call 70 s after the start keeps notes_ as older_; at 130 s both go,
  // the newest note having outlived its 65 s.
  if (now - generationStart_ < 2 * keepSeconds_) older_.swap(notes_);
  notes_.clear();
  generationStart_ = now;
}

void KernelNotices::Note(const std::string& path) {
  MutexHold hold(notesMutex_);
  Age();
  notes_.insert(path);
}

size_t KernelNotices::SendAll() {
  MutexHold sending(senderMutex_);
  if (!sender_) return 0;
  std::unordered_set<std::string> paths;
  {
    MutexHold hold(notesMutex_);
    Age();
    paths.swap(notes_);
    paths.merge(older_);
    // merge leaves behind paths already in the set, so one noted in both generations is sent once.
    older_.clear();
  }
  // Runs with notesMutex_ released, so Note never waits for a sender_ call.
  for (const std::string& path : paths) sender_(path);
  return paths.size();
}

void KernelNotices::Detach() {
  MutexHold sending(senderMutex_);
  sender_ = nullptr;
}

size_t KernelNotices::Noted() {
  MutexHold hold(notesMutex_);
  Age();
  size_t count = notes_.size();
  // A path in both generations counts once, as SendAll would send it.
  for (const std::string& path : older_) count += notes_.count(path) == 0 ? 1 : 0;
  return count;
}
