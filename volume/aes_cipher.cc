// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/aes_cipher.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>

namespace {

// What the scheduled key union holds for this cipher.
struct EvpKey {
  EVP_CIPHER_CTX* encrypt;
  EVP_CIPHER_CTX* decrypt;
};
static_assert(sizeof(EvpKey) <= sizeof(symmetric_key), "the key union must hold both contexts");

EvpKey LoadKey(const symmetric_key* skey) {
  EvpKey key;
  std::memcpy(&key, skey, sizeof(key));
  return key;
}

void StoreKey(symmetric_key* skey, const EvpKey& key) { std::memcpy(skey, &key, sizeof(key)); }

const EVP_CIPHER* CipherFor(int keylen) {
  switch (keylen) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

EVP_CIPHER_CTX* NewContext(const EVP_CIPHER* cipher, const unsigned char* key, int encrypt) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return nullptr;
  if (EVP_CipherInit_ex(context, cipher, nullptr, key, nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    EVP_CIPHER_CTX_free(context);
    return nullptr;
  }
  return context;
}

// ECB over whole blocks; libcrypto takes an int length, so very long runs go in pieces.
int Run(EVP_CIPHER_CTX* context, const unsigned char* in, unsigned char* out,
        unsigned long blocks) {
  if (context == nullptr) return CRYPT_INVALID_ARG;
  constexpr unsigned long kMaxBlocksPerCall = (INT_MAX / 16) & ~0xFFFUL;
  while (blocks > 0) {
    const unsigned long now = blocks < kMaxBlocksPerCall ? blocks : kMaxBlocksPerCall;
    const int length = static_cast<int>(now * 16);
    int produced = 0;
    if (EVP_CipherUpdate(context, out, &produced, in, length) != 1 || produced != length) {
      return CRYPT_ERROR;
    }
    in += length;
    out += length;
    blocks -= now;
  }
  return CRYPT_OK;
}

struct KnownAnswer {
  int keyLength;
  unsigned char ciphertext[16];
};

}  // namespace

int aes_evp_setup(const unsigned char* key, int keylen, int num_rounds, symmetric_key* skey) {
  if (key == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  StoreKey(skey, EvpKey{nullptr, nullptr});
  const EVP_CIPHER* cipher = CipherFor(keylen);
  if (cipher == nullptr) return CRYPT_INVALID_KEYSIZE;
  if (num_rounds != 0 && num_rounds != 10 + (keylen / 8 - 2) * 2) return CRYPT_INVALID_ROUNDS;
  EvpKey schedule{NewContext(cipher, key, 1), NewContext(cipher, key, 0)};
  StoreKey(skey, schedule);
  if (schedule.encrypt == nullptr || schedule.decrypt == nullptr) {
    aes_evp_done(skey);
    return CRYPT_MEM;
  }
  return CRYPT_OK;
}

int aes_evp_ecb_encrypt(const unsigned char* pt, unsigned char* ct, symmetric_key* skey) {
  return Run(LoadKey(skey).encrypt, pt, ct, 1);
}

int aes_evp_ecb_decrypt(const unsigned char* ct, unsigned char* pt, symmetric_key* skey) {
  return Run(LoadKey(skey).decrypt, ct, pt, 1);
}

int aes_evp_accel_ecb_encrypt(const unsigned char* pt, unsigned char* ct, unsigned long blocks,
                              symmetric_key* skey) {
  return Run(LoadKey(skey).encrypt, pt, ct, blocks);
}

int aes_evp_accel_ecb_decrypt(const unsigned char* ct, unsigned char* pt, unsigned long blocks,
                              symmetric_key* skey) {
  return Run(LoadKey(skey).decrypt, ct, pt, blocks);
}

int aes_evp_test(void) {
  // FIPS-197 appendix C: key bytes 00 01 02 ..., plaintext 00 11 22 ... ff.
  static const KnownAnswer kVectors[] = {
      {16,
       {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5,
        0x5a}},
      {24,
       {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0, 0x6e, 0xaf, 0x70, 0xa0, 0xec, 0x0d, 0x71,
        0x91}},
      {32,
       {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf, 0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60,
        0x89}},
  };
  unsigned char key[32], plain[16];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 16; ++i) plain[i] = static_cast<unsigned char>(i * 0x11);
  for (const KnownAnswer& v : kVectors) {
    symmetric_key skey;
    unsigned char out[16], back[16];
    int err = aes_evp_setup(key, v.keyLength, 0, &skey);
    if (err != CRYPT_OK) return err;
    const bool ok = aes_evp_ecb_encrypt(plain, out, &skey) == CRYPT_OK &&
                    aes_evp_ecb_decrypt(out, back, &skey) == CRYPT_OK &&
                    std::memcmp(out, v.ciphertext, 16) == 0 && std::memcmp(back, plain, 16) == 0;
    aes_evp_done(&skey);
    if (!ok) return CRYPT_FAIL_TESTVECTOR;
  }
  return CRYPT_OK;
}

void aes_evp_done(symmetric_key* skey) {
  if (skey == nullptr) return;
  EvpKey key = LoadKey(skey);
  EVP_CIPHER_CTX_free(key.encrypt);  // libcrypto wipes the expanded key as it frees it
  EVP_CIPHER_CTX_free(key.decrypt);
  StoreKey(skey, EvpKey{nullptr, nullptr});
}

int aes_evp_keysize(int* keysize) {
  if (keysize == nullptr) return CRYPT_INVALID_ARG;
  if (*keysize < 16) return CRYPT_INVALID_KEYSIZE;
  *keysize = *keysize < 24 ? 16 : *keysize < 32 ? 24 : 32;
  return CRYPT_OK;
}

const struct ltc_cipher_descriptor aes_evp_desc = {
    .name = "aes",
    .ID = 6,
    .min_key_length = 16,
    .max_key_length = 32,
    .block_length = 16,
    .default_rounds = 10,
    .setup = aes_evp_setup,
    .ecb_encrypt = aes_evp_ecb_encrypt,
    .ecb_decrypt = aes_evp_ecb_decrypt,
    .test = aes_evp_test,
    .done = aes_evp_done,
    .keysize = aes_evp_keysize,
    .accel_ecb_encrypt = aes_evp_accel_ecb_encrypt,
    .accel_ecb_decrypt = aes_evp_accel_ecb_decrypt,
    .accel_cbc_encrypt = nullptr,
    .accel_cbc_decrypt = nullptr,
    .accel_ctr_encrypt = nullptr,
    .accel_lrw_encrypt = nullptr,
    .accel_lrw_decrypt = nullptr,
    .accel_ccm_memory = nullptr,
    .accel_gcm_memory = nullptr,
    .omac_memory = nullptr,
    .xcbc_memory = nullptr,
    .f9_memory = nullptr,
    .accel_xts_encrypt = nullptr,
    .accel_xts_decrypt = nullptr,
};
