// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mount/folder_mount.h"
#include "platform/signal_free_thread.h"

ReadAhead::ReadAhead() {
  thread_ = SignalFreeThread([this] { Work(); });
}

ReadAhead::~ReadAhead() {
  {
    MutexHold hold(mutex_);
    ending_ = true;
  }
  handed_.notify_one();
  thread_.join();
}

bool ReadAhead::Current(const Piece& piece, const void* owner, uint64_t changes) {
  return piece.state != State::kEmpty && piece.owner == owner && piece.changes == changes;
}

int ReadAhead::Serve(const void* owner, uint64_t changes, uint64_t offset, size_t size,
                     char* out) {
  MutexHold hold(mutex_);
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    Piece* piece = nullptr;
    for (Piece& candidate : pieces_)
      if (Current(candidate, owner, changes) && at >= candidate.start &&
          at - candidate.start < kPiece)
        piece = &candidate;
    if (piece == nullptr) return -1;
    hold.Wait(done_, [this, piece]() VL_REQUIRES(mutex_) { return piece->state != State::kReading; });
    if (piece->state != State::kReady) return -1;  // its read failed
    const uint64_t end = piece->start + piece->length;
    const size_t n = at < end ? static_cast<size_t>(std::min<uint64_t>(size - done, end - at)) : 0;
    std::memcpy(out + done, piece->bytes.data() + (at - piece->start), n);
    done += n;
    if (piece->length < kPiece) break;  // the file ends at `end`
  }
  return static_cast<int>(done);
}

ReadAhead::Piece* ReadAhead::FreePiece(const void* owner, uint64_t changes, uint64_t end) {
  Piece* other = nullptr;  // ahead of a reader of another file: taken only when nothing else is
  for (Piece& piece : pieces_) {
    if (piece.state == State::kReading) continue;
    if (piece.state == State::kEmpty || piece.changes != changes) return &piece;
    if (piece.owner != owner) {
      other = &piece;
    } else if (piece.start + piece.length <= end) {
      return &piece;  // behind the reader
    }
  }
  return other;
}

int64_t ReadAhead::NextPiece(const void* owner, uint64_t changes, uint64_t end,
                             uint64_t fileSize) {
  MutexHold hold(mutex_);
  if (reading_ != nullptr) return -1;
  uint64_t start = end;
  for (bool moved = true; moved;) {
    moved = false;
    for (const Piece& piece : pieces_) {
      if (!Current(piece, owner, changes) || start < piece.start ||
          start >= piece.start + piece.length)
        continue;
      if (piece.length < kPiece) return -1;  // it holds the end of the file
      start = piece.start + piece.length;
      moved = true;
    }
  }
  if (start >= fileSize) return -1;
  next_ = FreePiece(owner, changes, end);
  return next_ != nullptr ? static_cast<int64_t>(start) : -1;
}

void ReadAhead::Hand(EngineHold engine, const void* owner, uint64_t changes, uint64_t start,
                     std::function<int(uint8_t*, uint32_t)> read) {
  EngineHold passed = std::move(engine).PassTo(thread_.get_id());
  {
    MutexHold hold(mutex_);
    Piece* piece = next_;
    if (piece->bytes.size() == 0) piece->bytes.Reset(kPiece);
    piece->state = State::kReading;
    piece->owner = owner;
    piece->changes = changes;
    piece->start = start;
    piece->length = 0;
    reading_ = piece;
    read_ = std::move(read);
    hold_ = std::move(passed);
  }
  handed_.notify_one();
}

void ReadAhead::Work() {
  MutexHold hold(mutex_);
  for (;;) {
    hold.Wait(handed_, [this]() VL_REQUIRES(mutex_) { return reading_ != nullptr || ending_; });
    if (reading_ == nullptr) return;
    Piece* piece = reading_;
    std::function<int(uint8_t*, uint32_t)> read = std::move(read_);
    read_ = nullptr;
    EngineHold engine = std::move(hold_);
    hold.Unlock();
    const int n = read(piece->bytes.data(), kPiece);
    hold.Lock();
    piece->state = n >= 0 ? State::kReady : State::kEmpty;
    piece->length = n >= 0 ? static_cast<uint32_t>(n) : 0;
    reading_ = nullptr;
    done_.notify_all();
    hold.Unlock();
    // Released after the piece is settled: a change that waits for the lock finds it so.
    engine.Release();
    hold.Lock();
  }
}
