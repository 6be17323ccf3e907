// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/password_input.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "platform/host_file.h"
#include "platform/unique_fd.h"

namespace {

// Refuses what is surely not a password typed as bytes: text in UTF-16 or UTF-32, recognised by
// its byte-order mark or by a NUL byte (which would also end the password early).
bool CheckPasswordBytes(const uint8_t* bytes, size_t length, std::string& error) {
  const auto startsWith = [&](std::initializer_list<uint8_t> mark) {
    return length >= mark.size() && std::equal(mark.begin(), mark.end(), bytes);
  };
  if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF}) ||
      startsWith({0x00, 0x00, 0xFE, 0xFF})) {
    error =
        "the password starts with a UTF-16 or UTF-32 byte-order mark; save it as UTF-8 or plain "
        "bytes";
    return false;
  }
  if (std::find(bytes, bytes + length, 0) != bytes + length) {
    error =
        "the password contains a NUL byte (text in UTF-16 or UTF-32?); save it as UTF-8 or "
        "plain bytes";
    return false;
  }
  return true;
}

// Reads one line from `fd` byte by byte (nothing after the line end is consumed) into
// `password`, dropping "\n" and a "\r" before it.
bool ReadLine(int fd, SecureBuffer& password, std::string& error) {
  password.Reset(kMaxPasswordBytes + 1);
  size_t length = 0;
  for (;;) {
    char c;
    ssize_t n = ReadSome(fd, &c, 1);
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
  return CheckPasswordBytes(password.data(), length, error);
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
    const UniqueFd fd(OpenFileForReading(*file));
    if (!fd.valid()) {
      error = *file + ": " + SystemErrorText(errno);
      return false;
    }
    bool ok = ReadLine(fd.get(), password, error);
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

bool ConfirmEmptyPassword(int inputFd, bool allowed, std::string& error) {
  if (allowed) return true;
  if (!::isatty(inputFd)) {
    error =
        "the password is empty; give --allow-empty-password to make a container anyone can open";
    return false;
  }
  std::fputs("The password is empty: anyone can open the new container. Make it anyway? [y/N] ",
             stderr);
  std::fflush(stderr);
  std::string answer;
  for (;;) {
    char c;
    ssize_t n = ReadSome(inputFd, &c, 1, /*stopEndsRead=*/false);
    if (n <= 0 || c == '\n') break;
    answer += c;
  }
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes") return true;
  error = "not confirmed; no container was made";
  return false;
}
