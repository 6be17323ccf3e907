// SPDX-License-Identifier: GPL-3.0-or-later
// Running the built vaultlens-cli from the CLI test programs: as a finished run with its output
// caught in files, on a pseudo-terminal with typed-ahead input, or as a child the test talks to
// through pipes while it runs; and a scratch folder with the password files the tests share.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

struct CliRun {
  int status = -1;  // exit status, -1 when it did not exit normally or could not start
  std::string out;
  std::string err;  // on a terminal: everything the terminal showed
};

// A host file's bytes ("" when it cannot be read), and writing them (created or truncated).
std::string Slurp(const std::string& path);
void Spit(const std::string& path, const std::string& bytes);

// The run as a failure message shows it.
std::string Describe(const CliRun& run);

// Runs vaultlens-cli with `args` to its end, standard input from the file `input`, standard
// output and error into files; as the user `uid` (group the same number) when it is not the
// caller's own, which needs a caller running as root.
CliRun RunCli(const std::vector<std::string>& args, const std::string& input = "/dev/null",
              uid_t uid = ::geteuid());

// Runs vaultlens-cli on a new pseudo-terminal (its standard input and error) whose input queue
// holds `typed` before the program starts.
CliRun RunOnTerminal(const std::vector<std::string>& args, const std::string& typed);

// A running vaultlens-cli. Standard output and standard error are pipes the test reads; with
// `terminal` the child runs in a session of its own whose controlling terminal is a new
// pseudo-terminal (its /dev/tty), which is also its standard input. Killed and reaped when it
// is destroyed unfinished.
class CliChild {
 public:
  CliChild(const std::vector<std::string>& args, bool terminal);
  ~CliChild();
  CliChild(const CliChild&) = delete;
  CliChild& operator=(const CliChild&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads standard output until `count` bytes arrived; false at its end.
  bool ReadOut(size_t count);
  // Reads standard error until it contains `text`; false at its end.
  bool WaitForErr(const std::string& text);
  void Signal(int signal);
  // Waits for the end and drains standard error (standard output is left undrained: the child
  // must not need it). `out` stays empty.
  CliRun Wait();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int out_ = -1, err_ = -1, master_ = -1;
  std::string errText_;
};

// A scratch folder (mode 0700) holding the password files "pw" (vaultlens) and "pw-hidden"
// (inner secret), removed at the end.
class CliScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // `command` with --password-file naming `passwordFile` in the scratch folder, then `rest`.
  std::vector<std::string> With(const std::string& command, std::vector<std::string> rest,
                                const std::string& passwordFile = "pw") const;

  std::string dir_;
};
