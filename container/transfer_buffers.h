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
  // Piece buffer k (0 or 1) of kTransferBufferSize bytes.
  uint8_t* Piece(int k) {
    if (pieces_[k].size() == 0) pieces_[k].Reset(kTransferBufferSize);
    return pieces_[k].data();
  }

 private:
  SecureBuffer pieces_[2];
};

// Whether a copy of `bytes` bytes reads and writes on two threads: only when it has more than
// one piece, so that a tree of small files starts no threads.
inline bool CopiesInParallel(uint64_t bytes) { return bytes > kTransferBufferSize; }
