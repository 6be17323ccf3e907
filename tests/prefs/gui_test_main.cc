// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for window code: starts a GUI application before the tests and turns toolkit
// assertions (including unmet dialog expectations) into test failures.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/prefs/dialog_guard.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "toolkit assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " "
      << msg.utf8_string();
}

// Answers every modal dialog that no test expects with Cancel, so a forgotten expectation fails
// the test instead of waiting for a person.
class UnexpectedDialogGuard : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    if (gExpectedDialogScopes > 0 || gRealModalAllowed) return wxID_NONE;
    ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().utf8_string() << "\"";
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

}  // namespace

int gExpectedDialogScopes = 0;
bool gRealModalAllowed = false;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Test discovery runs at build time, possibly without a display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  // The default temporary folder lives under $XDG_RUNTIME_DIR, and closing a container cleans
  // it: point it at a private scratch folder so a test run never touches a real user's copies.
  char runtimeDir[] = "/tmp/vl_gui_runtime_XXXXXX";
  if (mkdtemp(runtimeDir) != nullptr) setenv("XDG_RUNTIME_DIR", runtimeDir, 1);

  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    fprintf(stderr, "cannot start the GUI application (no display?)\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  wxSetAssertHandler(FailOnAssert);
  wxLog::SetLogLevel(wxLOG_Message);  // toolkit debug chatter is noise in test output
  UnexpectedDialogGuard guard;
  guard.Register();
  const int result = RUN_ALL_TESTS();
  guard.Unregister();
  wxTheApp->OnExit();
  wxEntryCleanup();
  std::error_code ignored;
  std::filesystem::remove_all(runtimeDir, ignored);
  return result;
}
