// SPDX-License-Identifier: GPL-3.0-or-later
// What the kernel has been told about the mounted tree, so that changes made outside the FUSE
// request path reach it. The mount answers with long entry and attribute timeouts (the kernel
// answers stat and look-ups from what it was told, without asking, until they run out), which
// holds only while nothing else changes the volume; the front end does, through the shared
// engine. So the loop notes every path it answers for (look-ups, attribute requests, listings),
// and after each hold of the engine lock by the front end every noted path is sent to the kernel
// to forget its attributes (the next stat asks again) and the notes start afresh.
//
// The kernel forgets an answer once its timeout has run out, so a note is kept only as long as
// that: notes go in generations of `keepSeconds`, and a generation is dropped once the one after
// it has run its time too. The memory so holds the paths answered for in the last two
// generations, however long the mount runs without a change from the front end.
//
// Threads: the loop notes, under the engine lock; the front end sends, with the lock free (a
// notice may wait for a request the loop has still to serve: sending while holding the lock
// could wait forever), and the mount detaches the sender before the FUSE session ends. The
// notes have a mutex of their own, taken only for a note or to take them all; the sender has
// another, held while notices go out, which the loop never takes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include "platform/guarded_mutex.h"

class KernelNotices {
 public:
  // Tells the kernel to forget what it holds for one path (fuse_invalidate_path in a mount).
  using Sender = std::function<void(const std::string& path)>;
  // Seconds on a steady clock.
  using Clock = std::function<double()>;

  // `keepSeconds` at least the kernel's timeouts; `clock` (a test's own), else the steady clock.
  KernelNotices(Sender sender, double keepSeconds, Clock clock = nullptr);
  KernelNotices(const KernelNotices&) = delete;
  KernelNotices& operator=(const KernelNotices&) = delete;

  // The kernel holds an answer for `path` now (or will once the request's reply is out).
  void Note(const std::string& path);
  // Sends every noted path and forgets them: after a change outside the FUSE request path, on
  // a thread that does not hold the engine lock. The number of paths sent (0 once detached).
  size_t SendAll();
  // No notice goes out after this returns; waits for a SendAll that is sending.
  void Detach();
  // Paths noted and not yet sent (nor dropped as forgotten by the kernel).
  size_t Noted();

 private:
  // Starts a new generation when the current one has run its time.
  void Age() VL_REQUIRES(notesMutex_);

  const double keepSeconds_;
  const Clock clock_;
  GuardedMutex notesMutex_;
  std::unordered_set<std::string> notes_ VL_GUARDED_BY(notesMutex_);  // this generation
  std::unordered_set<std::string> older_ VL_GUARDED_BY(notesMutex_);  // the one before
  double generationStart_ VL_GUARDED_BY(notesMutex_) = 0;
  GuardedMutex senderMutex_;
  Sender sender_ VL_GUARDED_BY(senderMutex_);
};
