// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's result: success, or an errno value (ENOENT, EIO, ...) with the engine's words.
#pragma once
#include <string>
#include <utility>

namespace exfat {

class Result {
 public:
  Result() = default;  // success
  Result(int code, std::string words) : code_(code), words_(std::move(words)) {}
  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  const std::string& words() const { return words_; }

 private:
  int code_ = 0;
  std::string words_;
};

// Returns from the calling function when `expr` fails.
#define EXFAT_TRY(expr)                      \
  do {                                       \
    ::exfat::Result try_result = (expr);     \
    if (!try_result.ok()) return try_result; \
  } while (0)

}  // namespace exfat
