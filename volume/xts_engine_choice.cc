// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/xts_engine_choice.h"

#include <chrono>
#include <mutex>
#include <string>

#include "platform/secure_buffer.h"

namespace {

constexpr size_t kMeasuredBytes = 32 * 1024;
constexpr int kMeasuredRuns = 3;

}  // namespace

XtsEngineChoice ChooseXtsEngines(int cipher, const XtsEngineTimer& timer) {
  XtsEngineChoice choice{{XtsEngine::kGeneric, XtsEngine::kGeneric}};
  for (int direction : {kEncrypt, kDecrypt}) {
    double best = -1;
    for (XtsEngine engine : kXtsEngines) {
      if (!XtsEngineRuns(cipher, engine)) continue;
      const double seconds = timer(engine, direction);
      if (seconds < 0) continue;
      if (best < 0 || seconds < best) {
        best = seconds;
        choice.engine[direction] = engine;
      }
    }
  }
  return choice;
}

double TimeXtsEngine(int cipher, XtsEngine engine, int direction) {
  const int chain = FindXtsChain(kXtsCiphers[cipher].name);
  SecureBuffer keys(XtsChainKeyBytes(chain));
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<uint8_t>(i * 73 + 41);
  std::string error;
  auto keyed = XtsChainCipher::Create(chain, keys.data(), engine, &error);
  if (!keyed) return -1;
  SecureBuffer data(kMeasuredBytes);
  double best = -1;
  for (int run = 0; run <= kMeasuredRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (!keyed->Transform(direction, data.data(), data.size(), 1)) return -1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run > 0 && (best < 0 || seconds < best)) best = seconds;  // run 0 warms up
  }
  return best;
}

XtsEngine MeasuredXtsEngine(int cipher, int direction) {
  static std::once_flag measured[kXtsCipherKinds];
  static XtsEngineChoice choices[kXtsCipherKinds];
  std::call_once(measured[cipher], [cipher] {
    choices[cipher] = ChooseXtsEngines(
        cipher, [cipher](XtsEngine engine, int d) { return TimeXtsEngine(cipher, engine, d); });
  });
  return choices[cipher].engine[direction];
}
