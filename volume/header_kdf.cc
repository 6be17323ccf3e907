// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/header_kdf.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>

#include "platform/secure_buffer.h"
#include "volume/gcrypt_setup.h"

const HeaderKdfInfo kHeaderKdfs[kHeaderKdfCount] = {
    {HeaderKdf::kSha512, "sha512", GCRY_MD_SHA512, 1000},
    {HeaderKdf::kSha256, "sha256", GCRY_MD_SHA256, 0},
    {HeaderKdf::kWhirlpool, "whirlpool", GCRY_MD_WHIRLPOOL, 1000},
    {HeaderKdf::kRipemd160, "ripemd160", GCRY_MD_RMD160, 2000},
    {HeaderKdf::kStreebog, "streebog", GCRY_MD_STRIBOG512, 0},
    {HeaderKdf::kBlake2s, "blake2s", GCRY_MD_BLAKE2S_256, 0},
    {HeaderKdf::kArgon2id, "argon2id", 0, 0},
};

const HeaderKdfInfo& HeaderKdfDetails(HeaderKdf kdf) { return kHeaderKdfs[static_cast<int>(kdf)]; }

const HeaderKdfInfo* FindHeaderKdf(const char* name) {
  for (const HeaderKdfInfo& info : kHeaderKdfs) {
    if (std::strcmp(info.name, name) == 0) return &info;
  }
  return nullptr;
}

uint32_t VeraCryptIterations(HeaderKdf kdf, int pim) {
  if (kdf == HeaderKdf::kArgon2id || pim < 0) return 0;
  if (pim == 0) return kdf == HeaderKdf::kRipemd160 ? 655331 : 500000;
  return 15000u + 1000u * static_cast<uint32_t>(pim);
}

Argon2Cost VeraCryptArgon2Cost(int pim) {
  if (pim <= 0) pim = kArgon2DefaultPim;
  const uint64_t mebibytes = std::min<uint64_t>(64 + 32 * (static_cast<uint64_t>(pim) - 1), 1024);
  const uint32_t passes = pim <= 31 ? 3 + (pim - 1) / 3 : 13 + (pim - 31);
  return {static_cast<uint32_t>(mebibytes * 1024), passes, 1};
}

bool DerivePbkdf2(HeaderKdf kdf, const uint8_t* password, size_t passwordLength,
                  const uint8_t* salt, size_t saltLength, uint32_t iterations, uint8_t* out,
                  size_t outLength) {
  const int hash = HeaderKdfDetails(kdf).gcryptHash;
  if (hash == 0 || iterations == 0 || out == nullptr || outLength == 0) return false;
  if (!EnsureGcrypt()) return false;
  // libgcrypt refuses an empty passphrase. HMAC pads its key with zero bytes, so an empty key
  // and a single zero byte key are the same key.
  static const uint8_t kZero = 0;
  if (passwordLength == 0) {
    password = &kZero;
    passwordLength = 1;
  }
  return gcry_kdf_derive(password, passwordLength, GCRY_KDF_PBKDF2, hash, salt, saltLength,
                         iterations, outLength, out) == 0;
}

size_t Pbkdf2BlockBytes(HeaderKdf kdf) {
  const int hash = HeaderKdfDetails(kdf).gcryptHash;
  return hash == 0 ? 0 : gcry_md_get_algo_dlen(hash);
}

bool DerivePbkdf2Block(HeaderKdf kdf, const uint8_t* password, size_t passwordLength,
                       const uint8_t* salt, size_t saltLength, uint32_t iterations,
                       uint32_t block, uint8_t* out, const std::atomic<bool>* cancel) {
  const int hash = HeaderKdfDetails(kdf).gcryptHash;
  if (hash == 0 || iterations == 0 || block == 0 || out == nullptr) return false;
  if (!EnsureGcrypt()) return false;
  static const uint8_t kZero = 0;  // an empty HMAC key is the same key as one zero byte
  if (passwordLength == 0) {
    password = &kZero;
    passwordLength = 1;
  }
  gcry_md_hd_t hmac = nullptr;
  if (gcry_md_open(&hmac, hash, GCRY_MD_FLAG_HMAC) != 0) return false;
  bool ok = gcry_md_setkey(hmac, password, passwordLength) == 0;
  const size_t digest = gcry_md_get_algo_dlen(hash);
  SecureBuffer u(digest), t(digest);
  // U1 = HMAC(salt || block big-endian), Uj = HMAC(Uj-1), T = U1 ^ ... ^ Uc.
  const uint8_t index[4] = {static_cast<uint8_t>(block >> 24), static_cast<uint8_t>(block >> 16),
                            static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
  if (ok) {
    gcry_md_reset(hmac);
    gcry_md_write(hmac, salt, saltLength);
    gcry_md_write(hmac, index, sizeof index);
    std::memcpy(u.data(), gcry_md_read(hmac, hash), digest);
    std::memcpy(t.data(), u.data(), digest);
  }
  for (uint32_t j = 1; ok && j < iterations; ++j) {
    if (cancel != nullptr && (j & 1023) == 0 && cancel->load(std::memory_order_relaxed)) {
      ok = false;
      break;
    }
    gcry_md_reset(hmac);
    gcry_md_write(hmac, u.data(), digest);
    std::memcpy(u.data(), gcry_md_read(hmac, hash), digest);
    for (size_t k = 0; k < digest; ++k) t[k] ^= u[k];
  }
  if (ok) std::memcpy(out, t.data(), digest);
  gcry_md_close(hmac);
  return ok;
}

bool DerivePbkdf2Cancellable(HeaderKdf kdf, const uint8_t* password, size_t passwordLength,
                             const uint8_t* salt, size_t saltLength, uint32_t iterations,
                             uint8_t* out, size_t outLength, const std::atomic<bool>* cancel) {
  const size_t digest = Pbkdf2BlockBytes(kdf);
  if (digest == 0 || outLength == 0 || out == nullptr) return false;
  SecureBuffer block(digest);
  for (uint32_t i = 1; (i - 1) * digest < outLength; ++i) {
    if (!DerivePbkdf2Block(kdf, password, passwordLength, salt, saltLength, iterations, i,
                           block.data(), cancel))
      return false;
    const size_t at = (i - 1) * digest;
    std::memcpy(out + at, block.data(), std::min(digest, outLength - at));
  }
  return true;
}

namespace {

// Runs libgcrypt's Argon2 jobs (one per lane and slice) on the calling thread, refusing the
// next once the cancel flag is up: the library then gives up the computation.
struct Argon2Jobs {
  const std::atomic<bool>* cancel;
  const std::function<void(uint32_t)>* sliceDone;
  uint32_t lanes;
  uint32_t jobs = 0;
};

int RunArgon2Job(void* context, gcry_kdf_job_fn_t job, void* priv) {
  auto* jobs = static_cast<Argon2Jobs*>(context);
  if (jobs->cancel != nullptr && jobs->cancel->load(std::memory_order_relaxed)) return -1;
  job(priv);
  ++jobs->jobs;
  return 0;
}

int FinishArgon2Slice(void* context) {
  auto* jobs = static_cast<Argon2Jobs*>(context);
  if (*jobs->sliceDone) (*jobs->sliceDone)(jobs->jobs / jobs->lanes);
  return 0;
}

}  // namespace

bool DeriveArgon2id(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                    size_t saltLength, const Argon2Cost& cost, const uint8_t* secret,
                    size_t secretLength, const uint8_t* associated, size_t associatedLength,
                    uint8_t* out, size_t outLength, const std::atomic<bool>* cancel,
                    const std::function<void(uint32_t slicesDone)>& sliceDone) {
  if (out == nullptr || outLength == 0 || cost.lanes == 0 || !EnsureGcrypt()) return false;
  const unsigned long parameters[4] = {outLength, cost.passes, cost.memoryKiB, cost.lanes};
  gcry_kdf_hd_t handle = nullptr;
  gcry_error_t err = gcry_kdf_open(&handle, GCRY_KDF_ARGON2, GCRY_KDF_ARGON2ID, parameters, 4,
                                   password, passwordLength, salt, saltLength, secret, secretLength,
                                   associated, associatedLength);
  Argon2Jobs jobs{cancel, &sliceDone, cost.lanes};
  const gcry_kdf_thread_ops_t ops{&jobs, RunArgon2Job, FinishArgon2Slice};
  if (err == 0) err = gcry_kdf_compute(handle, &ops);
  if (err == 0) err = gcry_kdf_final(handle, outLength, out);
  if (handle != nullptr) gcry_kdf_close(handle);
  return err == 0;
}

double Argon2Seconds(const Argon2Cost& cost) {
  return 1.5 * (static_cast<double>(cost.memoryKiB) / 1048576.0) * cost.passes;
}
