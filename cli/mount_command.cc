// SPDX-License-Identifier: GPL-3.0-or-later
// mount and unmount: the open container as a folder through FUSE, served by this process until
// the folder is unmounted.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/session.h"
#include "cli/stop_signals.h"
#include "mount/folder_mount.h"
#include "platform/child_process.h"
#include "platform/file_lock.h"
#include "platform/host_pipe.h"
#include "platform/unique_fd.h"

namespace {

constexpr char kSubtype[] = "vaultlens";

// Tells the waiting parent that the folder is mounted, and leaves the terminal: a session of its
// own, standard streams on /dev/null, the root as working folder.
void Detach(int readyPipe) {
  static_cast<void>(StartOwnSession());
  const char ok = 1;
  ssize_t written;
  do written = write(readyPipe, &ok, 1);
  while (written < 0 && errno == EINTR);
  close(readyPipe);
  ReleaseTerminalAndFolder();
}

// The parent of a background mount: exits 0 once the child says the folder is mounted, else
// with the child's failure status.
int WaitForMount(pid_t child, int readyPipe) {
  char byte;
  ssize_t n;
  do n = read(readyPipe, &byte, 1);
  while (n < 0 && errno == EINTR);
  close(readyPipe);
  if (n == 1) return kExitOk;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
  return kExitFailed;
}

// Serves the mount until it is unmounted or a signal ends the loop.
int Serve(const CommandLine& line, int readyPipe) {
  const std::string containerPath = line.operands[0];
  const std::string folder = ResolvedPath(line.operands[1]);
  std::unique_ptr<Container> container = OpenForCommand(line, containerPath, true);
  if (!container) return kExitFailed;
  std::string error;
  std::unique_ptr<FolderMount> mount =
      FolderMount::Mount(*container, folder, "vaultlens-cli", &error);
  if (!mount) {
    PrintPathError(folder, "Cannot mount here: " + error);
    return CloseForCommand(std::move(container), kExitFailed);
  }
  // libfuse takes over SIGINT, SIGTERM and SIGHUP (they end the loop) only from the defaults.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
  mount->EndLoopOnSignals();
  if (readyPipe >= 0) {
    Detach(readyPipe);
  } else {
    std::fprintf(stderr, "Mounted on %s until it is unmounted or this process is interrupted.\n",
                 folder.c_str());
  }

  const int status = mount->Run() ? kExitOk : kExitFailed;
  mount->ReleaseSignals();
  InstallStopSignals();
  mount.reset();  // unmounts
  return CloseForCommand(std::move(container), status);
}

// The source field of the vaultlens mount on `folder` in /proc/self/mountinfo (octal escapes
// decoded), or empty when none is mounted there.
std::string MountedContainer(const std::string& folder) {
  auto decode = [](const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 3 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string text;
  while (std::getline(mountinfo, text)) {
    std::istringstream fields(text);
    std::string id, parent, device, root, point, field;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> field && field != "-") {
    }
    std::string type, source;
    fields >> type >> source;
    if (decode(point) == folder && type == std::string("fuse.") + kSubtype) return decode(source);
  }
  return "";
}

// Runs fusermount3 -u on the folder; its exit status, or -1 when it could not run.
int RunFusermount(const std::string& folder) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    execlp("fusermount3", "fusermount3", "-u", "--", folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunMount(const CommandLine& line) {
  if (line.operands.size() != 2) return UsageError("mount takes a container and a folder");
  if (line.foreground) return Serve(line, -1);
  UniqueFd readyRead, readyWrite;
  if (!OpenHostPipe(&readyRead, &readyWrite)) {
    PrintError(std::string("Cannot start the mount process."));
    return kExitFailed;
  }
  // The child reads the password, opens the container and mounts; the parent returns once the
  // folder is mounted, so that a script can use it right away.
  pid_t child = fork();
  if (child < 0) {
    PrintError(std::string("Cannot start the mount process."));
    return kExitFailed;
  }
  if (child > 0) {
    readyWrite.reset();
    return WaitForMount(child, readyRead.release());
  }
  readyRead.reset();
  std::fflush(stdout);
  _exit(Serve(line, readyWrite.release()));
}

int RunUnmount(const CommandLine& line) {
  if (line.operands.size() != 1) return UsageError("unmount takes a folder");
  const std::string folder = ResolvedPath(line.operands[0]);
  const std::string containerPath = MountedContainer(folder);
  if (containerPath.empty()) {
    PrintPathError(folder, "not a folder mounted by vaultlens-cli");
    return kExitFailed;
  }
  int status = RunFusermount(folder);
  if (status != 0) {
    PrintPathError(folder, status < 0 ? "Cannot run fusermount3."
                                      : "fusermount3 could not unmount it.");
    return kExitFailed;
  }
  // Returns once the mount process has closed the container (and so released its lock).
  static_cast<void>(WaitUntilFileUnlocked(containerPath));
  return kExitOk;
}
