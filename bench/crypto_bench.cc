// SPDX-License-Identifier: GPL-3.0-or-later
// Cipher chains, the LRW transform and the container sector device (table item 1), and the
// wrong-password open against its six key derivations (item 3).
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <tomcrypt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/bench_common.h"
#include "container/container.h"
#include "volume/aes_lrw.h"
#include "volume/cipher_suite.h"
#include "volume/container_builder.h"
#include "volume/container_device.h"
#include "volume/crypto_context.h"
#include "volume/header_kdf.h"
#include "volume/lrw_transform.h"
#include "volume/pbkdf2.h"
#include "volume/serpent.h"
#include "volume/volume_format.h"
#include "volume/volume_header.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_transform.h"

namespace {

constexpr size_t kWorkingSet = 1 << 20;                         // bytes per pass (stays in cache)
constexpr size_t kCall = ContainerDevice::kChunkSectors * 512;  // bytes per call, as the device
constexpr uint32_t kTransferSectors = 2048;                     // 1 MiB per device call

struct Settings {
  bool smoke;
  int onlyChain;   // -1: every chain
  double seconds;  // aimed duration of one measurement
  int repeats;
};

// Passes of `pass` (one pass = kWorkingSet bytes) for about `seconds`, best of `repeats`; MB/s.
double Measure(const Settings& s, const std::function<void()>& pass) {
  const double one = BestSeconds(1, pass);
  const int passes = std::max(1, static_cast<int>(s.seconds / std::max(one, 1e-6)));
  const double best = BestSeconds(s.repeats, [&] {
    for (int i = 0; i < passes; ++i) pass();
  });
  return Throughput(uint64_t{kWorkingSet} * passes, best);
}

// The chain's ciphers over the buffer, each in one library call per device chunk.
void ChainEcb(CryptoContext* context, int direction, uint8_t* data) {
  for (size_t at = 0; at < kWorkingSet; at += kCall) {
    if (direction == kEncrypt) {
      for (int c = 0; c < context->cipherCount; ++c)
        CipherBlocksInPlace(direction, data + at, kCall, &context->cipherState[c]);
    } else {
      for (int c = context->cipherCount - 1; c >= 0; --c)
        CipherBlocksInPlace(direction, data + at, kCall, &context->cipherState[c]);
    }
  }
}

// The CPU features the routes depend on, as this run saw them.
void CpuFigures() {
  const struct {
    const char* name;
    bool present;
  } flags[] = {{"aes", __builtin_cpu_supports("aes") != 0},
               {"pclmul", __builtin_cpu_supports("pclmul") != 0},
               {"sse4.1", __builtin_cpu_supports("sse4.1") != 0},
               {"avx2", __builtin_cpu_supports("avx2") != 0},
               {"vaes", __builtin_cpu_supports("vaes") != 0},
               {"avx512f", __builtin_cpu_supports("avx512f") != 0}};
  for (const auto& f : flags) PrintFigure("cpu", std::string("flag ") + f.name, f.present, "seen");
  PrintFigure("cpu", "fast cipher routes chosen", FastCipherRoutes(), "yes");
}

// One route of a cipher: ECB over the working set in calls of kCall bytes.
struct Route {
  std::string name;
  std::function<void(uint8_t*)> encrypt;  // in place over kWorkingSet bytes
  std::function<void()> release;
  bool library;  // a library's code (the candidates); false for the registered route itself
};

Route DescriptorRoute(const std::string& name, const ltc_cipher_descriptor* d, const uint8_t* key,
                      int keyLength, bool library) {
  auto skey = std::make_shared<symmetric_key>();
  if (d->setup(key, keyLength, 0, skey.get()) != CRYPT_OK) std::exit(2);
  const size_t block = static_cast<size_t>(d->block_length);
  return Route{name,
               [d, skey, block](uint8_t* data) {
                 for (size_t at = 0; at < kWorkingSet; at += kCall) {
                   if (d->accel_ecb_encrypt != nullptr) {
                     d->accel_ecb_encrypt(data + at, data + at, kCall / block, skey.get());
                   } else {
                     for (size_t b = 0; b < kCall; b += block)
                       d->ecb_encrypt(data + at + b, data + at + b, skey.get());
                   }
                 }
               },
               [d, skey] {
                 if (d->done != nullptr) d->done(skey.get());
               },
               library};
}

Route EvpRoute(const std::string& name, const EVP_CIPHER* cipher, const uint8_t* key) {
  EVP_CIPHER_CTX* ctx = cipher != nullptr ? EVP_CIPHER_CTX_new() : nullptr;
  if (ctx == nullptr || EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nullptr) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return Route{name, nullptr, nullptr, true};
  }
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  return Route{name,
               [ctx](uint8_t* data) {
                 int produced = 0;
                 for (size_t at = 0; at < kWorkingSet; at += kCall)
                   EVP_EncryptUpdate(ctx, data + at, &produced, data + at, kCall);
               },
               [ctx] { EVP_CIPHER_CTX_free(ctx); }, true};
}

// Every cipher through every route found on this machine; the registered route against the
// fastest other route (bit-exactness is the tests' business). libcrypto's Blowfish runs with its
// default 16-byte key here: the key length changes the key schedule, not the speed.
void RouteFigures(const Settings& s) {
  OSSL_PROVIDER_load(nullptr, "legacy");  // libcrypto's Blowfish and CAST5, where installed
  OSSL_PROVIDER_load(nullptr, "default");
  uint8_t key[56];
  for (size_t i = 0; i < sizeof(key); ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
  const struct {
    int index;
    const ltc_cipher_descriptor* reference;
    const char* referenceName;
    int keyLength;
    const EVP_CIPHER* evp;
  } ciphers[] = {
      {kAesIndex, &aes_desc, "LibTomCrypt", 32, EVP_aes_256_ecb()},
      {kBlowfishIndex, &blowfish_desc, "LibTomCrypt", 56, EVP_bf_ecb()},
      {kCast5Index, &cast5_desc, "LibTomCrypt", 16, EVP_cast5_ecb()},
      {kSerpentIndex, &serpent_desc, "ours (portable C++)", 32, nullptr},
      {kTwofishIndex, &twofish_desc, "LibTomCrypt", 32, nullptr},
      {kTripleDesIndex, &des3_desc, "LibTomCrypt", 24, EVP_des_ede3_ecb()},
  };
  std::vector<uint8_t> data(kWorkingSet);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  for (const auto& c : ciphers) {
    const ltc_cipher_descriptor* registered = &cipher_descriptor[c.index];
    const std::string group = std::string("route ") + registered->name;
    std::vector<Route> routes;
    routes.push_back(DescriptorRoute("registered route", registered, key, c.keyLength, false));
    routes.push_back(DescriptorRoute(c.referenceName, c.reference, key, c.keyLength, true));
    if (c.evp != nullptr) routes.push_back(EvpRoute("libcrypto", c.evp, key));
    routes.erase(
        std::remove_if(routes.begin(), routes.end(), [](const Route& r) { return !r.encrypt; }),
        routes.end());
    std::vector<std::function<void()>> works;
    const double one = BestSeconds(1, [&] { routes[0].encrypt(data.data()); });
    const int passes = std::max(1, static_cast<int>(s.seconds / std::max(one, 1e-6)));
    for (const Route& r : routes) {
      works.push_back([&r, &data, passes] {
        for (int p = 0; p < passes; ++p) r.encrypt(data.data());
      });
    }
    const std::vector<double> best = BestSecondsInterleaved(s.repeats * 2, works);
    double ours = 0, fastestLibrary = 0;
    for (size_t i = 0; i < routes.size(); ++i) {
      const double mbs = Throughput(uint64_t{kWorkingSet} * passes, best[i]);
      PrintFigure(group, routes[i].name + " ECB encrypt (512-byte calls)", mbs, "MB/s");
      if (routes[i].library) {
        fastestLibrary = std::max(fastestLibrary, mbs);
      } else {
        ours = mbs;
      }
      routes[i].release();
    }
    PrintTarget(group, "registered route / fastest other route", ours / fastestLibrary, true, 0.95);
  }
}

void CipherFigures(const Settings& s, const ScratchFolder& scratch) {
  std::vector<uint8_t> in(kWorkingSet), out(kWorkingSet);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 131 + 7);

  // The library's own AES beside the one registered at index 0, for reference.
  {
    symmetric_key key;
    uint8_t k[32] = {1, 2, 3};
    aes_desc.setup(k, 32, 0, &key);
    const double mbs = Measure(s, [&] {
      for (size_t i = 0; i < kWorkingSet; i += 16) aes_desc.ecb_encrypt(&in[i], &out[i], &key);
    });
    PrintFigure("ciphers", "LibTomCrypt AES-256 ECB (reference)", mbs, "MB/s");
  }

  const std::string path = scratch.File("device.tc");
  for (int chain = 0; chain < kChainCount; ++chain) {
    if (s.onlyChain >= 0 && chain != s.onlyChain) continue;
    const std::string name = "chain " + std::to_string(chain) + " " + kCipherChains[chain].name;
    auto holder = KeyedContext(chain, 1000 + chain);
    CryptoContext* context = holder->get();
    double ecb[2], lrw[2];
    // ECB and LRW in one direction, interleaved: {ECB, LRW} in MB/s.
    auto ecbAndLrw = [&](int direction) {
      std::memcpy(out.data(), in.data(), kWorkingSet);
      // Passes for about s.seconds, sized by one pass of each.
      auto ecbPass = [&] { ChainEcb(context, direction, out.data()); };
      auto lrwPass = [&] {
        for (size_t at = 0; at < kWorkingSet; at += kCall) {
          LrwTransform(context, direction, in.data() + at, out.data() + at, kCall, at / 16 + 1);
        }
      };
      const double one = BestSeconds(1, lrwPass);
      const int passes = std::max(1, static_cast<int>(s.seconds / std::max(one, 1e-6)));
      const auto best = BestSecondsInterleaved(s.repeats * 2, {[&] {
                                                                 for (int p = 0; p < passes; ++p)
                                                                   ecbPass();
                                                               },
                                                               [&] {
                                                                 for (int p = 0; p < passes; ++p)
                                                                   lrwPass();
                                                               }});
      return std::pair<double, double>{Throughput(uint64_t{kWorkingSet} * passes, best[0]),
                                       Throughput(uint64_t{kWorkingSet} * passes, best[1])};
    };
    for (int direction : {kEncrypt, kDecrypt}) {
      std::tie(ecb[direction], lrw[direction]) = ecbAndLrw(direction);
    }
    if (context->aesLrwReady == 1) {
      // Each fused AES-LRW engine this CPU runs, against ECB of the same run; the one in use
      // (the widest) stays chosen afterwards.
      const AesLrwEngine chosen = CurrentAesLrwEngine();
      PrintFigure(name, std::string("AES-LRW engine in use: ") + AesLrwEngineName(chosen), 1,
                  "yes");
      for (AesLrwEngine engine :
           {AesLrwEngine::kAesNi, AesLrwEngine::kVaes256, AesLrwEngine::kVaes512}) {
        if (!UseAesLrwEngine(engine)) continue;
        for (int direction : {kEncrypt, kDecrypt}) {
          const auto [ecbMbs, lrwMbs] = ecbAndLrw(direction);
          const std::string what = std::string(AesLrwEngineName(engine)) +
                                   (direction == kEncrypt ? " LRW encrypt" : " LRW decrypt");
          PrintFigure(name, what, lrwMbs, "MB/s");
          PrintFigure(name, what + " / ECB", lrwMbs / ecbMbs, "ratio");
        }
      }
      UseAesLrwEngine(chosen);
    }
    if (chain == 0 || chain == 1) {
      // The whitening alone, each block size once: the transform with the chain switched off.
      const int count = context->cipherCount;
      context->cipherCount = 0;
      const double whitening = Measure(s, [&] {
        for (size_t at = 0; at < kWorkingSet; at += kCall) {
          LrwTransform(context, kEncrypt, in.data() + at, out.data() + at, kCall, at / 16 + 1);
        }
      });
      context->cipherCount = count;
      PrintFigure(name, "LRW whitening alone (no cipher)", whitening, "MB/s");
    }
    PrintFigure(name, "ECB encrypt", ecb[kEncrypt], "MB/s");
    PrintFigure(name, "ECB decrypt", ecb[kDecrypt], "MB/s");
    PrintFigure(name, "LrwTransform encrypt", lrw[kEncrypt], "MB/s");
    PrintFigure(name, "LrwTransform decrypt", lrw[kDecrypt], "MB/s");
    PrintTarget(name, "LRW encrypt / ECB encrypt", lrw[kEncrypt] / ecb[kEncrypt], true, 0.95);
    PrintTarget(name, "LRW decrypt / ECB decrypt", lrw[kDecrypt] / ecb[kDecrypt], true, 0.95);

    // The sector device over a container file that sits in the page cache (or in memory),
    // sized for about half a second per sweep: 4 MiB to 256 MiB.
    const uint64_t wanted = static_cast<uint64_t>(std::min(lrw[kEncrypt], lrw[kDecrypt]) * 0.5e6);
    const uint64_t deviceBytes =
        s.smoke ? (4u << 20) : std::clamp<uint64_t>(wanted >> 20 << 20, 4u << 20, 256u << 20);
    holder->get()->dataOffset = 512;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(512 + deviceBytes + 1536)) != 0) {
      std::perror("device file");
      std::exit(2);
    }
    {
      ContainerDevice device(fd, holder->get());
      std::vector<uint8_t> buffer(kTransferSectors * 512, 0x5A);
      const uint32_t sectors = static_cast<uint32_t>(deviceBytes / 512);
      auto sweep = [&](bool write) {
        for (uint32_t sector = 0; sector < sectors; sector += kTransferSectors) {
          const int result = write ? WriteSectors(&device, sector, kTransferSectors, buffer.data())
                                   : ReadSectors(&device, sector, kTransferSectors, buffer.data());
          if (result != 0) {
            std::fprintf(stderr, "device transfer failed\n");
            std::exit(2);
          }
        }
      };
      sweep(true);  // bring every page of the file into memory first
      const double writeMbs = Throughput(deviceBytes, BestSeconds(s.repeats, [&] { sweep(true); }));
      const double readMbs = Throughput(deviceBytes, BestSeconds(s.repeats, [&] { sweep(false); }));
      PrintFigure(name, "ReadSectors (1 MiB calls, cached file)", readMbs, "MB/s");
      PrintFigure(name, "WriteSectors (1 MiB calls, cached file)", writeMbs, "MB/s");
      PrintFigure(name, "ReadSectors / LRW decrypt", readMbs / lrw[kDecrypt], "ratio");
      PrintFigure(name, "WriteSectors / LRW encrypt", writeMbs / lrw[kEncrypt], "ratio");
    }
    close(fd);
  }
  unlink(path.c_str());
}

void UnlockFigures(const Settings& s, const ScratchFolder& scratch) {
  const std::string path = scratch.File("unlock.tc");
  std::vector<uint8_t> image(64 * 512, 0);
  BuildOptions options;
  options.containerPath = path;
  options.outer.password = "the right password";
  options.outer.chainId = 7;
  options.outer.imageBytes = image;
  std::string error;
  if (!BuildContainer(options, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  std::vector<uint8_t> file(image.size() + 2048);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = pread(fd, file.data(), file.size(), 0);
  close(fd);
  if (got != static_cast<ssize_t>(file.size())) std::exit(2);
  std::vector<uint8_t> raw(1024);
  std::memcpy(raw.data(), file.data(), 512);
  std::memcpy(raw.data() + 512, file.data() + HiddenHeaderPosition(file.size()), 512);

  const char* wrong = "not the password";
  const size_t wrongLength = std::strlen(wrong);
  const int repeats = s.smoke ? 1 : 3;
  uint8_t derived[kDerivedKeySize];
  uint8_t decrypted[512];
  const auto best = BestSecondsInterleaved(
      s.smoke ? 1 : 5, {[&] {
                          for (int header = 0; header < 2; ++header)
                            for (int hash = 0; hash < kHashKinds; ++hash)
                              Pbkdf2Hmac(reinterpret_cast<const uint8_t*>(wrong), wrongLength,
                                         &raw[header * 512], kSaltSize, kHashIterations[hash], hash,
                                         derived, kDerivedKeySize);
                        },
                        [&] {
                          for (int header = 0; header < 2; ++header)
                            for (int hash = 0; hash < kHashKinds; ++hash) {
                              unsigned long length = kDerivedKeySize;
                              pkcs_5_alg2(reinterpret_cast<const unsigned char*>(wrong),
                                          wrongLength, &raw[header * 512], kSaltSize,
                                          kHashIterations[hash], hash, derived, &length);
                            }
                        },
                        [&] {
                          if (DecryptVolumeHeader(raw.data(), decrypted, wrong, wrongLength))
                            std::exit(3);
                        },
                        [&] {
                          // The LRW generation's trials alone: the later generations have a
                          // benchmark of their own (header_trials_bench).
                          Container container;
                          OpenOptions lrwOnly;
                          lrwOnly.format = VolumeFormat::kTrueCryptLrw;
                          if (OpenContainer(container, path, wrong, lrwOnly)) std::exit(3);
                        }});
  const double sixPrepared = best[0], sixLibrary = best[1], trials = best[2], open = best[3];
  const std::string group = "wrong password";
  // What one trial costs beyond its derivation: keying the chain (cipher setups and LRW tables),
  // one block, and the release.
  for (int chain = 0; chain < kChainCount; ++chain) {
    auto holder = std::make_unique<CryptoContextHolder>();
    const int rounds = s.smoke ? 10 : 200;
    const double keying = BestSeconds(repeats, [&] {
      for (int r = 0; r < rounds; ++r) {
        if (!KeyChain(holder->get(), chain, derived + kDerivedCipherKeysOffset, derived))
          std::exit(2);
        ClearCryptoContext(holder->get());
      }
    });
    PrintFigure(
        group,
        "keying and releasing chain " + std::to_string(chain) + " " + kCipherChains[chain].name,
        keying / rounds * 1e6, "us");
  }
  PrintFigure(group, "six derivations, prepared HMAC states", sixPrepared * 1e3, "ms");
  PrintFigure(group, "six derivations, LibTomCrypt pkcs_5_alg2 (reference)", sixLibrary * 1e3,
              "ms");
  PrintFigure(group, "DecryptVolumeHeader, all 66 trials", trials * 1e3, "ms");
  PrintFigure(group, "OpenContainer, LRW generation", open * 1e3, "ms");
  PrintTarget(group, "66 trials / six derivations", trials / sixPrepared, false, 1.1);
  PrintTarget(group, "OpenContainer, LRW generation / six derivations", open / sixPrepared, false,
              1.1);
  unlink(path.c_str());
}

// XTS chains on both engines (libcrypto's XTS-AES for reference), one header key derivation per
// PRF at the formats' iteration counts, and Argon2id at VeraCrypt's default cost.
void XtsFigures(const Settings& s) {
  if (!RegisterXtsCiphers()) std::exit(2);
  std::vector<uint8_t> data(kWorkingSet);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  std::vector<uint8_t> keys(2 * kXtsKeyBytes * kMaxXtsChainCiphers);
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<uint8_t>(i * 29 + 3);
  {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const double mbs = Measure(s, [&] {
      for (size_t at = 0; at < kWorkingSet; at += kXtsUnitBytes) {
        uint8_t iv[16] = {};
        std::memcpy(iv, &at, sizeof(at));
        int produced = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_xts(), nullptr, keys.data(), iv);
        EVP_EncryptUpdate(ctx, data.data() + at, &produced, data.data() + at, kXtsUnitBytes);
      }
    });
    EVP_CIPHER_CTX_free(ctx);
    PrintFigure("xts", "libcrypto XTS-AES-256 encrypt (reference)", mbs, "MB/s");
  }
  for (int chain = 0; chain < kXtsChainCount; ++chain) {
    for (XtsEngine engine : {XtsEngine::kPreferred, XtsEngine::kGeneric}) {
      std::string error;
      auto cipher = XtsChainCipher::Create(chain, keys.data(), engine, &error);
      if (!cipher) std::exit(2);
      const std::string name = std::string("XTS ") + kXtsChains[chain].name +
                               (engine == XtsEngine::kPreferred ? " (preferred)" : " (generic)");
      for (int direction : {kEncrypt, kDecrypt}) {
        const double mbs =
            Measure(s, [&] { cipher->Transform(direction, data.data(), kWorkingSet, 12345); });
        PrintFigure("xts", name + (direction == kEncrypt ? " encrypt" : " decrypt"), mbs, "MB/s");
      }
    }
  }

  // One derivation of a three-cipher chain's header keys (192 bytes) per PRF.
  const uint8_t salt[64] = {1, 2, 3};
  const char* password = "not the password";
  const size_t length = std::strlen(password);
  uint8_t out[192];
  auto seconds = [&](const std::function<void()>& work) { return BestSeconds(1, work); };
  for (const HeaderKdfInfo& info : kHeaderKdfs) {
    if (info.kdf == HeaderKdf::kArgon2id) continue;
    const uint32_t vera = s.smoke ? 1000 : VeraCryptIterations(info.kdf, 0);
    const double t = seconds([&] {
      DerivePbkdf2(info.kdf, reinterpret_cast<const uint8_t*>(password), length, salt, 64, vera,
                   out, sizeof(out));
    });
    PrintFigure("header keys",
                std::string("VeraCrypt PBKDF2-") + info.name + " " + std::to_string(vera) +
                    " iterations, libgcrypt",
                t, "s");
    if (info.trueCryptIterations > 0) {
      const double tc = seconds([&] {
        DerivePbkdf2(info.kdf, reinterpret_cast<const uint8_t*>(password), length, salt, 64,
                     info.trueCryptIterations, out, sizeof(out));
      });
      PrintFigure("header keys",
                  std::string("TrueCrypt PBKDF2-") + info.name + " " +
                      std::to_string(info.trueCryptIterations) + " iterations, libgcrypt",
                  tc, "s");
    }
  }
  // This program's LibTomCrypt PBKDF2 for the same PRFs, to pick the faster one.
  const struct {
    const char* name;
    const ltc_hash_descriptor* descriptor;
  } own[] = {{"sha512", &sha512_desc}, {"whirlpool", &whirlpool_desc}, {"ripemd160", &rmd160_desc}};
  for (const auto& prf : own) {
    const int index = register_hash(prf.descriptor);
    const uint32_t iterations =
        s.smoke ? 1000 : VeraCryptIterations(FindHeaderKdf(prf.name)->kdf, 0);
    const double t = seconds([&] {
      Pbkdf2Hmac(reinterpret_cast<const uint8_t*>(password), length, salt, 64, iterations, index,
                 out, sizeof(out));
    });
    PrintFigure("header keys",
                std::string("VeraCrypt PBKDF2-") + prf.name + " " + std::to_string(iterations) +
                    " iterations, LibTomCrypt",
                t, "s");
  }
  if (!s.smoke) {
    const Argon2Cost cost = VeraCryptArgon2Cost(0);
    const double t = seconds([&] {
      DeriveArgon2id(reinterpret_cast<const uint8_t*>(password), length, salt, 64, cost, nullptr, 0,
                     nullptr, 0, out, sizeof(out));
    });
    PrintFigure("header keys", "VeraCrypt Argon2id default (416 MiB, 6 passes)", t, "s");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (RegisterCrypto() != 0) return 2;
  Settings s{SmokeRun(argc, argv), -1, 0.0, 0};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--chain=", 8) == 0) s.onlyChain = std::atoi(argv[i] + 8);
  }
  s.seconds = s.smoke ? 0.01 : 0.2;
  s.repeats = s.smoke ? 1 : 3;
  ScratchFolder scratch;
  const bool unlockOnly = argc > 1 && std::strcmp(argv[argc - 1], "--unlock") == 0;
  const bool xtsOnly = argc > 1 && std::strcmp(argv[argc - 1], "--xts") == 0;
  if (xtsOnly) {
    XtsFigures(s);
    return 0;
  }
  CpuFigures();
  if (!unlockOnly && s.onlyChain < 0) RouteFigures(s);
  if (!unlockOnly) CipherFigures(s, scratch);
  if (!unlockOnly && s.onlyChain < 0) XtsFigures(s);
  if (s.onlyChain < 0) UnlockFigures(s, scratch);
  return 0;
}
