// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/confirm_file_replace.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>

#include "tests/prefs/dialog_guard.h"

namespace {

// Runs the dialog's real modal loop and does `act` once it is up.
int ShowAndThen(VLConfirmFileReplace& dialog, std::function<void()> act) {
  gRealModalAllowed = true;
  dialog.CallAfter(act);
  const int answer = dialog.ShowModal();
  gRealModalAllowed = false;
  return answer;
}

class ConfirmFileReplaceTest : public testing::Test {
 protected:
  void SetUp() override {
    parent = new wxFrame(nullptr, wxID_ANY, "parent");
    dialog = new VLConfirmFileReplace(parent, wxID_ANY, "Confirm File Replace");
  }
  void TearDown() override {
    dialog->Destroy();
    parent->Destroy();
  }
  void Click(int id) {
    wxWindow* button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }
  wxFrame* parent = nullptr;
  VLConfirmFileReplace* dialog = nullptr;
};

TEST_F(ConfirmFileReplaceTest, EachButtonAnswersWithItsId) {
  const struct {
    int id;
    const char* label;
    int answer;
  } cases[] = {{wxID_YES, "Yes", 5103},
               {wxID_YESTOALL, "Yes to all", 5113},
               {wxID_NO, "No", 5104},
               {wxID_NOTOALL, "No to all", 5114},
               {wxID_CANCEL, "Cancel", 5101}};
  for (const auto& c : cases) {
    auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(c.id));
    ASSERT_NE(button, nullptr) << c.label;
    EXPECT_EQ(button->GetLabel(), c.label);
    EXPECT_EQ(ShowAndThen(*dialog, [&] { Click(c.id); }), c.answer) << c.label;
    EXPECT_FALSE(dialog->IsShown()) << c.label;
  }
}

TEST_F(ConfirmFileReplaceTest, CloseBoxAndEscapeAnswerCancel) {
  EXPECT_EQ(ShowAndThen(*dialog, [&] { dialog->Close(); }), wxID_CANCEL);
  EXPECT_EQ(ShowAndThen(*dialog,
                        [&] {
                          wxKeyEvent escape(wxEVT_CHAR_HOOK);
                          escape.m_keyCode = WXK_ESCAPE;
                          escape.SetEventObject(dialog);
                          dialog->GetEventHandler()->ProcessEvent(escape);
                        }),
            wxID_CANCEL);
}

TEST_F(ConfirmFileReplaceTest, NotShownModallyAnAnswerHidesIt) {
  dialog->Show();
  Click(wxID_NO);
  EXPECT_FALSE(dialog->IsShown());
}

TEST_F(ConfirmFileReplaceTest, EachQuestionShowsOnlyItsOwnTexts) {
  EXPECT_EQ(dialog->questionText->GetLabel(), "This folder already contains a file name");
  EXPECT_EQ(dialog->GetName(), "dialog");
  EXPECT_GE(dialog->GetSize().x, 480);
  const struct {
    const char* question;
    const char* existing;
    const char* incoming;
  } questions[] = {{"/docs/ already holds a.txt", "10 bytes", "20 bytes"},
                   {"/ already holds b.txt", "30 bytes", "40 bytes"}};
  for (const auto& q : questions) {
    dialog->questionText->SetLabel(q.question);
    dialog->existingSizeText->SetLabel(q.existing);
    dialog->newSizeText->SetLabel(q.incoming);
    int seen = 0;
    EXPECT_EQ(ShowAndThen(*dialog,
                          [&] {
                            EXPECT_EQ(dialog->questionText->GetLabel(), q.question);
                            EXPECT_EQ(dialog->existingSizeText->GetLabel(), q.existing);
                            EXPECT_EQ(dialog->newSizeText->GetLabel(), q.incoming);
                            ++seen;
                            Click(wxID_YES);
                          }),
              wxID_YES);
    EXPECT_EQ(seen, 1);
  }
}

TEST(ConfirmFileReplaceClassTest, IsCreatableByName) {
  wxObject* object = wxCreateDynamicObject("VLConfirmFileReplace");
  auto* dialog = dynamic_cast<VLConfirmFileReplace*>(object);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->questionText, nullptr);
  delete object;
}

}  // namespace
