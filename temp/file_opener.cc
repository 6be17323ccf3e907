#include "temp/file_opener.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <string>

namespace {

wxString& OpenerProgram() {
  static wxString program = "xdg-open";
  return program;
}

}  // namespace

wxString FileOpenerProgram() { return OpenerProgram(); }

void SetFileOpenerProgram(const wxString& program) { OpenerProgram() = program; }

long StartFileOpener(const wxString& path) {
  wxFileName absolute(path);
  absolute.MakeAbsolute();
  const std::string program = OpenerProgram().utf8_string();
  const std::string file = absolute.GetFullPath().utf8_string();
  const char* argv[] = {program.c_str(), file.c_str(), nullptr};
  return wxExecute(argv, wxEXEC_ASYNC);
}
