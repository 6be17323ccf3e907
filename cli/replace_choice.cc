// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/replace_choice.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "container/text_conversion.h"
#include "platform/stop_request.h"

namespace {

// Waits until `fd` has input; false when a stop was requested first. The stop signals stay
// blocked except inside ppoll, so a signal that arrives just before the wait still ends it.
bool WaitForInput(int fd) {
  sigset_t stops, old;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, &old);
  bool ready = false;
  while (!StopRequested()) {
    pollfd wanted{fd, POLLIN, 0};
    const int n = ::ppoll(&wanted, 1, nullptr, &old);
    if (n > 0) {
      ready = true;
      break;
    }
    if (n < 0 && errno != EINTR) break;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ready;
}

}  // namespace

bool ReplacePreset(const CommandLine& line, ReplaceMode* preset) {
  const std::string mode = line.replace.value_or(::isatty(STDIN_FILENO) ? "ask" : "none");
  if (mode == "ask") {
    *preset = ReplaceMode::Ask;
  } else if (mode == "all") {
    *preset = ReplaceMode::YesToAll;
  } else if (mode == "none") {
    *preset = ReplaceMode::NoToAll;
  } else {
    return false;
  }
  return true;
}

ReplaceAnswer AskOnTerminal(const ReplaceQuestion& q, ProgressLine& progress) {
  progress.Clear();
  FILE* tty = std::fopen("/dev/tty", "r");
  if (tty == nullptr) return ReplaceAnswer::No;
  std::setvbuf(tty, nullptr, _IONBF, 0);  // nothing read ahead hides behind the wait below
  ReplaceAnswer answer = ReplaceAnswer::Cancel;
  const std::string shown = EscapeControlCharacters(q.folder + q.name);
  for (;;) {
    std::fprintf(stderr,
                 "%s exists (%llu bytes); replace it with the new file (%llu bytes)?\n"
                 "  y yes, a yes to all, n no, s no to all (skip), c cancel: ",
                 shown.c_str(), static_cast<unsigned long long>(q.existingSize),
                 static_cast<unsigned long long>(q.newSize));
    char reply[64];
    if (!WaitForInput(::fileno(tty)) || std::fgets(reply, sizeof reply, tty) == nullptr) break;
    char c = reply[0];
    if (c == 'y' || c == 'Y')
      answer = ReplaceAnswer::Yes;
    else if (c == 'a' || c == 'A')
      answer = ReplaceAnswer::YesToAll;
    else if (c == 'n' || c == 'N')
      answer = ReplaceAnswer::No;
    else if (c == 's' || c == 'S')
      answer = ReplaceAnswer::NoToAll;
    else if (c == 'c' || c == 'C')
      answer = ReplaceAnswer::Cancel;
    else
      continue;
    break;
  }
  std::fclose(tty);
  return answer;
}
