// SPDX-License-Identifier: GPL-3.0-or-later
// The watch over copies handed to other programs: batch folders and changed copies.
#include "temp/watch_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/fat_images.h"

namespace {

namespace fs = std::filesystem;

TEST(WatchListTest, BatchFoldersCountTheWatchedCopiesAndStartAgainAfterAClear) {
  WatchList list;
  EXPECT_EQ(list.NextBatchFolder("/t/Vaultlens"), "/t/Vaultlens/~VL0VL~");
  for (const char* name : {"a", "b", "c"}) list.Add({name, name, -1, {}});
  EXPECT_EQ(list.NextBatchFolder("/t/Vaultlens"), "/t/Vaultlens/~VL3VL~");
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.NextBatchFolder("/t/Vaultlens"), "/t/Vaultlens/~VL0VL~");
}

class TakeChangeTest : public testing::Test {
 protected:
  void SetUp() override {
    path = ScratchPath("vl_watch") + ".txt";
    std::ofstream(path) << "copy";
    now = LastWriteTime(wxString::FromUTF8(path));
    ASSERT_NE(now, -1);
  }
  void TearDown() override { fs::remove(path); }

  std::string path;
  int64_t now = -1;
  const ContainerFileId ours{1, 2}, theirs{1, 3};
};

TEST_F(TakeChangeTest, AChangeIsReportedOnceAndOnlyToItsOwnContainer) {
  const struct {
    const char* name;
    int64_t seen;  // last-write time recorded for the copy
    std::optional<ContainerFileId> open;
    bool reported;
  } cases[] = {
      {"changed, its container open", 0, ContainerFileId{1, 2}, true},
      {"unchanged", -2, ContainerFileId{1, 2}, false},  // replaced by the file's time below
      {"changed, another container open", 0, ContainerFileId{1, 3}, false},
      {"changed, no container identified", 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WatchList list;
    list.Add({"/docs/a.txt", wxString::FromUTF8(path), c.seen == -2 ? now : c.seen, ours});
    const std::optional<WatchedFile> change = list.TakeChange(0, c.open);
    ASSERT_EQ(change.has_value(), c.reported);
    if (c.reported) {
      EXPECT_EQ(change->containerPath, "/docs/a.txt");
      EXPECT_EQ(change->modified, now);
      EXPECT_FALSE(list.TakeChange(0, c.open)) << "the same change is reported once";
    } else {
      EXPECT_EQ(list[0].modified, c.seen == -2 ? now : c.seen) << "nothing recorded";
    }
  }
}

TEST_F(TakeChangeTest, ACopyOfAnotherContainerWaitsForItAndADeletedCopyIsNeverReported) {
  WatchList list;
  list.Add({"/a.txt", wxString::FromUTF8(path), 0, theirs});
  list.Add({"/gone.txt", wxString::FromUTF8(path + ".gone"), 0, ours});
  EXPECT_FALSE(list.TakeChange(0, ours));
  EXPECT_TRUE(list.TakeChange(0, theirs)) << "reported once its container is open again";
  EXPECT_FALSE(list.TakeChange(1, ours));
  EXPECT_FALSE(list.TakeChange(2, ours)) << "past the end";
}

TEST(IdentifyContainerTest, NothingWithoutAnOpenFile) {
  Container container;
  EXPECT_FALSE(IdentifyContainer(container));
  EXPECT_EQ(LastWriteTime("/nonexistent/vl/file"), -1);
}

}  // namespace
