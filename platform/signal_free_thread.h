// SPDX-License-Identifier: GPL-3.0-or-later
// Threads that do work beside a loop and take no part in signal handling.
#pragma once
#include <functional>
#include <thread>

// Starts `body` on a new thread that blocks every signal, so that signals sent to the process
// (SIGTERM, SIGINT, the stop requests they become) keep reaching the thread that waits for them.
// Throws std::system_error when no thread can be made, as std::thread does.
std::thread SignalFreeThread(std::function<void()> body);
