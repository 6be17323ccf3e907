// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/pbkdf2.h"

#include <tomcrypt.h>

#include <algorithm>
#include <cstring>

#include "platform/secure_buffer.h"
#include "volume/be_bytes.h"

namespace {

constexpr size_t kMaxHashBlock = 256;
constexpr size_t kMaxDigest = 128;

// Everything that depends on the password, kept in one locked record.
struct HmacWork {
  hash_state inner;  // after the key XOR 0x36 block
  hash_state outer;  // after the key XOR 0x5C block
  hash_state run;    // the state of the current hash
  uint8_t pad[kMaxHashBlock];
  uint8_t u[kMaxDigest];  // U_j
  uint8_t t[kMaxDigest];  // U_1 XOR ... XOR U_j
};

// HMAC keyed by the prepared states: digest of (message1 || message2) into `mac`.
int Mac(const ltc_hash_descriptor& hash, HmacWork* w, const uint8_t* message1, size_t length1,
        const uint8_t* message2, size_t length2, uint8_t* mac) {
  int err;
  w->run = w->inner;
  if ((err = hash.process(&w->run, message1, length1)) != CRYPT_OK) return err;
  if (length2 > 0 && (err = hash.process(&w->run, message2, length2)) != CRYPT_OK) return err;
  if ((err = hash.done(&w->run, mac)) != CRYPT_OK) return err;
  w->run = w->outer;
  if ((err = hash.process(&w->run, mac, hash.hashsize)) != CRYPT_OK) return err;
  return hash.done(&w->run, mac);
}

// Hashes the key pads into w->inner and w->outer.
int Prepare(const ltc_hash_descriptor& hash, const uint8_t* key, size_t keyLength, HmacWork* w) {
  int err;
  std::memset(w->pad, 0, sizeof(w->pad));
  if (keyLength > hash.blocksize) {
    if ((err = hash.init(&w->run)) != CRYPT_OK) return err;
    if ((err = hash.process(&w->run, key, keyLength)) != CRYPT_OK) return err;
    if ((err = hash.done(&w->run, w->pad)) != CRYPT_OK) return err;
  } else if (keyLength > 0) {
    std::memcpy(w->pad, key, keyLength);
  }
  for (size_t i = 0; i < hash.blocksize; ++i) w->pad[i] ^= 0x36;
  if ((err = hash.init(&w->inner)) != CRYPT_OK) return err;
  if ((err = hash.process(&w->inner, w->pad, hash.blocksize)) != CRYPT_OK) return err;
  for (size_t i = 0; i < hash.blocksize; ++i) w->pad[i] ^= 0x36 ^ 0x5C;
  if ((err = hash.init(&w->outer)) != CRYPT_OK) return err;
  return hash.process(&w->outer, w->pad, hash.blocksize);
}

int Derive(const ltc_hash_descriptor& hash, const uint8_t* password, size_t passwordLength,
           const uint8_t* salt, size_t saltLength, int iterations, uint8_t* out, size_t outLength,
           HmacWork* w) {
  int err = Prepare(hash, password, passwordLength, w);
  if (err != CRYPT_OK) return err;
  const size_t digest = hash.hashsize;
  for (uint32_t block = 1; outLength > 0; ++block) {
    uint8_t counter[4];
    StoreBigEndian32(counter, block);
    if ((err = Mac(hash, w, salt, saltLength, counter, 4, w->u)) != CRYPT_OK) return err;
    std::memcpy(w->t, w->u, digest);
    for (int j = 1; j < iterations; ++j) {
      if ((err = Mac(hash, w, w->u, digest, nullptr, 0, w->u)) != CRYPT_OK) return err;
      for (size_t b = 0; b < digest; ++b) w->t[b] ^= w->u[b];
    }
    const size_t now = std::min(outLength, digest);
    std::memcpy(out, w->t, now);
    out += now;
    outLength -= now;
  }
  return CRYPT_OK;
}

}  // namespace

int Pbkdf2Hmac(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
               size_t saltLength, int iterations, int hashIndex, uint8_t* out, size_t outLength) {
  if (hash_is_valid(hashIndex) != CRYPT_OK) return CRYPT_INVALID_HASH;
  if ((password == nullptr && passwordLength > 0) || (salt == nullptr && saltLength > 0) ||
      out == nullptr || iterations < 1) {
    return CRYPT_INVALID_ARG;
  }
  const ltc_hash_descriptor& hash = hash_descriptor[hashIndex];
  if (hash.blocksize > kMaxHashBlock || hash.hashsize > kMaxDigest) return CRYPT_INVALID_HASH;
  SecureObject<HmacWork> work;
  return Derive(hash, password, passwordLength, salt, saltLength, iterations, out, outLength,
                work.get());
}
