// SPDX-License-Identifier: GPL-3.0-or-later
// The device the library adapters (NTFS, ext) hand to their libraries. The libraries choose
// where they write, so a hidden volume inside the outer one is kept safe here, below them: once
// Protect names a sector range, a write that reaches into it is refused with -EXDEV, and from
// then on every write is refused (-EROFS), so the outer volume stops changing at once and nothing
// of the hidden one changes. The adapter sees tripped() and turns read-only.
//
// It also bounds the volume (nothing past `sectors` is read or written) and moves byte ranges
// that need not start or end on a sector (the libraries address bytes).
//
// Threads: none of its own; the file system's owner serialises every call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "volume/sector_device.h"

class ProtectedRangeDevice : public SectorDevice {
 public:
  // Passes transfers to `inner` (not owned) over sectors [0, sectors).
  ProtectedRangeDevice(SectorDevice* inner, uint64_t sectors) : inner_(inner), sectors_(sectors) {}

  // Refuses every later write that touches sectors [first, last] (inclusive); first <= last.
  void Protect(uint64_t first, uint64_t last);
  // true once a write into the protected range was refused; every write fails from then on.
  bool tripped() const { return tripped_; }
  // Refuses every later write with -EROFS (a read-only mount; nothing is written at all).
  void ForbidWrites() { forbidden_ = true; }
  uint64_t sectors() const { return sectors_; }

  // 0, -ENOSPC past the volume's end, or the inner device's error.
  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override;
  // 0, -ENOSPC past the end, -EXDEV into the protected range, -EROFS after that (or once
  // forbidden), or the inner device's error.
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override;
  int Sync() override { return inner_->Sync(); }
  HostFailure TakeHostFailure() override { return inner_->TakeHostFailure(); }

  // `length` bytes from byte `offset`, read-modify-write of the partial sectors at either end;
  // the same results as Read and Write.
  int ReadBytes(uint64_t offset, size_t length, void* buffer);
  int WriteBytes(uint64_t offset, size_t length, const void* buffer);

 private:
  bool Inside(uint64_t sector, uint64_t count) const;

  SectorDevice* inner_;
  uint64_t sectors_;
  bool protecting_ = false;
  uint64_t first_ = 0, last_ = 0;
  bool tripped_ = false;
  bool forbidden_ = false;
};
