// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/folder_history.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderHistoryTest, BackAndForwardLikeABrowser) {
  FolderHistory history;
  EXPECT_FALSE(history.CanGoBack());
  EXPECT_EQ(history.Back(), std::nullopt);
  history.Visit("/");
  history.Visit("/a/");
  history.Visit("/a/");  // the same folder again is no new step
  history.Visit("/a/b/");
  EXPECT_EQ(history.Back(), "/a/");
  EXPECT_EQ(history.Back(), "/");
  EXPECT_EQ(history.Back(), std::nullopt);
  EXPECT_EQ(history.Forward(), "/a/");
  EXPECT_TRUE(history.CanGoForward());
  // A new folder after going back drops the folders ahead.
  history.Visit("/c/");
  EXPECT_FALSE(history.CanGoForward());
  EXPECT_EQ(history.Forward(), std::nullopt);
  EXPECT_EQ(history.Back(), "/a/");
  EXPECT_EQ(history.Back(), "/");
}

TEST(FolderHistoryTest, UndoneStepsAndClear) {
  FolderHistory history;
  history.Visit("/");
  history.Visit("/gone/");
  history.Visit("/x/");
  EXPECT_EQ(history.Back(), "/gone/");
  history.UndoBack();  // "/gone/" could not be shown: still at "/x/"
  EXPECT_FALSE(history.CanGoForward());
  EXPECT_EQ(history.Back(), "/gone/");
  EXPECT_EQ(history.Forward(), "/x/");
  history.UndoForward();
  EXPECT_EQ(history.Forward(), "/x/");
  history.Clear();
  EXPECT_FALSE(history.CanGoBack());
  EXPECT_FALSE(history.CanGoForward());
  history.Visit("/");
  EXPECT_FALSE(history.CanGoBack());
}

}  // namespace
