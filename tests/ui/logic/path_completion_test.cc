// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/path_completion.h"

#include <gtest/gtest.h>

namespace {

TEST(PathCompletionTest, CompletesTheLastPartFromTheSubfolders) {
  const std::vector<std::string> folders = {".",
                                            "..",
                                            "Documents",
                                            "docs",
                                            "Downloads",
                                            "music",
                                            "Mus\xc3\xa9"
                                            "e"};
  const struct {
    const char* typed;
    const char* completed;
  } cases[] = {
      {"/mu", "/mus"},               // "music" and "Musée" start alike up to "mus"
      {"/mus", "/mus"},              // and part there
      {"/musi", "/music/"},          // one folder: its path, ready for the next part
      {"/a/b/MUSI", "/a/b/music/"},  // letter case aside, spelled as the volume holds it
      {"/Mus\xc3\xa9",
       "/Mus\xc3\xa9"
       "e/"},
      {"/do", "/do"},    // docs, Documents, Downloads: nothing longer in common
      {"/doc", "/doc"},  // docs and Documents share "doc" only
      {"/docu", "/Documents/"},
      {"/Dow", "/Downloads/"},
      {"/x", "/x"},  // nothing matches
      {"/.", "/."},  // "." and ".." are never offered
      {"mus", "mus"},
      {"musi", "/music/"},  // a path without its leading "/" is taken from the root
      {"/", "/"},           // several folders, nothing in common
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(CompleteFolderPath(wxString::FromUTF8(c.typed), folders).utf8_string(), c.completed);
  }
  EXPECT_EQ(CompleteFolderPath("/", {"..", "only"}), "/only/");
  EXPECT_EQ(CompleteFolderPath("/sub/", {}), "/sub/");
  EXPECT_EQ(CompleteFolderPath("/Do", {"Docs", "Docx"}), "/Doc");
}

TEST(PathCompletionTest, TheFolderPartIsWhereTheLastPartIsLookedUp) {
  EXPECT_EQ(TypedFolderPart("/a/b"), "/a/");
  EXPECT_EQ(TypedFolderPart("/a/b/"), "/a/b/");
  EXPECT_EQ(TypedFolderPart("b"), "/");
  EXPECT_EQ(TypedFolderPart("a/b"), "/a/");
  EXPECT_EQ(TypedFolderPart(""), "/");
}

}  // namespace
