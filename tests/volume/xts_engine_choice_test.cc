// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/xts_engine_choice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "volume/xts_cipher_suite.h"

namespace {

class XtsEngineChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(RegisterXtsCiphers()); }
};

// The choice follows the timer per direction, passes over engines that cannot carry the cipher
// or could not be timed, and asks the timer only about engines that run.
TEST_F(XtsEngineChoiceTest, PicksTheFastestRunningEnginePerDirection) {
  const struct {
    const char* name;
    int cipher;
    std::map<std::pair<XtsEngine, int>, double> seconds;  // absent: 1.0
    XtsEngine encrypt, decrypt;
  } cases[] = {
      {"AES, VAES fastest both ways",
       kXtsAes,
       {{{XtsEngine::kAesVaes512, kEncrypt}, 0.1}, {{XtsEngine::kAesVaes512, kDecrypt}, 0.1}},
       XtsEngine::kAesVaes512,
       XtsEngine::kAesVaes512},
      {"Serpent, a different engine per direction",
       kXtsSerpent,
       {{{XtsEngine::kLibgcrypt, kEncrypt}, 0.2}, {{XtsEngine::kOwnCipher, kDecrypt}, 0.3}},
       XtsEngine::kLibgcrypt,
       XtsEngine::kOwnCipher},
      {"Serpent, an engine that failed its timing is passed over",
       kXtsSerpent,
       {{{XtsEngine::kOwnCipher, kEncrypt}, -1},
        {{XtsEngine::kGeneric, kEncrypt}, 0.5},
        {{XtsEngine::kLibgcrypt, kDecrypt}, -1},
        {{XtsEngine::kGeneric, kDecrypt}, 2.0}},
       XtsEngine::kGeneric,
       XtsEngine::kOwnCipher},
      {"Twofish, VAES figures are never asked for",
       kXtsTwofish,
       {{{XtsEngine::kAesVaes512, kEncrypt}, 0.0}, {{XtsEngine::kGeneric, kDecrypt}, 0.5}},
       XtsEngine::kLibgcrypt,
       XtsEngine::kGeneric},
      {"Kuznyechik, ties go to the engine listed first",
       kXtsKuznyechik,
       {},
       XtsEngine::kGeneric,
       XtsEngine::kGeneric},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<XtsEngine> asked;
    const XtsEngineChoice choice = ChooseXtsEngines(c.cipher, [&](XtsEngine engine, int direction) {
      asked.push_back(engine);
      const auto found = c.seconds.find({engine, direction});
      return found == c.seconds.end() ? 1.0 : found->second;
    });
    EXPECT_EQ(choice.engine[kEncrypt], c.encrypt) << XtsEngineName(choice.engine[kEncrypt]);
    EXPECT_EQ(choice.engine[kDecrypt], c.decrypt) << XtsEngineName(choice.engine[kDecrypt]);
    for (XtsEngine engine : asked) EXPECT_TRUE(XtsEngineRuns(c.cipher, engine));
  }
}

// The real clock times every engine that runs, and a chain keyed with kPreferred runs each
// cipher on the measured engine of each direction.
TEST_F(XtsEngineChoiceTest, PreferredChainsRunOnTheMeasuredEngines) {
  for (int cipher = 0; cipher < kXtsCipherKinds; ++cipher) {
    SCOPED_TRACE(kXtsCiphers[cipher].name);
    for (XtsEngine engine : kXtsEngines) {
      if (!XtsEngineRuns(cipher, engine)) continue;
      for (int direction : {kEncrypt, kDecrypt}) {
        EXPECT_GT(TimeXtsEngine(cipher, engine, direction), 0.0) << XtsEngineName(engine);
      }
    }
  }
  const int chain = FindXtsChain("Kuznyechik-Serpent-Camellia");
  std::vector<uint8_t> keys(XtsChainKeyBytes(chain), 0x5c);
  std::string error;
  auto keyed = XtsChainCipher::Create(chain, keys.data(), XtsEngine::kPreferred, &error);
  ASSERT_NE(keyed, nullptr) << error;
  for (int position = 0; position < kXtsChains[chain].cipherCount; ++position) {
    for (int direction : {kEncrypt, kDecrypt}) {
      const XtsEngine measured = MeasuredXtsEngine(kXtsChains[chain].cipher[position], direction);
      EXPECT_NE(measured, XtsEngine::kPreferred);
      EXPECT_EQ(keyed->engine(position, direction), measured);
    }
  }
}

// Threads that ask for the first time at once all get the one measurement's answer. The
// threads wait at a start line until all are running, so they meet inside the first call;
// run under ThreadSanitizer by tools/test.sh.
TEST_F(XtsEngineChoiceTest, ConcurrentFirstCallersShareOneMeasurement) {
  constexpr int kThreads = 6;
  std::atomic<int> ready{0};
  std::vector<XtsEngine> seen(kThreads * 2 * kXtsCipherKinds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int cipher = kXtsCipherKinds - 1; cipher >= 0; --cipher) {
        for (int direction : {kEncrypt, kDecrypt}) {
          seen[(t * kXtsCipherKinds + cipher) * 2 + direction] =
              MeasuredXtsEngine(cipher, direction);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) {
    for (int i = 0; i < 2 * kXtsCipherKinds; ++i) {
      EXPECT_EQ(seen[t * 2 * kXtsCipherKinds + i], seen[i]);
    }
  }
}

}  // namespace
