// SPDX-License-Identifier: GPL-3.0-or-later
// A SectorDevice wrapper for tests: fails a chosen transfer, counts calls and flags any access
// outside a given volume size.
#pragma once
#include <cstdint>

#include "volume/sector_device.h"

class FaultDevice : public SectorDevice {
 public:
  // Passes transfers on to `inner`. `volumeSectors` (0 = no limit) bounds the sectors a
  // transfer may touch; a transfer beyond it fails and is counted in outOfRange(). Injected and
  // out-of-range failures return -EIO.
  explicit FaultDevice(SectorDevice* inner, uint64_t volumeSectors = 0)
      : inner_(inner), volumeSectors_(volumeSectors) {}

  // The k-th Read (or Write) call from now on fails (k >= 1); with `sticky`, every later one too.
  void FailRead(uint32_t k, bool sticky = false) { Arm(&read_, k, sticky); }
  void FailWrite(uint32_t k, bool sticky = false) { Arm(&write_, k, sticky); }
  void FailSync(bool fail) { failSync_ = fail; }
  // Stops injecting faults.
  void Heal() {
    read_ = write_ = Trigger{};
    failSync_ = false;
  }

  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override;
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override;
  int Sync() override;

  uint32_t reads() const { return reads_; }
  uint32_t writes() const { return writes_; }
  uint32_t syncs() const { return syncs_; }
  uint64_t sectorsWritten() const { return sectorsWritten_; }
  uint32_t outOfRange() const { return outOfRange_; }
  // The most sectors a single Read or Write call asked for.
  uint64_t largestRead() const { return largestRead_; }
  uint64_t largestWrite() const { return largestWrite_; }
  void ResetCounters() {
    reads_ = writes_ = syncs_ = outOfRange_ = largestRead_ = largestWrite_ = 0;
    sectorsWritten_ = 0;
  }

 private:
  struct Trigger {
    uint32_t countdown = 0;  // 0 = disarmed
    bool sticky = false;
    bool firing = false;
  };
  static void Arm(Trigger* t, uint32_t k, bool sticky) { *t = Trigger{k, sticky, false}; }
  static bool Fires(Trigger* t);
  bool Outside(uint64_t sector, uint64_t count);

  SectorDevice* inner_;
  uint64_t volumeSectors_;
  Trigger read_, write_;
  bool failSync_ = false;
  uint32_t reads_ = 0, writes_ = 0, syncs_ = 0, outOfRange_ = 0;
  uint64_t largestRead_ = 0, largestWrite_ = 0;
  uint64_t sectorsWritten_ = 0;
};
