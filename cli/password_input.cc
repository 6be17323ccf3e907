#include "cli/password_input.h"

#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/host_file.h"

namespace {

// Reads one line from `fd` byte by byte (nothing after the line end is consumed) into
// `password`, dropping "\n" and a "\r" before it.
bool ReadLine(int fd, SecureBuffer& password, std::string& error) {
  password.Reset(kMaxPasswordBytes + 1);
  size_t length = 0;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = SystemErrorText(errno);
      return false;
    }
    if (n == 0 || c == '\n') break;
    if (length == kMaxPasswordBytes) {
      error = "the password is longer than 4096 bytes";
      return false;
    }
    password[length++] = static_cast<uint8_t>(c);
  }
  if (length > 0 && password[length - 1] == '\r') password[--length] = 0;
  password[length] = 0;
  return true;
}

// Echo off on the terminal while the object lives.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    struct termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  struct termios saved_ {};
  bool active_ = false;
};

}  // namespace

bool ReadPassword(const std::optional<std::string>& file, const char* prompt,
                  SecureBuffer& password, std::string& error) {
  if (file) {
    int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = *file + ": " + SystemErrorText(errno);
      return false;
    }
    bool ok = ReadLine(fd, password, error);
    ::close(fd);
    if (!ok) error = *file + ": " + error;
    return ok;
  }
  if (::isatty(STDIN_FILENO)) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    EchoOff quiet(STDIN_FILENO);
    return ReadLine(STDIN_FILENO, password, error);
  }
  return ReadLine(STDIN_FILENO, password, error);
}
