// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the tests of changes made from the window (export, import, delete, rename):
// a frame on a private copy of the listing container, selection and label-edit helpers, the
// progress the list shows, and the plaintext volume handed to mtools and fsck.fat.
#pragma once
#include <sys/stat.h>
#include <unistd.h>
#include <wx/log.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "container/file_transfer.h"
#include "container/volume_image.h"
#include "tests/support/fat_images.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ids.h"

namespace change_test {

namespace fs = std::filesystem;

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One showing of the progress dialog as the list reported it.
struct SeenProgress {
  wxString title;
  int maximum = 0;
  std::vector<wxString> messages;  // one per file, in order
};

// Error boxes, and any other message box, answered with OK and recorded.
inline ExpectDialog<wxMessageDialog> RecordInto(std::vector<SeenMessage>* seen) {
  return ExpectDialog<wxMessageDialog>([seen](wxMessageDialog* dialog) {
    seen->push_back({dialog->GetMessage(), dialog->GetCaption(), dialog->GetMessageDialogStyle(),
                     dialog->GetExtendedMessage()});
    return wxID_OK;
  });
}

class ChangeTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    frame->tempDirectory = wxString::FromUTF8((dir.path() / "Vaultlens").string());
    containerPath = CopyOfListingContainer();
    Open(containerPath);
    ASSERT_TRUE(List()->container);
    List()->progressWatcher = [this](const wxProgressDialog& dialog, int value,
                                     const wxString& message) {
      if (value == 0) {
        progress.push_back({dialog.GetTitle(), dialog.GetRange(), {}});
      } else if (!progress.empty()) {
        progress.back().messages.push_back(message);
      }
    };
    host = dir.path() / "host";
    fs::create_directory(host);
  }

  Container& Mounted() { return *List()->container; }

  // Selects exactly the items with these texts, in the folder on screen.
  void Select(const std::vector<wxString>& names) {
    for (long i = 0; i < List()->GetItemCount(); ++i) {
      const bool wanted =
          std::find(names.begin(), names.end(), List()->GetItemText(i)) != names.end();
      List()->SetItemState(i, wanted ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
  }

  long IndexOf(const wxString& text) const {
    for (long i = 0; i < List()->GetItemCount(); ++i)
      if (List()->GetItemText(i) == text) return i;
    ADD_FAILURE() << "no item " << text.utf8_string();
    return -1;
  }

  // The item-selected event that remembers the old path of a rename.
  void SelectEvent(long index) {
    wxListEvent event(wxEVT_LIST_ITEM_SELECTED, kListId);
    event.m_itemIndex = index;
    event.SetEventObject(List());
    List()->GetEventHandler()->ProcessEvent(event);
  }

  // Ends a label edit on `index` with `label`; true when the list accepted the new label.
  bool EndEdit(long index, const wxString& label, bool cancelled = false) {
    wxListEvent event(wxEVT_LIST_END_LABEL_EDIT, kListId);
    event.m_itemIndex = index;
    event.m_item.SetText(label);
    event.m_item.SetId(index);
    event.SetEditCanceled(cancelled);
    event.SetEventObject(List());
    List()->GetEventHandler()->ProcessEvent(event);
    return event.IsAllowed();
  }

  // Adds a file through the container layer.
  void PutFile(const std::string& containerPath, const std::string& bytes) {
    const fs::path source = dir.path() / "put.tmp";
    WriteBytes(source, bytes);
    ASSERT_TRUE(ImportFile(Mounted(), source.string(), containerPath)) << containerPath;
    fs::remove(source);
  }
  void PutFolder(const std::string& containerPath) {
    ASSERT_TRUE(MakeFolder(Mounted(), containerPath)) << containerPath;
  }

  // A container file's bytes read back through mtools from the decrypted volume, which
  // fsck.fat must also find clean.
  std::string Referee(const std::string& fatPath, bool* found = nullptr) {
    const std::string image = ScratchPath("vl_ui_plain") + ".img";
    EXPECT_TRUE(DecryptVolumeToImage(Mounted(), image));
    const ToolResult check = RunTool({"fsck.fat", "-n", image});
    EXPECT_EQ(check.status, 0) << check.output;
    const ToolResult read = RunTool({"mcopy", "-n", "-i", image, "::" + fatPath, "-"}, false);
    if (found != nullptr) *found = read.status == 0;
    unlink(image.c_str());
    return read.output;
  }
  bool Exists(const std::string& fatPath) {
    bool found = false;
    Referee(fatPath, &found);
    return found;
  }
  // fsck.fat on the decrypted volume, without looking at any file.
  void ExpectClean() {
    const std::string image = ScratchPath("vl_ui_plain") + ".img";
    ASSERT_TRUE(DecryptVolumeToImage(Mounted(), image));
    const ToolResult check = RunTool({"fsck.fat", "-n", image});
    EXPECT_EQ(check.status, 0) << check.output;
    unlink(image.c_str());
  }

  std::string containerPath;
  fs::path host;
  std::vector<SeenProgress> progress;
};

}  // namespace change_test
