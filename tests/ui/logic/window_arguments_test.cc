// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's command line: what ParseWindowArguments makes of each form, and the built
// program answering --help, --version and mistakes without a display, in the environment's
// language.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/window_arguments.h"

namespace {

using Action = WindowArguments::Action;

struct ArgumentsCase {
  std::vector<const char*> args;  // after the program
  Action action;
  const char* container;
  const char* error;
};

TEST(WindowArgumentsTest, EveryForm) {
  const ArgumentsCase cases[] = {
      {{}, Action::Open, "", ""},
      {{"/tmp/a.tc"}, Action::Open, "/tmp/a.tc", ""},
      {{"--help"}, Action::Help, "", ""},
      {{"-h"}, Action::Help, "", ""},
      {{"/tmp/a.tc", "--help"}, Action::Help, "", ""},
      {{"--version"}, Action::Version, "", ""},
      // "--" ends the options: a container may be called "--help".
      {{"--", "--help"}, Action::Open, "--help", ""},
      {{"--", "-x.tc"}, Action::Open, "-x.tc", ""},
      {{"-"}, Action::Open, "-", ""},
      {{"--bogus"}, Action::Error, "", "unknown option --bogus"},
      {{"-x.tc"}, Action::Error, "", "unknown option -x.tc"},
      {{"a.tc", "b.tc"}, Action::Error, "", "only one container can be given"},
  };
  for (const ArgumentsCase& c : cases) {
    std::vector<wxString> args{"vaultlens"};
    for (const char* arg : c.args) args.push_back(arg);
    const WindowArguments parsed = ParseWindowArguments(args);
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(parsed.action, c.action) << shown;
    EXPECT_EQ(parsed.container, c.container) << shown;
    EXPECT_EQ(parsed.error, c.error) << shown;
  }
}

struct ProgramRun {
  int status = -1;
  std::string out;  // standard output and error together
};

// Runs the built window program with no display and `lang` as the only language variable.
ProgramRun RunWindowProgram(const std::string& lang, const std::string& args) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE -u LC_ALL "
                              "-u LC_MESSAGES LANG=" + lang + " '" VL_WINDOW_PATH "' " + args +
                              " 2>&1";
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct ProgramCase {
  const char* lang;
  const char* args;
  int status;
  const char* shown;  // a piece of the output
};

TEST(WindowProgramTest, AnswersWithoutADisplayInTheLanguageOfTheEnvironment) {
  const ProgramCase cases[] = {
      {"C.UTF-8", "--help", 0, "Usage: vaultlens [--] [CONTAINER]"},
      {"de_DE.UTF-8", "--help", 0, "Aufruf: vaultlens [--] [CONTAINER]"},
      {"C.UTF-8", "--version", 0, "(GPL-3.0-or-later)"},
      {"de_DE.UTF-8", "--version", 0, "Lizenz: GNU General Public License"},
      {"C.UTF-8", "--bogus", 2, "vaultlens: unknown option --bogus\nTry 'vaultlens --help'."},
      {"de_DE.UTF-8", "a.tc b.tc", 2, "es kann nur ein Container angegeben werden"},
  };
  for (const ProgramCase& c : cases) {
    const ProgramRun run = RunWindowProgram(c.lang, c.args);
    EXPECT_EQ(run.status, c.status) << c.lang << " " << c.args << "\n" << run.out;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.lang << " " << c.args << "\n"
                                                        << run.out;
  }
}

}  // namespace
