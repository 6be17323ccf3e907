// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/ui_fixture.h"

#include <unistd.h>
#include <wx/app.h>

#include <filesystem>

#include "tests/support/fat_images.h"
#include "ui/ids.h"
#include "volume/container_builder.h"

namespace {

// mkfs.fat without alignment, so that 20560 sectors give exactly 5120 clusters of 2 KiB.
std::string BuildListingContainer() {
  FatImageFile image(16, 20560, 4);
  EXPECT_TRUE(image.ok()) << image.error();
  const ToolResult format = RunTool(
      {"mkfs.fat", "-a", "-F", "16", "-s", "4", "-S", "512", "-n", "LISTING", image.path()});
  EXPECT_EQ(format.status, 0) << format.output;
  EXPECT_TRUE(SetOemName(image.path(), "MSDOS5.0"));
  for (const char* folder :
       {"/order", "/order/Zeta", "/order/alpha", "/docs", "/docs/old", "/colours"}) {
    EXPECT_TRUE(image.MakeFolder(folder)) << folder;
  }
  const struct {
    const char* path;
    std::string bytes;
  } files[] = {
      {"/order/A.txt", "A"},
      {"/order/b.txt", "b"},
      {"/docs/old/notes.txt", "old notes"},
      {"/docs/empty.log", ""},
      {"/docs/k1023.bin", std::string(1023, 'x')},
      {"/docs/k1024.exe", std::string(1024, 'x')},
      {"/docs/k1536.dat", std::string(1536, 'x')},
      {"/docs/big.gz", std::string(3 << 20, 'z')},
      {"/colours/report.txt", "r"},
      {"/colours/setup.exe", "s"},
      {"/colours/photo.JPG", "p"},
      {"/colours/archive.tar.gz", "a"},
      {"/colours/.txt", "t"},
  };
  for (const auto& file : files) EXPECT_TRUE(image.PutFile(file.path, file.bytes)) << file.path;

  return ContainerOf(image, "vl_ui_listing");
}

std::string BuildSecondContainer() {
  FatImageFile image(12, 2048, 1);
  EXPECT_TRUE(image.ok()) << image.error();
  EXPECT_TRUE(image.PutFile("/second.txt", "2"));
  const std::string target = ScratchPath("vl_ui_second") + ".tc";
  BuildOptions options;
  options.containerPath = target;
  options.outer.password = kTestPassword;
  options.outer.chainId = 3;
  options.outer.imagePath = image.path();
  std::string error;
  EXPECT_TRUE(BuildContainer(options, &error)) << error;
  return target;
}

// Removes the shared containers when the test program ends.
struct ScratchFiles {
  std::vector<std::string> paths;
  ~ScratchFiles() {
    for (const std::string& path : paths) unlink(path.c_str());
  }
};
ScratchFiles& Scratch() {
  static ScratchFiles files;
  return files;
}

}  // namespace

const std::string& ListingContainer() {
  static const std::string path = BuildListingContainer();
  return path;
}

void RemoveWhenTestsEnd(const std::string& path) { Scratch().paths.push_back(path); }

std::string CopyOfListingContainer() {
  const std::string copy = ScratchPath("vl_ui_copy") + ".tc";
  std::filesystem::copy_file(ListingContainer(), copy);
  Scratch().paths.push_back(copy);
  return copy;
}

const std::string& SecondContainer() {
  static const std::string path = [] {
    std::string built = BuildSecondContainer();
    Scratch().paths.push_back(built);
    return built;
  }();
  return path;
}

std::string ContainerOf(const FatImageFile& image, const std::string& stem) {
  const std::string target = ScratchPath(stem) + ".tc";
  BuildOptions options;
  options.containerPath = target;
  options.outer.password = kTestPassword;
  options.outer.imagePath = image.path();
  std::string error;
  EXPECT_TRUE(BuildContainer(options, &error)) << error;
  RemoveWhenTestsEnd(target);
  return target;
}

void FrameTest::SetUp() { frame = new VaultlensFrame("Vaultlens"); }

void FrameTest::TearDown() { DestroyFrame(); }

void FrameTest::DestroyFrame() {
  if (frame == nullptr) return;
  frame->Destroy();
  frame = nullptr;
  wxTheApp->ProcessIdle();
}

void FrameTest::RestartFrame() {
  DestroyFrame();
  frame = new VaultlensFrame("Vaultlens");
}

std::vector<wxString> FrameTest::Items() const {
  std::vector<wxString> items;
  for (long i = 0; i < List()->GetItemCount(); ++i) items.push_back(List()->GetItemText(i));
  return items;
}

void FrameTest::Open(const std::string& path, const char* password) {
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(path)), AnswerPassword(password));
}

void FrameTest::Menu(int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(frame);
  frame->ProcessWindowEvent(event);
}

void FrameTest::MenuCheck(int id, bool checked) {
  frame->GetMenuBar()->Check(id, checked);
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetInt(checked);
  event.SetEventObject(frame);
  frame->ProcessWindowEvent(event);
}

void FrameTest::EnterPath(const wxString& text) {
  frame->pathField->SetValue(text);
  wxCommandEvent event(wxEVT_TEXT_ENTER, kPathFieldId);
  event.SetString(text);
  event.SetEventObject(frame->pathField);
  frame->pathField->GetEventHandler()->ProcessEvent(event);
}

void FrameTest::Activate(long index) {
  wxListEvent event(wxEVT_LIST_ITEM_ACTIVATED, kListId);
  event.m_itemIndex = index;
  event.SetEventObject(List());
  List()->GetEventHandler()->ProcessEvent(event);
}

void FrameTest::PressKey(int keyCode) {
  wxListEvent event(wxEVT_LIST_KEY_DOWN, kListId);
  event.m_code = keyCode;
  event.SetEventObject(List());
  List()->GetEventHandler()->ProcessEvent(event);
}
