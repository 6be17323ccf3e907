#include "volume/gcrypt_block_cipher.h"

#include <gcrypt.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/secure_buffer.h"
#include "platform/secure_memory.h"
#include "volume/gcrypt_setup.h"
#include "volume/serpent.h"

namespace {

// Bytes one libgcrypt call handles; longer runs go in pieces of this size.
constexpr size_t kPieceBytes = 4096;

struct Schedule {
  gcry_cipher_hd_t cbc;  // decrypts through CBC decryption
  gcry_cipher_hd_t cfb;  // encrypts through CFB decryption
  size_t blockLength;
  uint8_t zeroIv[16];
  alignas(16) uint8_t scratch[kPieceBytes];
};

using Holder = SecureObject<Schedule>;
static_assert(sizeof(Holder*) <= sizeof(symmetric_key), "the key union must hold the pointer");

Holder* LoadHolder(const symmetric_key* skey) {
  Holder* holder;
  std::memcpy(&holder, skey, sizeof(holder));
  return holder;
}

void StoreHolder(symmetric_key* skey, Holder* holder) {
  std::memcpy(skey, &holder, sizeof(holder));
}

void XorInto(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t length) {
  for (size_t i = 0; i < length; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(out + i, &x, 8);
  }
}

// ECB encryption of one piece (n = length / B blocks, n >= 1); in and out may be the same.
int EncryptPiece(Schedule* s, const uint8_t* in, uint8_t* out, size_t length) {
  const size_t b = s->blockLength;
  uint8_t* shifted = s->scratch;
  std::memcpy(shifted, in + b, length - b);
  std::memset(shifted + length - b, 0, b);
  if (gcry_cipher_setiv(s->cfb, in, b) != 0 ||
      gcry_cipher_decrypt(s->cfb, shifted, length, nullptr, 0) != 0) {
    WipeMemory(shifted, length);
    return CRYPT_ERROR;
  }
  // shifted[i] = E(X[i]) ^ X[i + 1]; out[i] is written only after in[i + 1] has been read.
  XorInto(out, shifted, in + b, length - b);
  std::memcpy(out + length - b, shifted + length - b, b);
  WipeMemory(shifted, length);
  return CRYPT_OK;
}

// ECB decryption of one piece; in and out may be the same.
int DecryptPiece(Schedule* s, const uint8_t* in, uint8_t* out, size_t length) {
  const size_t b = s->blockLength;
  const uint8_t* previous = in;
  if (in == out) {
    std::memcpy(s->scratch, in, length - b);
    previous = s->scratch;
  }
  if (gcry_cipher_setiv(s->cbc, s->zeroIv, b) != 0 ||
      gcry_cipher_decrypt(s->cbc, out, length, in, length) != 0) {
    return CRYPT_ERROR;
  }
  XorInto(out + b, out + b, previous, length - b);
  return CRYPT_OK;
}

int Run(int (*piece)(Schedule*, const uint8_t*, uint8_t*, size_t), const unsigned char* in,
        unsigned char* out, unsigned long blocks, symmetric_key* skey) {
  Holder* holder = LoadHolder(skey);
  if (holder == nullptr || in == nullptr || out == nullptr) return CRYPT_INVALID_ARG;
  Schedule* s = holder->get();
  const size_t total = static_cast<size_t>(blocks) * s->blockLength;
  for (size_t done = 0; done < total;) {
    const size_t length = total - done < kPieceBytes ? total - done : kPieceBytes;
    const int err = piece(s, in + done, out + done, length);
    if (err != CRYPT_OK) return err;
    done += length;
  }
  return CRYPT_OK;
}

void Release(symmetric_key* skey) {
  if (skey == nullptr) return;
  Holder* holder = LoadHolder(skey);
  if (holder == nullptr) return;
  gcry_cipher_close(holder->get()->cbc);  // libgcrypt wipes a handle as it frees it
  gcry_cipher_close(holder->get()->cfb);
  delete holder;  // wipes and unlocks the record
  StoreHolder(skey, nullptr);
}

gcry_cipher_hd_t OpenHandle(int algorithm, int mode, const uint8_t* key, size_t keyLength) {
  gcry_cipher_hd_t handle = nullptr;
  if (gcry_cipher_open(&handle, algorithm, mode, GCRY_CIPHER_SECURE) != 0) return nullptr;
  const gcry_error_t err = gcry_cipher_setkey(handle, key, keyLength);
  // Triple DES reports weak keys but keys them all the same, as LibTomCrypt does.
  if (err != 0 && gcry_err_code(err) != GPG_ERR_WEAK_KEY) {
    gcry_cipher_close(handle);
    return nullptr;
  }
  return handle;
}

template <int kAlgorithm, int kBlockLength>
int Setup(const unsigned char* key, int keylen, int num_rounds, symmetric_key* skey) {
  if (key == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  StoreHolder(skey, nullptr);
  if (num_rounds != 0 && num_rounds != (kAlgorithm == GCRY_CIPHER_SERPENT256 ? 32 : 16)) {
    return CRYPT_INVALID_ROUNDS;
  }
  if (!EnsureGcrypt()) return CRYPT_ERROR;
  size_t length = static_cast<size_t>(keylen);
  uint8_t expanded[24];
  const uint8_t* material = key;
  switch (kAlgorithm) {
    case GCRY_CIPHER_SERPENT256:
      if (length != 16 && length != 24 && length != 32) return CRYPT_INVALID_KEYSIZE;
      break;
    case GCRY_CIPHER_TWOFISH:  // libgcrypt's Twofish takes 128- and 256-bit keys only
      if (length != 16 && length != 32) return CRYPT_INVALID_KEYSIZE;
      break;
    case GCRY_CIPHER_BLOWFISH:
      if (length < 8 || length > 56) return CRYPT_INVALID_KEYSIZE;
      break;
    case GCRY_CIPHER_CAST5:  // libgcrypt's CAST5 takes 128-bit keys only
      if (length != 16) return CRYPT_INVALID_KEYSIZE;
      break;
    case GCRY_CIPHER_3DES:  // a 16-byte key is K1 K2 with K3 = K1
      if (length == 16) {
        std::memcpy(expanded, key, 16);
        std::memcpy(expanded + 16, key, 8);
        material = expanded;
        length = 24;
      } else if (length != 24) {
        return CRYPT_INVALID_KEYSIZE;
      }
      break;
  }
  Holder* holder = new (std::nothrow) Holder();
  if (holder == nullptr) return CRYPT_MEM;
  Schedule* s = holder->get();
  s->blockLength = kBlockLength;
  s->cbc = OpenHandle(kAlgorithm, GCRY_CIPHER_MODE_CBC, material, length);
  s->cfb = OpenHandle(kAlgorithm, GCRY_CIPHER_MODE_CFB, material, length);
  WipeMemory(expanded, sizeof(expanded));
  StoreHolder(skey, holder);
  if (s->cbc == nullptr || s->cfb == nullptr) {
    Release(skey);
    return CRYPT_ERROR;
  }
  return CRYPT_OK;
}

int EncryptBlocks(const unsigned char* pt, unsigned char* ct, unsigned long blocks,
                  symmetric_key* skey) {
  return Run(EncryptPiece, pt, ct, blocks, skey);
}

int DecryptBlocks(const unsigned char* ct, unsigned char* pt, unsigned long blocks,
                  symmetric_key* skey) {
  return Run(DecryptPiece, ct, pt, blocks, skey);
}

int EncryptBlock(const unsigned char* pt, unsigned char* ct, symmetric_key* skey) {
  return EncryptBlocks(pt, ct, 1, skey);
}

int DecryptBlock(const unsigned char* ct, unsigned char* pt, symmetric_key* skey) {
  return DecryptBlocks(ct, pt, 1, skey);
}

// The tests compare every route with the reference descriptors; the library's own self-test
// entry has nothing of its own to add.
int NoSelfTest(void) { return CRYPT_NOP; }

constexpr ltc_cipher_descriptor Describe(const char* name, unsigned char id, int minKey,
                                         int maxKey, int block, int rounds,
                                         int (*setup)(const unsigned char*, int, int,
                                                      symmetric_key*),
                                         int (*keysize)(int*)) {
  return ltc_cipher_descriptor{
      .name = name,
      .ID = id,
      .min_key_length = minKey,
      .max_key_length = maxKey,
      .block_length = block,
      .default_rounds = rounds,
      .setup = setup,
      .ecb_encrypt = EncryptBlock,
      .ecb_decrypt = DecryptBlock,
      .test = NoSelfTest,
      .done = Release,
      .keysize = keysize,
      .accel_ecb_encrypt = EncryptBlocks,
      .accel_ecb_decrypt = DecryptBlocks,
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
}

}  // namespace

const struct ltc_cipher_descriptor serpent_gcrypt_desc =
    Describe("serpent", 5, 16, 32, 16, 32, Setup<GCRY_CIPHER_SERPENT256, 16>, serpent_keysize);
const struct ltc_cipher_descriptor twofish_gcrypt_desc =
    Describe("twofish", 7, 16, 32, 16, 16, Setup<GCRY_CIPHER_TWOFISH, 16>, twofish_keysize);
const struct ltc_cipher_descriptor blowfish_gcrypt_desc =
    Describe("blowfish", 0, 8, 56, 8, 16, Setup<GCRY_CIPHER_BLOWFISH, 8>, blowfish_keysize);
const struct ltc_cipher_descriptor cast5_gcrypt_desc =
    Describe("cast5", 15, 5, 16, 8, 16, Setup<GCRY_CIPHER_CAST5, 8>, cast5_keysize);
const struct ltc_cipher_descriptor des3_gcrypt_desc =
    Describe("3des", 14, 16, 24, 8, 16, Setup<GCRY_CIPHER_3DES, 8>, des3_keysize);
