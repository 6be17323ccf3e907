// SPDX-License-Identifier: GPL-3.0-or-later
// The one way library code reports a problem that has no caller to return a message to (a
// failure deep inside the crypto library, for instance). Library code never prints: standard
// output may be carrying a file's bytes.
#pragma once
#include <functional>
#include <string>

// Receives one message without a line end. The default writes "vaultlens: MESSAGE" and a line
// end to standard error; the window puts its error log in its place.
using DiagnosticReporter = std::function<void(const std::string& message)>;

// Replaces the reporter; an empty function restores the default.
void SetDiagnosticReporter(DiagnosticReporter reporter);

// Hands `message` to the current reporter.
void ReportDiagnostic(const std::string& message);
