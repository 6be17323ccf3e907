// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A terminal that can return to the line's start and erase it: not one that calls itself dumb.
bool RedrawingTerminal() {
  if (::isatty(STDERR_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace

std::string BytesAndRate(uint64_t done, uint64_t total, double seconds) {
  const double mib = static_cast<double>(done) / 1048576.0;
  char text[96];
  std::snprintf(text, sizeof text, "%.1f of %.1f MiB, %.1f MiB/s", mib,
                static_cast<double>(total) / 1048576.0, seconds > 0 ? mib / seconds : 0.0);
  return text;
}

ProgressLine::ProgressLine() : enabled_(RedrawingTerminal()) {}

void ProgressLine::Show(int count, const std::string& text) {
  if (!enabled_) return;
  std::string line = "[" + std::to_string(count) + "/" + std::to_string(total_) + "] " + text;
  struct winsize size {};
  size_t width =
      ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
  // Cut by bytes, but never inside a UTF-8 sequence.
  if (line.size() > width) {
    size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}
