// SPDX-License-Identifier: GPL-3.0-or-later
// A high PIM makes each Argon2id trial last minutes (half an hour at PIM 1234): the window leaves
// them out of the open, and when nothing else opened asks, with the estimate, whether to try
// them. Here the answer is no (the trial itself would take a minute): the dialog says why
// nothing opened and stays for another try.
#include <gtest/gtest.h>

#include <vector>

#include "container/volume_image.h"
#include "tests/support/fat_images.h"
#include "tests/ui/ui_fixture.h"
#include "ui/password_dialog.h"
#include "volume/xts_cipher_suite.h"

namespace {

// VeraCrypt, AES, SHA-512, PIM 62: its PBKDF2 trials are quick, its Argon2id ones (1 GiB, 44
// passes) about a minute each.
std::string HighPimContainer() {
  FatImageFile image(12, 2000, 1, "ARGON");
  EXPECT_TRUE(image.ok()) << image.error();
  const std::string path = ScratchPath("vl_ui_argon2_") + ".hc";
  EncryptOptions options;
  options.format = VolumeFormat::kVeraCrypt;
  options.chainId = FindXtsChain("AES");
  options.hash = "sha512";
  options.pim = 62;
  wxString error;
  EXPECT_TRUE(EncryptImageToContainer(image.path(), path, kTestPassword, options, error))
      << error.utf8_string();
  RemoveWhenTestsEnd(path);
  return path;
}

class Argon2QuestionTest : public FrameTest {};

TEST_F(Argon2QuestionTest, CostlyArgon2idIsTriedOnlyAfterAsking) {
  const wxString path = wxString::FromUTF8(HighPimContainer());
  std::vector<wxString> problems;
  auto answer = [&](const char* password, int button) {
    return ExpectDialog<wxPasswordEntryDialog>([&problems, password, button](
                                                   wxPasswordEntryDialog* shown) {
      auto* dialog = dynamic_cast<VLPasswordDialog*>(shown);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr) return int(wxID_CANCEL);
      problems.push_back(dialog->problem->IsShown() ? dialog->problemText : "");
      dialog->SetValue(password);
      dialog->pimField->ChangeValue("62");
      return button;
    });
  };
  SeenMessage question;
  VL_TEST_DIALOG(List()->LoadContainer(path), answer("not it", wxID_OK),
                 ExpectDialog<wxMessageDialog>([&question](wxMessageDialog* dialog) {
                   question.text = dialog->GetMessage();
                   return int(wxID_NO);
                 }),
                 answer("", wxID_CANCEL));
  EXPECT_TRUE(question.text.Contains("Argon2id was not tried")) << question.text;
  EXPECT_TRUE(question.text.Contains("about 1 minute.")) << question.text;
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_TRUE(problems[1].Contains("Argon2id was not tried")) << problems[1];
  EXPECT_FALSE(List()->container);

  // The right password opens through its own PRF without a question.
  VL_TEST_DIALOG(List()->LoadContainer(path), answer(kTestPassword, wxID_OK));
  EXPECT_TRUE(List()->container);
}

}  // namespace
