// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/cli/cli_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/fat_images.h"

namespace {

// The argument vector of the program with `args`, as execv takes it; `words` keeps the text.
std::vector<char*> ArgumentVector(const std::vector<std::string>& args,
                                  std::vector<std::string>& words) {
  words = {VL_CLI_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& word : words) raw.push_back(word.data());
  raw.push_back(nullptr);
  return raw;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Moves `fd` to the descriptor `target` in a child about to exec; false when it failed.
bool Place(int fd, int target) { return fd >= 0 && ::dup2(fd, target) >= 0; }

}  // namespace

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Describe(const CliRun& run) {
  return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "stderr:\n" + run.err;
}

CliRun RunCli(const std::vector<std::string>& args, const std::string& input, uid_t uid) {
  const std::string outPath = ScratchPath("vl_cli_out_");
  const std::string errPath = ScratchPath("vl_cli_err_");
  std::vector<std::string> words;
  std::vector<char*> raw = ArgumentVector(args, words);
  const bool otherUser = uid != ::geteuid();
  CliRun run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (!Place(::open(input.c_str(), O_RDONLY), 0) ||
        !Place(::open(outPath.c_str(), flags, 0600), 1) ||
        !Place(::open(errPath.c_str(), flags, 0600), 2))
      ::_exit(126);
    if (otherUser && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    ::execv(VL_CLI_PATH, raw.data());
    ::_exit(127);
  }
  if (pid > 0) run.status = WaitForExit(pid);
  run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  return run;
}

CliRun RunOnTerminal(const std::vector<std::string>& args, const std::string& typed) {
  CliRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  const std::string slave = ::ptsname(master);
  if (::write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    ::close(master);
    return run;
  }
  const std::string outPath = ScratchPath("vl_cli_out_");
  std::vector<std::string> words;
  std::vector<char*> raw = ArgumentVector(args, words);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!Place(::open(slave.c_str(), O_RDWR | O_NOCTTY), 0) ||
        !Place(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1) ||
        !Place(::open(slave.c_str(), O_RDWR | O_NOCTTY), 2))
      ::_exit(126);
    ::execv(VL_CLI_PATH, raw.data());
    ::_exit(127);
  }
  if (pid > 0) run.status = WaitForExit(pid);
  // The program has ended: what it and the terminal's echo wrote waits in the master's queue.
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) run.err.append(buffer, n);
  ::close(master);
  run.out = Slurp(outPath);
  ::unlink(outPath.c_str());
  return run;
}

CliChild::CliChild(const std::vector<std::string>& args, bool terminal) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  out_ = out[0];
  err_ = err[0];
  std::string slave;
  if (terminal) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ::close(out[1]);
      ::close(err[1]);
      return;
    }
    slave = ::ptsname(master_);
  }
  std::vector<std::string> words;
  std::vector<char*> raw = ArgumentVector(args, words);
  pid_ = ::fork();
  if (pid_ == 0) {
    int in;
    if (terminal) {
      ::setsid();
      in = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal
    } else {
      in = ::open("/dev/null", O_RDONLY);
    }
    if (!Place(in, 0) || !Place(out[1], 1) || !Place(err[1], 2)) ::_exit(126);
    ::execv(VL_CLI_PATH, raw.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
}

CliChild::~CliChild() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {out_, err_, master_})
    if (fd >= 0) ::close(fd);
}

bool CliChild::ReadOut(size_t count) {
  size_t got = 0;
  char buffer[4096];
  while (got < count) {
    ssize_t n = ::read(out_, buffer, std::min(sizeof buffer, count - got));
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool CliChild::WaitForErr(const std::string& text) {
  char buffer[4096];
  while (errText_.find(text) == std::string::npos) {
    ssize_t n = ::read(err_, buffer, sizeof buffer);
    if (n <= 0) return false;
    errText_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void CliChild::Signal(int signal) { ::kill(pid_, signal); }

CliRun CliChild::Wait() {
  CliRun run;
  run.status = WaitForExit(pid_);
  reaped_ = true;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(err_, buffer, sizeof buffer)) > 0)
    errText_.append(buffer, static_cast<size_t>(n));
  run.err = errText_;
  return run;
}

void CliScratchTest::SetUp() {
  dir_ = ScratchPath("vl_cli_");
  ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
  Spit(dir_ + "/pw", "vaultlens\n");
  Spit(dir_ + "/pw-hidden", "inner secret\n");
}

void CliScratchTest::TearDown() { RunTool({"rm", "-rf", dir_}); }

std::vector<std::string> CliScratchTest::With(const std::string& command,
                                              std::vector<std::string> rest,
                                              const std::string& passwordFile) const {
  std::vector<std::string> args = {command, "--password-file", dir_ + "/" + passwordFile};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}
