// SPDX-License-Identifier: GPL-3.0-or-later
// Read-ahead for a mount: after the FUSE loop has read a request that follows on from its
// handle's last one, the worker thread here reads the next piece of the file (kPiece bytes, one
// engine read) into a buffer of its own, locked in memory, while the loop sends the answer and
// receives the next request. Requests that fall inside a piece are answered from it without the
// engine, while the worker reads the piece after it. Copying a 256 MiB file out of the mount
// took about 0.22 s with every request read in turn and takes about 0.18 s so; pieces of half
// or twice the size gained less.
//
// A piece is a copy, so it is served only while nothing can have changed since it was read. It
// carries the EngineLock's count of holds that may change (EngineLock::Changes) from the moment
// it was handed over, and a request is answered from it only while the count is the same. Every
// hold but those of reads and look-ups counts before it does anything (the loop's writes,
// truncations, renames, deletions, times, opens, closes; every hold of the front end; the
// commit at the end), so any of them makes every piece stale at once, whatever it touches. A
// piece names the file's node, which only a counted hold can make or free.
//
// At most one piece is being read, and its read holds the engine as the write-behind worker's
// write does (write_behind.h): the loop hands its hold of the lock to the worker, which
// releases it when the piece is read. A piece whose read failed is dropped: the request that
// needs its bytes reads them the normal way and meets the failure (or the bytes) itself.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "container/engine_lock.h"
#include "platform/guarded_mutex.h"
#include "platform/secure_buffer.h"


class ReadAhead {
 public:
  static constexpr uint32_t kPiece = 1 << 20;

  ReadAhead();
  // Waits for the piece being read, if any, and ends the worker.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Copies `size` bytes at `offset` of the file of `owner` into `out` from the pieces read while
  // the lock's count of changing holds was `changes`, first waiting for a piece that is still
  // being read. The bytes copied (fewer only at the end of the file), or -1 when the pieces do
  // not hold them all. Called by the thread that hands pieces over.
  int Serve(const void* owner, uint64_t changes, uint64_t offset, size_t size, char* out);
  // Where the next piece of the file of `owner` should start for a reader that has had the
  // bytes up to `end` (of a file `fileSize` long, or of unknown size: UINT64_MAX): past the
  // pieces that already hold `end`. -1 when there is nothing to read ahead: the worker is busy,
  // no buffer is free, or the file ends first.
  int64_t NextPiece(const void* owner, uint64_t changes, uint64_t end, uint64_t fileSize);
  // Reads the piece at `start` on the worker, with `read(buffer, kPiece)`: the bytes read,
  // fewer than kPiece only at the end of the file, or a negative errno. `start` is what the
  // last NextPiece gave, with nothing handed over since. The caller holds `lock` as the loop
  // (EngineLock::AcquireForLoop for reading); the hold passes to the worker, which releases it
  // once `read` has returned.
  void Hand(EngineHold hold, const void* owner, uint64_t changes, uint64_t start,
            std::function<int(uint8_t* buffer, uint32_t size)> read);

 private:
  enum class State { kEmpty, kReading, kReady };
  struct Piece {
    State state = State::kEmpty;
    const void* owner = nullptr;
    uint64_t changes = 0;
    uint64_t start = 0;
    uint32_t length = 0;  // bytes held; the file ends at start + length when short of kPiece
    SecureBuffer bytes;   // allocated at its first use
  };
  static constexpr int kPieces = 2;

  // Whether `piece` holds bytes of the file of `owner` as they are now (or is reading them).
  static bool Current(const Piece& piece, const void* owner, uint64_t changes);
  // A piece that is neither being read nor ahead of a reader at `end` of the file of `owner`,
  // or null. Called with mutex_ held.
  Piece* FreePiece(const void* owner, uint64_t changes, uint64_t end) VL_REQUIRES(mutex_);
  void Work();

  // The pieces' fields; a piece being read (reading_) has its bytes written by the worker alone.
  Piece pieces_[kPieces] VL_GUARDED_BY(mutex_);
  GuardedMutex mutex_;
  std::condition_variable handed_, done_;
  // The piece being read; null when the worker is idle.
  Piece* reading_ VL_GUARDED_BY(mutex_) = nullptr;
  Piece* next_ VL_GUARDED_BY(mutex_) = nullptr;  // the free piece the last NextPiece found
  std::function<int(uint8_t*, uint32_t)> read_ VL_GUARDED_BY(mutex_);
  EngineHold hold_ VL_GUARDED_BY(mutex_);  // of the piece being read, passed to the worker
  bool ending_ VL_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};
