// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

void ToStandardError(const std::string& message) {
  std::fprintf(stderr, "vaultlens: %s\n", message.c_str());
}

struct Current {
  std::mutex mutex;
  DiagnosticReporter reporter = ToStandardError;
};

Current& TheReporter() {
  static Current* current = new Current;  // reports may come during static destruction
  return *current;
}

}  // namespace

void SetDiagnosticReporter(DiagnosticReporter reporter) {
  Current& current = TheReporter();
  std::lock_guard<std::mutex> hold(current.mutex);
  current.reporter = reporter ? std::move(reporter) : DiagnosticReporter(ToStandardError);
}

void ReportDiagnostic(const std::string& message) {
  Current& current = TheReporter();
  DiagnosticReporter reporter;
  {
    std::lock_guard<std::mutex> hold(current.mutex);
    reporter = current.reporter;
  }
  reporter(message);
}
