// SPDX-License-Identifier: GPL-3.0-or-later
// Locked memory as the kernel sees it: a page stays locked while any secret on it lives.
#include "platform/secure_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/secure_buffer.h"
#include "tests/support/locked_memory.h"

// Not built where the sanitizers ignore mlock: there would be nothing to see.
#ifndef VL_MLOCK_IGNORED
namespace {

class SecureMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    base_ = static_cast<uint8_t*>(p);
    if (!LocksObservable()) GTEST_SKIP() << "the kernel refuses memory locks here (RLIMIT_MEMLOCK)";
  }
  void TearDown() override {
    if (base_ != nullptr) munmap(base_, 3 * page_);
  }
  uint8_t* Page(size_t i) { return base_ + i * page_; }

  size_t page_ = 0;
  uint8_t* base_ = nullptr;
};

TEST_F(SecureMemoryTest, TwoSecretsOnOnePageUnlockItOnlyWhenBothAreGone) {
  LockMemory(Page(0) + 16, 64);
  LockMemory(Page(0) + 512, 64);
  EXPECT_TRUE(PageLocked(Page(0)));
  UnlockMemory(Page(0) + 16, 64);
  EXPECT_TRUE(PageLocked(Page(0))) << "the second secret's page was unlocked by the first";
  UnlockMemory(Page(0) + 512, 64);
  EXPECT_FALSE(PageLocked(Page(0)));
}

TEST_F(SecureMemoryTest, ARangeAcrossAPageBoundaryCountsOnBothPages) {
  LockMemory(Page(1) - 32, 64);  // the end of page 0 and the start of page 1
  LockMemory(Page(1) + 100, 8);  // page 1 only
  EXPECT_TRUE(PageLocked(Page(0)));
  EXPECT_TRUE(PageLocked(Page(1)));
  UnlockMemory(Page(1) - 32, 64);
  EXPECT_FALSE(PageLocked(Page(0)));
  EXPECT_TRUE(PageLocked(Page(1)));
  UnlockMemory(Page(1) + 100, 8);
  EXPECT_FALSE(PageLocked(Page(1)));
}

// Small buffers share heap pages; releasing one keeps every other live one locked.
TEST_F(SecureMemoryTest, ReleasedBufferLeavesItsNeighboursLocked) {
  SecureBuffer kept(48);
  {
    SecureBuffer neighbours[8] = {SecureBuffer(48), SecureBuffer(48), SecureBuffer(48),
                                  SecureBuffer(48), SecureBuffer(48), SecureBuffer(48),
                                  SecureBuffer(48), SecureBuffer(48)};
    EXPECT_TRUE(PageLocked(kept.data()));
  }
  EXPECT_TRUE(PageLocked(kept.data()));
  EXPECT_TRUE(PageLocked(kept.data() + kept.size() - 1));
}

}  // namespace
#endif  // VL_MLOCK_IGNORED
