// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/xts_transform.h"

#include <gcrypt.h>
#include <tomcrypt.h>

#include <cstring>

#include "platform/secure_buffer.h"
#include "volume/aes_xts_vaes512.h"
#include "volume/gcrypt_setup.h"
#include "volume/serpent.h"
#include "volume/xts_engine_choice.h"

namespace {

// The tweak of data unit n: n as a 16-byte little-endian number.
void UnitTweak(uint64_t unit, uint8_t* tweak) {
  for (int i = 0; i < 8; ++i) tweak[i] = static_cast<uint8_t>(unit >> (8 * i));
  std::memset(tweak + 8, 0, 8);
}

// t = t * x in GF(2^128), t little-endian.
void TimesAlpha(uint8_t* t) {
  const uint8_t carry = t[15] >> 7;
  for (int i = 15; i > 0; --i) t[i] = static_cast<uint8_t>((t[i] << 1) | (t[i - 1] >> 7));
  t[0] = static_cast<uint8_t>(t[0] << 1);
  if (carry) t[0] ^= 0x87;
}

// XTS over a LibTomCrypt descriptor: per data unit the tweak values of all its blocks are laid
// out first, so the cipher runs once over the whole unit.
class GenericPass : public XtsPass {
 public:
  bool Start(const ltc_cipher_descriptor* cipher, const uint8_t* key1, const uint8_t* key2,
             std::string* error) {
    cipher_ = cipher;
    int err = cipher->setup(key1, kXtsKeyBytes, 0, &state_->data);
    if (err == CRYPT_OK) {
      dataKeyed_ = true;
      err = cipher->setup(key2, kXtsKeyBytes, 0, &state_->tweak);
      if (err == CRYPT_OK) tweakKeyed_ = true;
    }
    if (err != CRYPT_OK) *error = std::string("cipher setup error: ") + error_to_string(err);
    return err == CRYPT_OK;
  }

  ~GenericPass() override {
    if (dataKeyed_ && cipher_->done != nullptr) cipher_->done(&state_->data);
    if (tweakKeyed_ && cipher_->done != nullptr) cipher_->done(&state_->tweak);
  }

  bool Run(int direction, uint8_t* data, size_t length, uint64_t firstUnit,
           size_t unitBytes) override {
    if (unitBytes == 0 || unitBytes % 16 != 0 || length % unitBytes != 0) return false;
    if (whitening_.size() < unitBytes) whitening_.Reset(unitBytes);
    uint8_t* w = whitening_.data();
    bool ok = true;
    uint64_t unit = firstUnit;
    for (size_t at = 0; ok && at < length; at += unitBytes, ++unit) {
      uint8_t t[16];
      UnitTweak(unit, t);
      ok = cipher_->ecb_encrypt(t, t, &state_->tweak) == CRYPT_OK;
      for (size_t j = 0; j < unitBytes; j += 16) {
        std::memcpy(w + j, t, 16);
        TimesAlpha(t);
      }
      WipeMemory(t, sizeof(t));
      uint8_t* p = data + at;
      for (size_t j = 0; j < unitBytes; ++j) p[j] ^= w[j];
      ok = ok && Blocks(direction, p, unitBytes);
      for (size_t j = 0; j < unitBytes; ++j) p[j] ^= w[j];
    }
    whitening_.Wipe();
    return ok;
  }

 private:
  // ECB over `length` bytes in place: one call where the descriptor takes many blocks.
  bool Blocks(int direction, uint8_t* p, size_t length) {
    const unsigned long blocks = length / 16;
    const auto many =
        direction == kEncrypt ? cipher_->accel_ecb_encrypt : cipher_->accel_ecb_decrypt;
    if (many != nullptr) return many(p, p, blocks, &state_->data) == CRYPT_OK;
    const auto one = direction == kEncrypt ? cipher_->ecb_encrypt : cipher_->ecb_decrypt;
    for (size_t j = 0; j < length; j += 16) {
      if (one(p + j, p + j, &state_->data) != CRYPT_OK) return false;
    }
    return true;
  }

  struct States {
    symmetric_key data;
    symmetric_key tweak;
  };
  const ltc_cipher_descriptor* cipher_ = nullptr;
  SecureObject<States> state_;
  SecureBuffer whitening_;
  bool dataKeyed_ = false;
  bool tweakKeyed_ = false;
};

// XTS-AES over the VAES kernel for 512-byte units; other unit sizes go through the generic pass
// over the registered AES.
class AesVaesPass : public XtsPass {
 public:
  bool Start(const uint8_t* key1, const uint8_t* key2, std::string* error) {
    SetAesXtsKeys(keys_.get(), key1, key2);
    const int index = find_cipher("aes");
    if (index < 0) {
      *error = "cipher not registered: aes";
      return false;
    }
    return other_.Start(&cipher_descriptor[index], key1, key2, error);
  }

  bool Run(int direction, uint8_t* data, size_t length, uint64_t firstUnit,
           size_t unitBytes) override {
    if (unitBytes != kXtsUnitBytes)
      return other_.Run(direction, data, length, firstUnit, unitBytes);
    if (length % kXtsUnitBytes != 0) return false;
    AesXtsVaes512(keys_.get(), direction, data, length / kXtsUnitBytes, firstUnit);
    return true;
  }

 private:
  SecureObject<AesXtsKeys> keys_;
  GenericPass other_;
};

// This program's own code of a cipher, where the registry may hold a library's.
const ltc_cipher_descriptor* OwnDescriptor(int cipher) {
  return cipher == kXtsSerpent ? &serpent_desc : nullptr;
}

const ltc_cipher_descriptor* RegisteredDescriptor(int cipher) {
  const int index = find_cipher(kXtsCiphers[cipher].tomcrypt);
  return index < 0 ? nullptr : &cipher_descriptor[index];
}

// libgcrypt's XTS mode, one call per data unit with the unit's tweak as the IV. The handle lives
// in libgcrypt's secure (locked) pool, which wipes the key schedule when the handle closes.
class GcryptPass : public XtsPass {
 public:
  bool Start(int algorithm, const uint8_t* key1, const uint8_t* key2, std::string* error) {
    gcry_error_t err =
        gcry_cipher_open(&handle_, algorithm, GCRY_CIPHER_MODE_XTS, GCRY_CIPHER_SECURE);
    if (err == 0) {
      SecureBuffer both(2 * kXtsKeyBytes);
      std::memcpy(both.data(), key1, kXtsKeyBytes);
      std::memcpy(both.data() + kXtsKeyBytes, key2, kXtsKeyBytes);
      err = gcry_cipher_setkey(handle_, both.data(), both.size());
    }
    if (err != 0) *error = std::string("libgcrypt XTS: ") + gcry_strerror(err);
    return err == 0;
  }

  ~GcryptPass() override {
    if (handle_ != nullptr) gcry_cipher_close(handle_);
  }

  bool Run(int direction, uint8_t* data, size_t length, uint64_t firstUnit,
           size_t unitBytes) override {
    if (unitBytes == 0 || unitBytes % 16 != 0 || length % unitBytes != 0) return false;
    uint64_t unit = firstUnit;
    for (size_t at = 0; at < length; at += unitBytes, ++unit) {
      uint8_t tweak[16];
      UnitTweak(unit, tweak);
      gcry_error_t err = gcry_cipher_setiv(handle_, tweak, sizeof(tweak));
      if (err == 0) {
        err = direction == kEncrypt
                  ? gcry_cipher_encrypt(handle_, data + at, unitBytes, nullptr, 0)
                  : gcry_cipher_decrypt(handle_, data + at, unitBytes, nullptr, 0);
      }
      if (err != 0) return false;
    }
    return true;
  }

 private:
  gcry_cipher_hd_t handle_ = nullptr;
};

}  // namespace

const char* XtsEngineName(XtsEngine engine) {
  switch (engine) {
    case XtsEngine::kPreferred:
      return "measured";
    case XtsEngine::kLibgcrypt:
      return "libgcrypt";
    case XtsEngine::kGeneric:
      return "generic";
    case XtsEngine::kOwnCipher:
      return "own cipher";
    case XtsEngine::kAesVaes512:
      return "VAES 512-bit";
  }
  return "?";
}

bool XtsEngineRuns(int cipher, XtsEngine engine) {
  if (cipher < 0 || cipher >= kXtsCipherKinds) return false;
  switch (engine) {
    case XtsEngine::kPreferred:
      return true;
    case XtsEngine::kLibgcrypt:
      return kXtsCiphers[cipher].gcryptAlgorithm != 0 && EnsureGcrypt();
    case XtsEngine::kGeneric:
      return RegisteredDescriptor(cipher) != nullptr;
    case XtsEngine::kOwnCipher: {
      const ltc_cipher_descriptor* own = OwnDescriptor(cipher);
      const ltc_cipher_descriptor* registered = RegisteredDescriptor(cipher);
      return own != nullptr && (registered == nullptr || registered->setup != own->setup);
    }
    case XtsEngine::kAesVaes512:
      return cipher == kXtsAes && AesXtsVaes512Runs() && RegisteredDescriptor(cipher) != nullptr;
  }
  return false;
}

namespace {

std::unique_ptr<XtsPass> StartPass(int cipher, XtsEngine engine, const uint8_t* key1,
                                   const uint8_t* key2, std::string* error) {
  if (!XtsEngineRuns(cipher, engine)) {
    *error = std::string("XTS engine ") + XtsEngineName(engine) + " cannot run " +
             kXtsCiphers[cipher].name + " here";
    return nullptr;
  }
  switch (engine) {
    case XtsEngine::kLibgcrypt: {
      auto pass = std::make_unique<GcryptPass>();
      if (!pass->Start(kXtsCiphers[cipher].gcryptAlgorithm, key1, key2, error)) return nullptr;
      return pass;
    }
    case XtsEngine::kAesVaes512: {
      auto pass = std::make_unique<AesVaesPass>();
      if (!pass->Start(key1, key2, error)) return nullptr;
      return pass;
    }
    case XtsEngine::kGeneric:
    case XtsEngine::kOwnCipher: {
      auto pass = std::make_unique<GenericPass>();
      const ltc_cipher_descriptor* descriptor =
          engine == XtsEngine::kOwnCipher ? OwnDescriptor(cipher) : RegisteredDescriptor(cipher);
      if (!pass->Start(descriptor, key1, key2, error)) return nullptr;
      return pass;
    }
    case XtsEngine::kPreferred:
      break;
  }
  *error = "no XTS engine chosen";
  return nullptr;
}

}  // namespace

std::unique_ptr<XtsChainCipher> XtsChainCipher::Create(int chain, const uint8_t* keys,
                                                       XtsEngine engine, std::string* error) {
  if (chain < 0 || chain >= kXtsChainCount || keys == nullptr) {
    *error = "unknown XTS chain";
    return nullptr;
  }
  const XtsChain& c = kXtsChains[chain];
  auto cipher = std::unique_ptr<XtsChainCipher>(new XtsChainCipher());
  cipher->chain_ = chain;
  const size_t secondary = kXtsKeyBytes * static_cast<size_t>(c.cipherCount);
  int owned = 0;
  for (int i = 0; i < c.cipherCount; ++i) {
    const uint8_t* key1 = keys + kXtsKeyBytes * i;
    const uint8_t* key2 = keys + secondary + kXtsKeyBytes * i;
    XtsEngine chosen[2] = {engine, engine};
    if (engine == XtsEngine::kPreferred) {
      for (int direction : {kEncrypt, kDecrypt})
        chosen[direction] = MeasuredXtsEngine(c.cipher[i], direction);
    }
    for (int direction : {kEncrypt, kDecrypt}) {
      cipher->engines_[i][direction] = chosen[direction];
      if (direction == kDecrypt && chosen[kDecrypt] == chosen[kEncrypt]) {
        cipher->passes_[i][kDecrypt] = cipher->passes_[i][kEncrypt];
        continue;
      }
      auto pass = StartPass(c.cipher[i], chosen[direction], key1, key2, error);
      if (!pass) return nullptr;
      cipher->passes_[i][direction] = pass.get();
      cipher->owned_[owned++] = std::move(pass);
    }
    cipher->count_ = i + 1;
  }
  return cipher;
}

bool XtsChainCipher::Transform(int direction, uint8_t* data, size_t length, uint64_t firstUnit,
                               size_t unitBytes) {
  if (direction == kEncrypt) {
    for (int i = 0; i < count_; ++i) {
      if (!passes_[i][direction]->Run(direction, data, length, firstUnit, unitBytes)) return false;
    }
  } else {
    for (int i = count_ - 1; i >= 0; --i) {
      if (!passes_[i][direction]->Run(direction, data, length, firstUnit, unitBytes)) return false;
    }
  }
  return true;
}
