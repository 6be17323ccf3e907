// SPDX-License-Identifier: GPL-3.0-or-later
// Test-side answers to modal dialogs. Dialogs shown inside VL_TEST_DIALOG are answered by its
// expectations in order; any other modal dialog fails the test and is answered with Cancel.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <utility>

// Nesting depth of active VL_TEST_DIALOG scopes, and whether a test runs a real modal loop.
extern int gExpectedDialogScopes;
extern bool gRealModalAllowed;

#include <wx/modalhook.h>

class GtestModalHook;
#define wxTEST_DIALOG_HOOK_CLASS GtestModalHook
#include <wx/testing.h>

class GtestModalHook : public wxTestingModalHook {
 public:
  GtestModalHook(const char* file, int line, const char* func)
      : wxTestingModalHook(file, line, func), file_(file), line_(line) {
    ++gExpectedDialogScopes;
  }
  ~GtestModalHook() override { --gExpectedDialogScopes; }

 protected:
  // A dialog that no expectation answers has been reported; it is cancelled rather than shown.
  int Enter(wxDialog* dialog) override {
    const int answer = wxTestingModalHook::Enter(dialog);
    return answer == wxID_NONE ? wxID_CANCEL : answer;
  }
  void ReportFailure(const wxString& message) override {
    ADD_FAILURE_AT(file_, line_) << message.utf8_string();
  }

 private:
  const char* file_;
  int line_;
};

#define VL_TEST_DIALOG wxTEST_DIALOG

// An expectation for a dialog of type T that runs `act` on it and returns its answer.
template <class T>
class ExpectDialog : public wxExpectModalBase<T, ExpectDialog<T>> {
 public:
  explicit ExpectDialog(std::function<int(T*)> act) : act_(std::move(act)) {}

 protected:
  int OnInvoked(T* dialog) const override { return act_(dialog); }

 private:
  std::function<int(T*)> act_;
};
