// SPDX-License-Identifier: GPL-3.0-or-later
// A one-line progress display on standard error, shown only when that is a terminal that can
// redraw a line (TERM is not "dumb").
#pragma once
#include <cstdint>
#include <string>

// "3.2 of 10.0 MiB, 4.1 MiB/s": bytes done of all, and the rate over `seconds`.
std::string BytesAndRate(uint64_t done, uint64_t total, double seconds);

class ProgressLine {
 public:
  ProgressLine();
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void SetTotal(int total) { total_ = total; }
  // Replaces the line with "[count/total] text", cut to the terminal's width.
  void Show(int count, const std::string& text);
  // Removes the line, so that a message can be printed on a line of its own.
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  int total_ = 0;
};
