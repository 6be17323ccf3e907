// SPDX-License-Identifier: GPL-3.0-or-later
// The locked buffers of a copy loop between the host and the container. A file of more than one
// piece uses two, so that one is filled while the other is written (platform/piece_worker.h);
// the second is made when first needed. A tree workflow keeps one set for all its files: locking
// and wiping fresh buffers per file would cost more than copying a small file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/file_transfer.h"
#include "platform/secure_buffer.h"

class TransferBuffers {
 public:
  // Pieces of `pieceSize` bytes (at most kTransferBufferSize): one file's copy that knows the
  // file is small locks and wipes no more than it needs.
  explicit TransferBuffers(size_t pieceSize = kTransferBufferSize) : pieceSize_(pieceSize) {}
  // Piece buffer k (0 or 1) of pieceSize() bytes.
  uint8_t* Piece(int k) {
    if (pieces_[k].size() == 0) pieces_[k].Reset(pieceSize_);
    return pieces_[k].data();
  }
  size_t pieceSize() const { return pieceSize_; }

 private:
  size_t pieceSize_;
  SecureBuffer pieces_[2];
};

// The piece size for copying one file of about `bytes` bytes: the file in one piece, in whole
// pages, when it is smaller than kTransferBufferSize.
inline size_t PieceSizeFor(uint64_t bytes) {
  constexpr uint64_t kPage = 4096;
  return bytes >= kTransferBufferSize ? kTransferBufferSize
                                      : static_cast<size_t>((bytes / kPage + 1) * kPage);
}

// Whether a copy of `bytes` bytes reads and writes on two threads: only when it has more than
// one piece, so that a tree of small files starts no threads.
inline bool CopiesInParallel(uint64_t bytes) { return bytes > kTransferBufferSize; }
