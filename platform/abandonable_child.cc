#include "platform/abandonable_child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/secure_buffer.h"

namespace {

constexpr int kPollMilliseconds = 20;

// Writes all of `bytes`; false on any failure.
bool WriteAll(int fd, const uint8_t* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = write(fd, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ChildWorkResult RunAbandonable(const std::function<bool(uint8_t* out)>& work, uint8_t* out,
                               size_t bytes, const std::function<bool()>& stopped) {
  if (stopped()) return ChildWorkResult::kStopped;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return ChildWorkResult::kFailed;
  SecureBuffer received(bytes);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return ChildWorkResult::kFailed;
  }
  if (pid == 0) {
    close(fds[0]);
    // The child writes its result and ends; nothing of this program's own clean-up runs in it.
    const bool done = work(received.data()) && WriteAll(fds[1], received.data(), bytes);
    received.Wipe();
    _exit(done ? 0 : 1);
  }
  close(fds[1]);
  size_t got = 0;
  ChildWorkResult result = ChildWorkResult::kFailed;
  for (;;) {
    if (stopped()) {
      kill(pid, SIGKILL);
      result = ChildWorkResult::kStopped;
      break;
    }
    pollfd wait{fds[0], POLLIN, 0};
    const int ready = poll(&wait, 1, kPollMilliseconds);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], received.data() + got, bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child ended without all its bytes
    got += static_cast<size_t>(n);
    if (got == bytes) {
      result = ChildWorkResult::kDone;
      break;
    }
  }
  close(fds[0]);
  if (result == ChildWorkResult::kFailed) kill(pid, SIGKILL);
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (result == ChildWorkResult::kDone) {
    if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      result = ChildWorkResult::kFailed;
    else
      std::copy(received.data(), received.data() + bytes, out);
  }
  received.Wipe();
  return result;
}
