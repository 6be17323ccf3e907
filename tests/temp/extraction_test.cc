// SPDX-License-Identifier: GPL-3.0-or-later
// Plaintext copies for other programs: they land inside their folder or not at all.
#include "temp/extraction.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/container/container_fixture.h"
#include "tests/temp/captured_log.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ExtractionTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = ScratchPath("vl_extract");
    fs::create_directory(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  wxString Folder() const { return wxString::FromUTF8(folder.string()); }

  fs::path folder;
  const ContainerFileId source{7, 9};
};

TEST_F(ExtractionTest, UnsafeNamesWriteNothing) {
  Container container;  // never opened: the name is refused before the container is read
  for (const char* name : {"..", ".", "", "a\x1b[2Jb", "bell\x07"}) {
    SCOPED_TRACE(name);
    wxString error;
    EXPECT_FALSE(
        ExtractCopy(container, "/docs/", wxString::FromUTF8(name), Folder(), source, &error));
    EXPECT_EQ(error, "Unsafe file name in the container: /docs/" + wxString::FromUTF8(name) + ".");
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ExtractionTest, ACopyIsWrittenAndWatchedOrTheContainersMessageIsGiven) {
  FatImageFile image(12, 4096, 1);
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.MakeFolder("/docs"));
  ASSERT_TRUE(image.PutFile("/docs/notes.txt", "old notes"));
  TestContainer file(image);
  ASSERT_TRUE(file.ok()) << file.error();
  Container container;
  ASSERT_TRUE(OpenContainer(container, file.path(), kTestPassword)) << container.errorText;

  wxString error;
  const std::optional<WatchedFile> copy =
      ExtractCopy(container, "/docs/", "notes.txt", Folder(), source, &error);
  ASSERT_TRUE(copy) << error;
  EXPECT_EQ(copy->containerPath, "/docs/notes.txt");
  EXPECT_EQ(copy->hostPath, Folder() + "/notes.txt");
  EXPECT_EQ(Read(folder / "notes.txt"), "old notes");
  EXPECT_EQ(copy->modified, LastWriteTime(copy->hostPath));
  EXPECT_EQ(copy->source, source);

  EXPECT_FALSE(ExtractCopy(container, "/docs/", "missing.txt", Folder(), source, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error, container.errorText);
  EXPECT_FALSE(fs::exists(folder / "missing.txt"));
  EXPECT_TRUE(CloseContainer(container));
}

TEST(DragOutPathsTest, OnlyNamesThatStayInTheFolderAreOffered) {
  EXPECT_EQ(DragOutPaths({"a.txt", "..", "b c.txt", "x\x1by", "."}, "/t/Vaultlens"),
            (std::vector<wxString>{"/t/Vaultlens/a.txt", "/t/Vaultlens/b c.txt"}));
}

TEST(MakeTempFolderLoggedTest, AFolderThatCannotBeMadeIsReported) {
  CapturedLog log;
  MakeTempFolderLogged("/nonexistent/vl/Vaultlens");
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_TRUE(log.messages[0].Contains("Cannot create the folder /nonexistent/vl/Vaultlens."))
      << log.messages[0];
}

}  // namespace
