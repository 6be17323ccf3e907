// SPDX-License-Identifier: GPL-3.0-or-later
// File > New Container… and the Tools menu, driven through their dialogs: a container made by
// the dialog opens with the container API and its file system passes fsck.fat; wrong choices
// keep the dialog up with the reason and make nothing; Cancel in the progress dialog leaves no
// file; a password changed through the dialog opens the container and the old one no longer
// does; a header backed up, damaged and restored opens again (from the file, or from the backup
// headers at the end); the check lists a lost cluster made by editing bytes and its repair
// leaves a volume fsck.fat finds clean.
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/progdlg.h>

#include <filesystem>
#include <fstream>

#include "container/container.h"
#include "container/header_commands.h"
#include "container/new_container.h"
#include "container/volume_image.h"
#include "fat/boot_sector.h"
#include "fat/le_bytes.h"
#include "fs/file_system.h"
#include "platform/secure_buffer.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui/window_picture.h"
#include "ui/change_password_dialog.h"
#include "ui/check_dialog.h"
#include "ui/chooser_action.h"
#include "ui/header_backup_dialog.h"
#include "ui/ids.h"
#include "ui/new_container_dialog.h"
#include "ui/password_dialog.h"
#include "volume/xts_cipher_suite.h"

namespace {

constexpr uint64_t kMiB = 1048576;

// Presses the progress dialog's Cancel button, as the user would.
void PressCancel(wxProgressDialog& dialog) {
  wxWindow* button = dialog.FindWindow(wxID_CANCEL);
  ASSERT_NE(button, nullptr) << "the progress dialog has no Cancel button";
  wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

void Choose(wxChoice* choice, const wxString& text) {
  const int row = choice->FindString(text);
  ASSERT_NE(row, wxNOT_FOUND) << text;
  choice->SetSelection(row);
  wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
  event.SetEventObject(choice);
  event.SetInt(row);
  choice->GetEventHandler()->ProcessEvent(event);
}

void Check(wxCheckBox* box, bool checked) {
  box->SetValue(checked);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(checked);
  box->GetEventHandler()->ProcessEvent(event);
}

// Opens the volume `password` opens, decrypts it to a scratch image and runs fsck.fat -n on it.
// The referee's verdict on the volume `password` opens: fsck.fat, or fsck.exfat for exFAT.
ToolResult FsckOfVolume(const std::string& path, const char* password, const OpenOptions& options) {
  Container container;
  if (!OpenContainer(container, path, password, options)) {
    return {-1, "did not open: " + container.errorText.utf8_string()};
  }
  const std::string image = ScratchPath("vl_ui_tools_image");
  const bool exfat = container.fileSystem->Traits().kind == "exFAT";
  const bool decrypted = DecryptVolumeToImage(container, image);
  static_cast<void>(CloseContainer(container));
  if (!decrypted) return {-1, "not decrypted"};
  ToolResult check = RunTool({exfat ? "fsck.exfat" : "fsck.fat", "-n", image});
  std::filesystem::remove(image);
  return check;
}

bool Opens(const std::string& path, const char* password, const OpenOptions& options = {}) {
  Container container;
  const bool opened = OpenContainer(container, path, password, options);
  if (opened) static_cast<void>(CloseContainer(container));
  return opened;
}

OpenOptions VeraCryptAtPim1() {
  OpenOptions options;
  options.format = VolumeFormat::kVeraCrypt;
  options.prf = "sha512";
  options.pim = 1;
  return options;
}

// Overwrites `count` bytes of `path` at `offset` with zeros.
void Damage(const std::string& path, uint64_t offset, size_t count) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(std::streamoff(offset));
  const std::string zeros(count, '\0');
  file.write(zeros.data(), std::streamsize(count));
  ASSERT_TRUE(file.good());
}

class ContainerToolsTest : public FrameTest {
 protected:
  std::string Scratch(const char* name) const { return (dir.path() / name).string(); }
};

// ---- File > New Container… ----

struct NewCase {
  const char* name;
  const char* format;  // as the format choice shows it
  uint64_t sizeMiB;
  uint64_t hiddenMiB;  // 0: none
  OpenOptions outer;   // how the test opens it
  const char* fileSystem = "FAT";  // as the file-system choice shows it
};

TEST_F(ContainerToolsTest, ANewContainerOpensWithThePasswordAndPassesFsck) {
  OpenOptions lrw;
  lrw.format = VolumeFormat::kTrueCryptLrw;
  const NewCase cases[] = {
      {"VeraCrypt", "VeraCrypt", 4, 0, VeraCryptAtPim1()},
      {"TrueCrypt LRW with a hidden volume", "TrueCrypt LRW (4.x)", 8, 2, lrw},
      {"exFAT with a hidden volume", "TrueCrypt LRW (4.x)", 8, 2, lrw, "exFAT"},
  };
  for (const NewCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Scratch(c.name);
    SeenMessage notice;
    VL_TEST_DIALOG(
        Menu(kNewContainerId),
        ExpectDialog<VLNewContainerDialog>([&](VLNewContainerDialog* dialog) {
          // The defaults: VeraCrypt, AES, SHA-512, FAT.
          EXPECT_EQ(dialog->formatChoice->GetStringSelection(), "VeraCrypt");
          EXPECT_EQ(dialog->chainChoice->GetStringSelection(), "AES");
          EXPECT_EQ(dialog->hashChoice->GetStringSelection(), "SHA-512");
          EXPECT_EQ(dialog->fileSystemChoice->GetStringSelection(), "FAT");
          EXPECT_EQ(dialog->fileSystemChoice->GetCount(), 4u);  // FAT, exFAT, NTFS, ext4
          dialog->pathField->SetValue(wxString::FromUTF8(path));
          Choose(dialog->fileSystemChoice, c.fileSystem);
          dialog->sizeField->SetValue(wxString::Format("%llu", (unsigned long long)c.sizeMiB));
          Choose(dialog->formatChoice, c.format);
          if (dialog->pimField->IsEnabled()) dialog->pimField->SetValue("1");
          dialog->passwordField->SetValue("outer pass");
          dialog->repeatField->SetValue("outer pass");
          if (c.hiddenMiB > 0) {
            Check(dialog->hiddenBox, true);
            dialog->hiddenSizeField->SetValue(
                wxString::Format("%llu", (unsigned long long)c.hiddenMiB));
            dialog->hiddenPasswordField->SetValue("hidden pass");
            dialog->hiddenRepeatField->SetValue("hidden pass");
          }
          return wxID_OK;
        }),
        ExpectDialog<wxMessageDialog>([&](wxMessageDialog* dialog) {
          notice.text = dialog->GetMessage();
          return wxID_NO;  // "Close": not opened now
        }));
    EXPECT_EQ(notice.text,
              wxString::FromUTF8("\u201C" + std::string(c.name) + "\u201D was created."));
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), c.sizeMiB * kMiB);
    EXPECT_FALSE(Opens(path, "wrong", c.outer));
    const ToolResult outer = FsckOfVolume(path, "outer pass", c.outer);
    EXPECT_EQ(outer.status, 0) << outer.output;
    if (c.hiddenMiB > 0) {
      const ToolResult hidden = FsckOfVolume(path, "hidden pass", c.outer);
      EXPECT_EQ(hidden.status, 0) << hidden.output;
    }
  }
}

TEST_F(ContainerToolsTest, ANewContainerIsOfferedForOpeningWithItsPimKept) {
  const std::string path = Scratch("offered.hc");
  VL_TEST_DIALOG(Menu(kNewContainerId),
                 ExpectDialog<VLNewContainerDialog>([&](VLNewContainerDialog* dialog) {
                   dialog->pathField->SetValue(wxString::FromUTF8(path));
                   dialog->sizeField->SetValue("2");
                   dialog->pimField->SetValue("1");
                   dialog->passwordField->SetValue(kTestPassword);
                   dialog->repeatField->SetValue(kTestPassword);
                   return wxID_OK;
                 }),
                 ExpectDialog<wxMessageDialog>([](wxMessageDialog*) { return wxID_YES; }),
                 ExpectDialog<wxPasswordEntryDialog>([](wxPasswordEntryDialog* dialog) {
                   auto* asked = dynamic_cast<VLPasswordDialog*>(dialog);
                   EXPECT_NE(asked, nullptr);
                   if (asked != nullptr) EXPECT_EQ(asked->Pim(), 1);
                   dialog->SetValue(kTestPassword);
                   return wxID_OK;
                 }));
  ASSERT_TRUE(List()->container);
  EXPECT_TRUE(Items().empty());  // an empty file system
}

// Each wrong choice keeps the dialog up with its reason, and nothing is made.
TEST_F(ContainerToolsTest, WrongChoicesKeepTheDialogUpWithTheReason) {
  const std::string existing = Scratch("existing.hc");
  std::ofstream(existing) << "mine";
  struct WrongCase {
    const char* name;
    std::function<void(VLNewContainerDialog*)> fill;  // after a valid filling
    const char* reason;
  };
  const WrongCase cases[] = {
      {"passwords differ", [](auto* d) { d->repeatField->SetValue("other"); },
       "The two passwords differ."},
      {"no password",
       [](auto* d) {
         d->passwordField->SetValue("");
         d->repeatField->SetValue("");
       },
       "Type a password, or choose keyfiles."},
      {"existing file", [&](auto* d) { d->pathField->SetValue(wxString::FromUTF8(existing)); },
       "\u201C"
       "existing.hc"
       "\u201D exists already. A new container is never made over a "
       "file: choose another name."},
      {"too small",
       [](auto* d) {
         Choose(d->sizeUnit, "KiB");
         d->sizeField->SetValue("100");
       },
       "A container of this kind needs at least"},
      {"hidden passwords differ",
       [](auto* d) {
         Check(d->hiddenBox, true);
         d->hiddenSizeField->SetValue("1");
         d->hiddenPasswordField->SetValue("h1");
         d->hiddenRepeatField->SetValue("h2");
       },
       "The two passwords of the hidden volume differ."},
      {"hidden with the outer password",
       [](auto* d) {
         Check(d->hiddenBox, true);
         d->hiddenSizeField->SetValue("1");
         d->hiddenPasswordField->SetValue("pw");
         d->hiddenRepeatField->SetValue("pw");
       },
       "The hidden volume needs a password of its own, not the outer volume's."},
      {"long password for TrueCrypt",
       [](auto* d) {
         Choose(d->formatChoice, "TrueCrypt");
         d->passwordField->SetValue(wxString('x', 65));
         d->repeatField->SetValue(wxString('x', 65));
       },
       "The password is longer than the format's own programs take (64 bytes)."},
      {"hidden inside ext4",
       [](auto* d) {
         Choose(d->fileSystemChoice, "ext4");
         Check(d->hiddenBox, true);
         d->hiddenSizeField->SetValue("1");
         d->hiddenPasswordField->SetValue("h1");
         d->hiddenRepeatField->SetValue("h1");
       },
       "A hidden volume can be made inside FAT or exFAT only."},
  };
  const std::string path = Scratch("never.hc");
  for (const WrongCase& c : cases) {
    SCOPED_TRACE(c.name);
    wxString shown;
    VL_TEST_DIALOG(Menu(kNewContainerId),
                   ExpectDialog<VLNewContainerDialog>([&](VLNewContainerDialog* dialog) {
                     dialog->pathField->SetValue(wxString::FromUTF8(path));
                     dialog->sizeField->SetValue("4");
                     dialog->passwordField->SetValue("pw");
                     dialog->repeatField->SetValue("pw");
                     c.fill(dialog);
                     return wxID_OK;
                   }),
                   ExpectDialog<VLNewContainerDialog>([&](VLNewContainerDialog* dialog) {
                     shown = dialog->problemText;
                     if (std::string(c.name) == "passwords differ")
                       PictureForALook(dialog, "new-container-mismatch");
                     EXPECT_TRUE(dialog->problem->IsShown());
                     return wxID_CANCEL;
                   }));
    EXPECT_TRUE(shown.StartsWith(wxString::FromUTF8(c.reason))) << shown.utf8_string();
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  std::ifstream kept(existing);
  std::string bytes;
  kept >> bytes;
  EXPECT_EQ(bytes, "mine");
}

TEST_F(ContainerToolsTest, CancelWhileWritingLeavesNothingBehind) {
  const std::string path = Scratch("cancelled.hc");
  int updates = 0;
  frame->toolProgressWatcher = [&](wxProgressDialog& dialog, uint64_t done, uint64_t total) {
    ++updates;
    EXPECT_LT(done, total);
    PictureForALook(&dialog, "new-container-progress");
    PressCancel(dialog);
  };
  VL_TEST_DIALOG(Menu(kNewContainerId),
                 ExpectDialog<VLNewContainerDialog>([&](VLNewContainerDialog* dialog) {
                   dialog->pathField->SetValue(wxString::FromUTF8(path));
                   dialog->sizeField->SetValue("32");
                   dialog->pimField->SetValue("1");
                   dialog->passwordField->SetValue("pw");
                   dialog->repeatField->SetValue("pw");
                   return wxID_OK;
                 }));  // no error box, no offer to open
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Nor any other file beside it.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("cancelled"), std::string::npos)
        << entry.path();
}

// The choosers behind the dialogs' Browse buttons name what they are for, and a chosen file
// lands in the field.
TEST_F(ContainerToolsTest, TheChoosersNameTheirActionAndFillTheField) {
  VLNewContainerDialog create(frame);
  VLChangePasswordDialog change(frame, "");
  VLBackUpHeaderDialog backUp(frame, "");
  VLRestoreHeaderDialog restore(frame, "");
  const struct {
    const char* name;
    wxWindow* owner;
    const std::function<wxString(wxWindow*)>* choose;
    const char* label;
  } cases[] = {
      {"new container", &create, &create.chooseFile, "_Create"},
      {"change password", &change, &change.chooseFile, "_Choose"},
      {"back up: container", &backUp, &backUp.chooseContainer, "_Choose"},
      {"back up: backup file", &backUp, &backUp.chooseBackup, "_Save"},
      {"restore: container", &restore, &restore.chooseContainer, "_Choose"},
      {"restore: backup file", &restore, &restore.chooseBackup, "_Restore"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wxString label;
    VL_TEST_DIALOG((*c.choose)(c.owner), ExpectDialog<wxDialog>([&](wxDialog* dialog) {
                     label = ChooserActionLabel(*dialog);
                     return wxID_CANCEL;
                   }));
    EXPECT_EQ(label, c.label);
  }
  // Browse… puts the chosen file into the field beside it.
  create.chooseFile = [](wxWindow*) { return wxString("/data/new.hc"); };
  wxCommandEvent click(wxEVT_BUTTON, create.browseButton->GetId());
  click.SetEventObject(create.browseButton);
  create.browseButton->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(create.pathField->GetValue(), "/data/new.hc");
}

// ---- Tools > Change Password… ----

TEST_F(ContainerToolsTest, ThePasswordChangedInTheDialogOpensTheOpenContainerAgain) {
  const std::string path = CopyOfListingContainer();
  Open(path);
  wxString offered, message;
  VL_TEST_DIALOG(Menu(kChangePasswordId),
                 ExpectDialog<VLChangePasswordDialog>([&](VLChangePasswordDialog* dialog) {
                   offered = dialog->pathField->GetValue();
                   dialog->passwordField->SetValue(kTestPassword);
                   dialog->newPasswordField->SetValue("a new one");
                   dialog->repeatField->SetValue("a new one");
                   return wxID_OK;
                 }),
                 ExpectDialog<wxMessageDialog>([&](wxMessageDialog* dialog) {
                   message = dialog->GetMessage();
                   return wxID_YES;  // "Open Again"
                 }),
                 AnswerPassword("a new one"));
  EXPECT_EQ(offered, wxString::FromUTF8(path));
  EXPECT_TRUE(message.EndsWith(L"\u201D has its new key.")) << message;
  ASSERT_TRUE(List()->container);
  EXPECT_FALSE(Items().empty());
  Menu(kCloseId);
  OpenOptions lrw;  // the listing container's generation: the trials are quick
  lrw.format = VolumeFormat::kTrueCryptLrw;
  EXPECT_FALSE(Opens(path, kTestPassword, lrw));
  EXPECT_TRUE(Opens(path, "a new one", lrw));
}

TEST_F(ContainerToolsTest, AWrongCurrentPasswordComesBackInTheDialogAndChangesNothing) {
  const std::string path = CopyOfListingContainer();
  wxString reason;
  VL_TEST_DIALOG(Menu(kChangePasswordId),
                 ExpectDialog<VLChangePasswordDialog>([&](VLChangePasswordDialog* dialog) {
                   EXPECT_TRUE(dialog->pathField->GetValue().empty());
                   dialog->pathField->SetValue(wxString::FromUTF8(path));
                   dialog->passwordField->SetValue("not it");
                   dialog->newPasswordField->SetValue("n");
                   dialog->repeatField->SetValue("n");
                   return wxID_OK;
                 }),
                 ExpectDialog<VLChangePasswordDialog>([&](VLChangePasswordDialog* dialog) {
                   reason = dialog->problemText;
                   // The passwords were taken: nothing typed stays in the fields.
                   EXPECT_TRUE(dialog->passwordField->GetValue().empty());
                   EXPECT_TRUE(dialog->newPasswordField->GetValue().empty());
                   return wxID_CANCEL;
                 }));
  EXPECT_EQ(reason, HeaderNoMatchText());
  EXPECT_EQ(reason.Find("errno"), wxNOT_FOUND);
  EXPECT_TRUE(Opens(path, kTestPassword));
}

// The open container is closed for the change; given up after a failed try, it is offered again.
TEST_F(ContainerToolsTest, GivingUpAfterAFailedChangeOffersTheClosedContainerAgain) {
  const std::string path = CopyOfListingContainer();
  Open(path);
  wxString offer;
  VL_TEST_DIALOG(
      Menu(kChangePasswordId),
      ExpectDialog<VLChangePasswordDialog>([&](VLChangePasswordDialog* dialog) {
        dialog->passwordField->SetValue("not it");
        dialog->newPasswordField->SetValue("n");
        dialog->repeatField->SetValue("n");
        return wxID_OK;
      }),
      ExpectDialog<VLChangePasswordDialog>([](VLChangePasswordDialog*) { return wxID_CANCEL; }),
      ExpectDialog<wxMessageDialog>([&](wxMessageDialog* dialog) {
        offer = dialog->GetMessage();
        return wxID_YES;
      }),
      AnswerPassword(kTestPassword));
  EXPECT_TRUE(offer.EndsWith(L"\u201D was not changed.")) << offer;
  ASSERT_TRUE(List()->container);
  EXPECT_FALSE(Items().empty());
}

// ---- Tools > Back Up Header… and Restore Header… ----

struct RestoreCase {
  const char* name;
  bool fromFile;
};

TEST_F(ContainerToolsTest, AHeaderBackedUpDamagedAndRestoredOpensAgain) {
  for (const RestoreCase& c : {RestoreCase{"from the backup file", true},
                               RestoreCase{"from the backup headers at the end", false}}) {
    SCOPED_TRACE(c.name);
    // A VeraCrypt container, which keeps backup headers at its end.
    const std::string path = Scratch(c.fromFile ? "restored-file.hc" : "restored-end.hc");
    CreateOptions options;
    options.size = 2 * kMiB;
    options.pim = 1;
    options.chainId = FindXtsChain("AES");
    wxString error;
    ASSERT_TRUE(CreateContainer(path, kTestPassword, options, &error)) << error;
    const std::string backup = path + ".headers";
    if (c.fromFile) {
      SeenMessage saved;
      VL_TEST_DIALOG(Menu(kBackUpHeaderId),
                     ExpectDialog<VLBackUpHeaderDialog>([&](VLBackUpHeaderDialog* dialog) {
                       dialog->containerField->SetValue(wxString::FromUTF8(path));
                       dialog->backupField->SetValue(wxString::FromUTF8(backup));
                       return wxID_OK;
                     }),
                     RecordMessage(&saved));
      EXPECT_TRUE(saved.text.StartsWith("The headers of")) << saved.text;
      ASSERT_TRUE(std::filesystem::exists(backup));
    }
    Damage(path, 0, 512);  // the standard header
    ASSERT_FALSE(Opens(path, kTestPassword, VeraCryptAtPim1()));
    // Declining the question writes nothing; the dialog comes back.
    auto fill = [&](VLRestoreHeaderDialog* dialog) {
      dialog->containerField->SetValue(wxString::FromUTF8(path));
      if (c.fromFile) {
        dialog->fromFileButton->SetValue(true);
        dialog->backupField->SetValue(wxString::FromUTF8(backup));
      } else {
        dialog->fromEmbeddedButton->SetValue(true);
      }
      dialog->passwordField->SetValue(kTestPassword);
      dialog->pimField->SetValue("1");
      return wxID_OK;
    };
    wxString question;
    VL_TEST_DIALOG(
        Menu(kRestoreHeaderId), ExpectDialog<VLRestoreHeaderDialog>(fill),
        ExpectDialog<wxMessageDialog>([&](wxMessageDialog* dialog) {
          question = dialog->GetMessage();
          return wxID_NO;
        }),
        ExpectDialog<VLRestoreHeaderDialog>([](VLRestoreHeaderDialog*) { return wxID_CANCEL; }));
    EXPECT_FALSE(question.empty());
    EXPECT_FALSE(Opens(path, kTestPassword, VeraCryptAtPim1()));
    VL_TEST_DIALOG(Menu(kRestoreHeaderId), ExpectDialog<VLRestoreHeaderDialog>(fill),
                   ExpectDialog<wxMessageDialog>([](wxMessageDialog*) { return wxID_YES; }),
                   ExpectDialog<wxMessageDialog>([](wxMessageDialog*) { return wxID_NO; }));
    EXPECT_TRUE(Opens(path, kTestPassword, VeraCryptAtPim1()));
    const ToolResult check = FsckOfVolume(path, kTestPassword, VeraCryptAtPim1());
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

TEST_F(ContainerToolsTest, ABackupNeverReplacesAFile) {
  const std::string path = CopyOfListingContainer();
  const std::string backup = Scratch("taken");
  std::ofstream(backup) << "mine";
  wxString reason;
  VL_TEST_DIALOG(Menu(kBackUpHeaderId),
                 ExpectDialog<VLBackUpHeaderDialog>([&](VLBackUpHeaderDialog* dialog) {
                   dialog->containerField->SetValue(wxString::FromUTF8(path));
                   dialog->backupField->SetValue(wxString::FromUTF8(backup));
                   return wxID_OK;
                 }),
                 ExpectDialog<VLBackUpHeaderDialog>([&](VLBackUpHeaderDialog* dialog) {
                   reason = dialog->problemText;
                   return wxID_CANCEL;
                 }));
  EXPECT_TRUE(reason.StartsWith(L"\u201Ctaken\u201D exists already.")) << reason;
  EXPECT_EQ(std::filesystem::file_size(backup), 4u);
}

// ---- Tools > Check… ----

// A FAT16 volume with a file, and a cluster marked used in both FATs that no entry holds: the
// lost cluster an interrupted write leaves.
std::string ContainerWithALostCluster(bool damaged) {
  FatImageFile image(16, 20560, 4);
  EXPECT_TRUE(image.ok()) << image.error();
  EXPECT_TRUE(image.PutFile("/kept.txt", "kept"));
  if (damaged) {
    std::vector<uint8_t> bytes = LoadImage(image.path());
    const uint8_t* boot = bytes.data();
    const uint32_t fatStart = Load16(boot + kBootReservedSectors) * 512u;
    const uint32_t fatBytes = Load16(boot + kBootSectorsPerFat16) * 512u;
    constexpr uint32_t kLostCluster = 1000;
    for (uint32_t copy = 0; copy < boot[kBootFatCount]; ++copy)
      Store16(bytes.data() + fatStart + copy * fatBytes + 2 * kLostCluster, 0xFFFF);
    EXPECT_TRUE(StoreImage(image.path(), bytes));
    // The referee sees the damage too.
    EXPECT_NE(image.Check().status, 0) << "fsck.fat found the edited volume clean";
  }
  return ContainerOf(image, "vl_ui_check");
}

TEST_F(ContainerToolsTest, TheCheckListsALostClusterAndTheRepairFreesIt) {
  const std::string path = ContainerWithALostCluster(true);
  Open(path);
  wxString before, after, question;
  size_t findings = 0;
  VL_TEST_DIALOG(Menu(kCheckContainerId), ExpectDialog<VLCheckDialog>([&](VLCheckDialog* dialog) {
                   PictureForALook(dialog, "check-lost-cluster");
                   before = dialog->summary->GetLabel();
                   findings = dialog->findings->GetCount();
                   EXPECT_TRUE(dialog->repairButton->IsEnabled());
                   dialog->Repair();
                   PictureForALook(dialog, "check-repaired");
                   after = dialog->summary->GetLabel();
                   EXPECT_EQ(dialog->findings->GetCount(), 0u);
                   EXPECT_FALSE(dialog->repairButton->IsEnabled());
                   return wxID_CANCEL;
                 }),
                 ExpectDialog<wxMessageDialog>([&](wxMessageDialog* dialog) {
                   question = dialog->GetMessage();
                   return wxID_YES;
                 }));
  EXPECT_EQ(before, "1 problem found:");
  EXPECT_EQ(findings, 1u);
  EXPECT_EQ(question,
            L"Free 1 lost cluster of \u201C" + wxFileName(path).GetFullName() + L"\u201D?");
  EXPECT_TRUE(after.StartsWith("Freed 1 lost cluster. No problems found")) << after;
  Menu(kCloseId);
  const ToolResult check = FsckOfVolume(path, kTestPassword, {});
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(ContainerToolsTest, ACleanVolumeIsSaidToBeCleanAndDecliningTheRepairWritesNothing) {
  {
    const std::string path = ContainerWithALostCluster(false);
    Open(path);
    wxString summary;
    VL_TEST_DIALOG(Menu(kCheckContainerId), ExpectDialog<VLCheckDialog>([&](VLCheckDialog* dialog) {
                     summary = dialog->summary->GetLabel();
                     EXPECT_FALSE(dialog->repairButton->IsEnabled());
                     EXPECT_FALSE(dialog->findings->IsShown());
                     return wxID_CANCEL;
                   }));
    EXPECT_EQ(summary, "No problems found (1 file, 1 folder).");
  }
  const std::string path = ContainerWithALostCluster(true);
  Open(path);
  VL_TEST_DIALOG(Menu(kCheckContainerId), ExpectDialog<VLCheckDialog>([&](VLCheckDialog* dialog) {
                   dialog->Repair();
                   EXPECT_EQ(dialog->findings->GetCount(), 1u);
                   return wxID_CANCEL;
                 }),
                 ExpectDialog<wxMessageDialog>([](wxMessageDialog*) { return wxID_NO; }));
  Menu(kCloseId);
  EXPECT_NE(FsckOfVolume(path, kTestPassword, {}).status, 0);
}

// The repair is for a container open for changes and not mounted: read-only it is not offered,
// and while mounted it is refused with the reason, the volume untouched.
TEST_F(ContainerToolsTest, TheRepairWaitsForAWritableUnmountedContainer) {
  const std::string path = ContainerWithALostCluster(true);
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(path), /*readOnly=*/true),
                 AnswerPassword(kTestPassword));
  ASSERT_TRUE(List()->container);
  VL_TEST_DIALOG(Menu(kCheckContainerId), ExpectDialog<VLCheckDialog>([](VLCheckDialog* dialog) {
                   EXPECT_EQ(dialog->findings->GetCount(), 1u);
                   EXPECT_FALSE(dialog->repairButton->IsEnabled());
                   return wxID_CANCEL;
                 }));
  Open(path);
  const std::string folder = Scratch("mnt");
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(List()->MountAt(wxString::FromUTF8(folder)));
  SeenMessage refusal;
  VL_TEST_DIALOG(Menu(kCheckContainerId), ExpectDialog<VLCheckDialog>([](VLCheckDialog* dialog) {
                   EXPECT_TRUE(dialog->repairButton->IsEnabled());
                   dialog->Repair();
                   EXPECT_EQ(dialog->findings->GetCount(), 1u);
                   return wxID_CANCEL;
                 }),
                 ExpectDialog<wxMessageDialog>([](wxMessageDialog*) { return wxID_YES; }),
                 RecordMessage(&refusal));
  EXPECT_EQ(refusal.text, "Unmount the folder first: the repair changes the file system.");
  List()->EndMount();
  Menu(kCloseId);
  EXPECT_NE(FsckOfVolume(path, kTestPassword, {}).status, 0);
}

}  // namespace
