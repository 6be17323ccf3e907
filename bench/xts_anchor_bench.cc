// SPDX-License-Identifier: GPL-3.0-or-later
// Each XTS cipher on the engine this program measured fastest, against the fastest library route
// outside it: libgcrypt's XTS-AES, Botan 2's XTS over Serpent, and the Kuznyechik of OpenSSL's
// GOST provider. The GOST provider has no XTS mode: its ECB over the same 512-byte units is the
// anchor, which XTS (ECB plus the whitening) can only fall short of.
#include <botan/cipher_mode.h>
#include <botan/version.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "volume/cipher_suite.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_engine_choice.h"
#include "volume/xts_transform.h"

namespace {

// Times each XTS cipher of this program against an outside library on the same buffer and prints
// the rates, their ratio and the ratio aimed at. main registers the ciphers, fills one data buffer
// and one key buffer, and lends both to the three comparison functions in turn. Each of these
// builds its keyed ciphers, wraps the rivals as closures and hands them to Rates, which returns
// one rate per closure in the order given, ours first. Buffers are transformed in place and not
// restored between passes, as only the time counts.
constexpr size_t kWorkingSet = 1 << 20;  // bytes per pass (stays in cache)

struct Settings {
  int passes;
  int repeats;
};

// MB/s of each work over kWorkingSet bytes, `passes` passes per repeat, interleaved.
std::vector<double> Rates(const Settings& s, const std::vector<std::function<void()>>& works) {
  // Each closure holds references to its work and to the settings, so both must outlive the timing
  // call below; the callers' closure lists last until Rates returns.
  std::vector<std::function<void()>> repeated;
  for (const auto& work : works) {
    repeated.push_back([&work, &s] {
      for (int p = 0; p < s.passes; ++p) work();
    });
  }
  std::vector<double> rates;
  // With 40 passes one repeat covers 40 x 1,048,576 = 41,943,040 bytes; the product is formed in
  // 64 bits.
  for (double seconds : BestSecondsInterleaved(s.repeats, repeated))
    rates.push_back(Throughput(uint64_t{kWorkingSet} * s.passes, seconds));
  return rates;
}

// Ends the program with status 2 when the cipher cannot be made, so callers use the result without
// a null check. Only a bare pointer to the keys is passed on, so the vector must be long enough
// for the chain.
std::unique_ptr<XtsChainCipher> Keyed(const char* chain, const std::vector<uint8_t>& keys,
                                      XtsEngine engine) {
  std::string error;
  auto cipher = XtsChainCipher::Create(FindXtsChain(chain), keys.data(), engine, &error);
  if (!cipher) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  return cipher;
}

void EngineChoices() {
  for (int cipher = 0; cipher < kXtsCipherKinds; ++cipher) {
    for (int direction : {kEncrypt, kDecrypt}) {
      // The finding is the engine name inside the label; the figure 1 with the unit "chosen"
      // merely fills the value columns.
      PrintFigure("xts engines",
                  std::string(kXtsCiphers[cipher].name) +
                      (direction == kEncrypt ? " encrypt on " : " decrypt on ") +
                      XtsEngineName(MeasuredXtsEngine(cipher, direction)),
                  1, "chosen");
    }
  }
}

void AesFigures(const Settings& s, std::vector<uint8_t>& data, const std::vector<uint8_t>& keys) {
  auto ours = Keyed("AES", keys, XtsEngine::kPreferred);
  auto gcrypt = Keyed("AES", keys, XtsEngine::kLibgcrypt);
  for (int direction : {kEncrypt, kDecrypt}) {
    // The last argument, 7, is the number of the first unit; both sides must use the same one to
    // do the same work.
    const auto r = Rates(s, {[&] { ours->Transform(direction, data.data(), kWorkingSet, 7); },
                             [&] { gcrypt->Transform(direction, data.data(), kWorkingSet, 7); }});
    const std::string what = direction == kEncrypt ? "encrypt" : "decrypt";
    PrintFigure("xts anchors", "AES XTS " + what + ", ours", r[0], "MB/s");
    PrintFigure("xts anchors", "AES XTS " + what + ", libgcrypt", r[1], "MB/s");
    // A ratio of rates, so higher is better: 3,000 MB/s against 2,000 MB/s gives exactly the 1.5
    // aimed at.
    PrintTarget("xts anchors", "AES XTS " + what + " / libgcrypt", r[0] / r[1], true, 1.5);
  }
}

void SerpentFigures(const Settings& s, std::vector<uint8_t>& data,
                    const std::vector<uint8_t>& keys) {
  auto ours = Keyed("Serpent", keys, XtsEngine::kPreferred);
  for (int direction : {kEncrypt, kDecrypt}) {
    // A Botan mode object is bound to one direction when it is created, hence a new one in each
    // round of the loop.
    auto botan = Botan::Cipher_Mode::create_or_throw(
        "Serpent/XTS", direction == kEncrypt ? Botan::ENCRYPTION : Botan::DECRYPTION);
    // XTS over a 256-bit cipher takes two keys of 32 bytes, one for the data and one for the
    // tweak.
    botan->set_key(keys.data(), 64);
    const auto r = Rates(s, {[&] { ours->Transform(direction, data.data(), kWorkingSet, 7); },
                             [&] {
                               // Every unit has a tweak of its own, so the mode is restarted for
                               // each. The unit number fills the first 8 bytes of the tweak and
                               // the rest stays zero; with 512-byte units, offset 1,024 is unit 7
                               // + 2 = 9.
                               for (size_t at = 0; at < kWorkingSet; at += kXtsUnitBytes) {
                                 uint8_t tweak[16] = {};
                                 const uint64_t unit = 7 + at / kXtsUnitBytes;
                                 std::memcpy(tweak, &unit, sizeof(unit));
                                 botan->start(tweak, sizeof(tweak));
                                 botan->process(data.data() + at, kXtsUnitBytes);
                               }
                             }});
    const std::string what = direction == kEncrypt ? "encrypt" : "decrypt";
    PrintFigure("xts anchors", "Serpent XTS " + what + ", ours", r[0], "MB/s");
    PrintFigure("xts anchors", "Serpent XTS " + what + ", Botan " + Botan::short_version_string(),
                r[1], "MB/s");
    PrintTarget("xts anchors", "Serpent XTS " + what + " / Botan", r[0] / r[1], true, 0.95);
  }
}

void KuznyechikFigures(const Settings& s, std::vector<uint8_t>& data,
                       const std::vector<uint8_t>& keys) {
  auto ours = Keyed("Kuznyechik", keys, XtsEngine::kPreferred);
  // Without the provider the row is still printed, with the reason in place of a ratio, and the
  // rest of the run is unaffected.
  if (OSSL_PROVIDER_load(nullptr, "gostprov") == nullptr) {
    PrintTarget("xts anchors", "Kuznyechik XTS / GOST provider ECB", 0, true, 0.95,
                "OpenSSL's GOST provider is not installed (tools/deps.sh)");
    return;
  }
  // Loading a provider explicitly turns off OpenSSL's automatic loading of the default one, so it
  // has to be asked for by name.
  OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* ecb = EVP_CIPHER_fetch(nullptr, "kuznyechik-ecb", nullptr);
  if (ecb == nullptr) std::exit(2);
  for (int direction : {kEncrypt, kDecrypt}) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (EVP_CipherInit_ex(ctx, ecb, nullptr, keys.data(), nullptr, direction == kEncrypt) != 1)
      std::exit(2);
    // With padding on, a decrypting context holds back the last block until a final call, which
    // the loop below does not make.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    const auto r = Rates(s, {[&] { ours->Transform(direction, data.data(), kWorkingSet, 7); },
                             [&] {
                               int produced = 0;
                               // ECB carries no state from block to block, so one context serves
                               // all units and passes without being set up again.
                               for (size_t at = 0; at < kWorkingSet; at += kXtsUnitBytes)
                                 EVP_CipherUpdate(ctx, data.data() + at, &produced,
                                                  data.data() + at, kXtsUnitBytes);
                             }});
    EVP_CIPHER_CTX_free(ctx);
    const std::string what = direction == kEncrypt ? "encrypt" : "decrypt";
    PrintFigure("xts anchors", "Kuznyechik XTS " + what + ", ours", r[0], "MB/s");
    PrintFigure("xts anchors", "Kuznyechik ECB " + what + ", OpenSSL GOST provider", r[1], "MB/s");
    PrintTarget("xts anchors", "Kuznyechik XTS " + what + " / GOST provider ECB", r[0] / r[1], true,
                0.95);
  }
  EVP_CIPHER_free(ecb);
}

}  // namespace

int main(int argc, char** argv) {
  if (!RegisterXtsCiphers()) return 2;
  const bool smoke = SmokeRun(argc, argv);
  // A smoke run does one pass once, enough to exercise the code; a full run does 5 repeats of 40
  // passes.
  const Settings s{smoke ? 1 : 40, smoke ? 1 : 5};
  std::vector<uint8_t> data(kWorkingSet);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  std::vector<uint8_t> keys(2 * kXtsKeyBytes);
  // 29 is odd, so no value recurs within 256 bytes and the two halves of an XTS key differ. Fixed
  // contents keep runs comparable.
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<uint8_t>(i * 29 + 3);
  EngineChoices();
  AesFigures(s, data, keys);
  SerpentFigures(s, data, keys);
  KuznyechikFigures(s, data, keys);
  return 0;
}
