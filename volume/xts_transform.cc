// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/xts_transform.h"

#include <gcrypt.h>
#include <tomcrypt.h>

#include <cstring>

#include "platform/secure_buffer.h"
#include "volume/gcrypt_setup.h"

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
  bool Start(int cipherIndex, const uint8_t* key1, const uint8_t* key2, std::string* error) {
    int err = ecb_start(cipherIndex, key1, kXtsKeyBytes, 0, &state_->data);
    if (err == CRYPT_OK) {
      dataKeyed_ = true;
      err = ecb_start(cipherIndex, key2, kXtsKeyBytes, 0, &state_->tweak);
      if (err == CRYPT_OK) tweakKeyed_ = true;
    }
    if (err != CRYPT_OK) *error = std::string("ecb_start error: ") + error_to_string(err);
    return err == CRYPT_OK;
  }

  ~GenericPass() override {
    if (dataKeyed_) ecb_done(&state_->data);
    if (tweakKeyed_) ecb_done(&state_->tweak);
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
      ok = ecb_encrypt(t, t, 16, &state_->tweak) == CRYPT_OK;
      for (size_t j = 0; j < unitBytes; j += 16) {
        std::memcpy(w + j, t, 16);
        TimesAlpha(t);
      }
      WipeMemory(t, sizeof(t));
      uint8_t* p = data + at;
      for (size_t j = 0; j < unitBytes; ++j) p[j] ^= w[j];
      ok = ok && (direction == kEncrypt ? ecb_encrypt(p, p, unitBytes, &state_->data)
                                        : ecb_decrypt(p, p, unitBytes, &state_->data)) == CRYPT_OK;
      for (size_t j = 0; j < unitBytes; ++j) p[j] ^= w[j];
    }
    whitening_.Wipe();
    return ok;
  }

 private:
  struct States {
    symmetric_ECB data;
    symmetric_ECB tweak;
  };
  SecureObject<States> state_;
  SecureBuffer whitening_;
  bool dataKeyed_ = false;
  bool tweakKeyed_ = false;
};

// libgcrypt's XTS mode, one call per data unit with the unit's tweak as the IV. The handle lives
// in libgcrypt's secure (locked) pool, which wipes the key schedule when the handle closes.
class GcryptPass : public XtsPass {
 public:
  bool Start(int algorithm, const uint8_t* key1, const uint8_t* key2, std::string* error) {
    gcry_error_t err = gcry_cipher_open(&handle_, algorithm, GCRY_CIPHER_MODE_XTS, GCRY_CIPHER_SECURE);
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
  for (int i = 0; i < c.cipherCount; ++i) {
    const XtsCipherInfo& info = kXtsCiphers[c.cipher[i]];
    const uint8_t* key1 = keys + kXtsKeyBytes * i;
    const uint8_t* key2 = keys + secondary + kXtsKeyBytes * i;
    if (engine == XtsEngine::kPreferred && info.gcryptAlgorithm != 0) {
      if (!EnsureGcrypt()) {
        *error = "libgcrypt is older than the program needs";
        return nullptr;
      }
      auto pass = std::make_unique<GcryptPass>();
      if (!pass->Start(info.gcryptAlgorithm, key1, key2, error)) return nullptr;
      cipher->passes_[i] = std::move(pass);
    } else {
      const int index = find_cipher(info.tomcrypt);
      if (index < 0) {
        *error = std::string("cipher not registered: ") + info.tomcrypt;
        return nullptr;
      }
      auto pass = std::make_unique<GenericPass>();
      if (!pass->Start(index, key1, key2, error)) return nullptr;
      cipher->passes_[i] = std::move(pass);
    }
    cipher->count_ = i + 1;
  }
  return cipher;
}

bool XtsChainCipher::Transform(int direction, uint8_t* data, size_t length, uint64_t firstUnit,
                               size_t unitBytes) {
  if (direction == kEncrypt) {
    for (int i = 0; i < count_; ++i) {
      if (!passes_[i]->Run(direction, data, length, firstUnit, unitBytes)) return false;
    }
  } else {
    for (int i = count_ - 1; i >= 0; --i) {
      if (!passes_[i]->Run(direction, data, length, firstUnit, unitBytes)) return false;
    }
  }
  return true;
}
