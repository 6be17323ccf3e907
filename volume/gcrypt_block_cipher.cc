// SPDX-License-Identifier: GPL-3.0-or-later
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

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The 8 bytes of v with the bytes of each 4-byte half reversed when kSwap (either byte order).
template <bool kSwap>
uint64_t Order(uint64_t v) {
  if constexpr (kSwap) {
    v = __builtin_bswap64(v);
    return (v >> 32) | (v << 32);
  }
  return v;
}

// The word at `at` of an optional XOR operand (0 where there is none).
template <bool kHas>
uint64_t Operand(const uint8_t* p, size_t at) {
  if constexpr (kHas) return Load64(p + at);
  return 0;
}

// One piece (n = length / B blocks, 1 <= n, length <= kPieceBytes) of
// out[i] = Order(Cipher(Order(in[i] ^ pre[i]))) ^ post[i]. The library reads its input from the
// scratch area, so in and out may be the same buffer, and writes straight into out; the XORs
// ride on the copy into the scratch area and on the pass that puts out right.
template <bool kPre, bool kPost, bool kSwap>
int EncryptPiece(Schedule* s, const uint8_t* in, uint8_t* out, size_t length, const uint8_t* pre,
                 const uint8_t* post) {
  const size_t b = s->blockLength;
  // X[i] = Order(in[i] ^ pre[i]); the IV is X[0] and the scratch area holds X[1] .. X[n-1], 0.
  alignas(16) uint8_t iv[16];
  for (size_t w = 0; w < b && w < sizeof(iv); w += 8)
    Store64(iv + w, Order<kSwap>(Load64(in + w) ^ Operand<kPre>(pre, w)));
  uint8_t* shifted = s->scratch;
  for (size_t w = b; w < length; w += 8)
    Store64(shifted + w - b, Order<kSwap>(Load64(in + w) ^ Operand<kPre>(pre, w)));
  std::memset(shifted + length - b, 0, b);
  const bool failed = gcry_cipher_setiv(s->cfb, iv, b) != 0 ||
                      gcry_cipher_decrypt(s->cfb, out, length, shifted, length) != 0;
  WipeMemory(iv, sizeof(iv));
  if (failed) {
    WipeMemory(shifted, length);
    return CRYPT_ERROR;
  }
  // out[i] = E(X[i]) ^ X[i + 1], and X[i + 1] is still in the scratch area.
  for (size_t w = 0; w < length; w += 8)
    Store64(out + w, Order<kSwap>(Load64(out + w) ^ Load64(shifted + w)) ^ Operand<kPost>(post, w));
  WipeMemory(shifted, length);
  return CRYPT_OK;
}

template <bool kPre, bool kPost, bool kSwap>
int DecryptPiece(Schedule* s, const uint8_t* in, uint8_t* out, size_t length, const uint8_t* pre,
                 const uint8_t* post) {
  const size_t b = s->blockLength;
  // Y[i] = Order(in[i] ^ pre[i]) in the scratch area; CBC decryption with IV 0 gives
  // D(Y[i]) ^ Y[i - 1].
  uint8_t* whitened = s->scratch;
  for (size_t w = 0; w < length; w += 8)
    Store64(whitened + w, Order<kSwap>(Load64(in + w) ^ Operand<kPre>(pre, w)));
  if (gcry_cipher_setiv(s->cbc, s->zeroIv, b) != 0 ||
      gcry_cipher_decrypt(s->cbc, out, length, whitened, length) != 0) {
    WipeMemory(whitened, length);
    return CRYPT_ERROR;
  }
  for (size_t w = 0; w < b; w += 8)
    Store64(out + w, Order<kSwap>(Load64(out + w)) ^ Operand<kPost>(post, w));
  for (size_t w = b; w < length; w += 8) {
    Store64(out + w, Order<kSwap>(Load64(out + w) ^ Load64(whitened + w - b)) ^
                         Operand<kPost>(post, w));
  }
  WipeMemory(whitened, length);
  return CRYPT_OK;
}

using Piece = int (*)(Schedule*, const uint8_t*, uint8_t*, size_t, const uint8_t*,
                      const uint8_t*);

template <bool kPre, bool kPost, bool kSwap>
Piece PieceFor(bool decrypt) {
  return decrypt ? DecryptPiece<kPre, kPost, kSwap> : EncryptPiece<kPre, kPost, kSwap>;
}

Piece ChoosePiece(bool decrypt, bool hasPre, bool hasPost, bool swap) {
  const int k = (hasPre ? 4 : 0) | (hasPost ? 2 : 0) | (swap ? 1 : 0);
  switch (k) {
    case 0: return PieceFor<false, false, false>(decrypt);
    case 1: return PieceFor<false, false, true>(decrypt);
    case 2: return PieceFor<false, true, false>(decrypt);
    case 3: return PieceFor<false, true, true>(decrypt);
    case 4: return PieceFor<true, false, false>(decrypt);
    case 5: return PieceFor<true, false, true>(decrypt);
    case 6: return PieceFor<true, true, false>(decrypt);
    default: return PieceFor<true, true, true>(decrypt);
  }
}

// Bytes in `blocks` blocks of the keyed state (0 when it holds no key).
size_t BlockBytes(unsigned long blocks, const symmetric_key* skey) {
  const Holder* holder = LoadHolder(skey);
  return holder == nullptr ? 0 : static_cast<size_t>(blocks) * holder->get()->blockLength;
}

int Run(bool decrypt, const unsigned char* in, unsigned char* out, size_t length,
        const uint8_t* pre, const uint8_t* post, bool swap, const symmetric_key* skey) {
  Holder* holder = LoadHolder(skey);
  if (holder == nullptr || in == nullptr || out == nullptr) return CRYPT_INVALID_ARG;
  Schedule* s = holder->get();
  if (length % s->blockLength != 0) return CRYPT_INVALID_ARG;
  const Piece piece = ChoosePiece(decrypt, pre != nullptr, post != nullptr, swap);
  for (size_t done = 0; done < length;) {
    const size_t now = length - done < kPieceBytes ? length - done : kPieceBytes;
    const int err = piece(s, in + done, out + done, now, pre == nullptr ? nullptr : pre + done,
                          post == nullptr ? nullptr : post + done);
    if (err != CRYPT_OK) return err;
    done += now;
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
  // libgcrypt refuses what it deems weak keys (a DES part of a Triple DES key among the weak DES
  // keys; a Blowfish key whose S-boxes hold a value twice, about one random key in 50,000) and
  // leaves the handle unkeyed unless told to accept them. The container format has no such rule
  // and LibTomCrypt keys them all: accept them, or such a volume could not be read or written.
  if (gcry_cipher_ctl(handle, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1) != 0) {
    gcry_cipher_close(handle);
    return nullptr;
  }
  const gcry_error_t err = gcry_cipher_setkey(handle, key, keyLength);
  // With weak keys allowed the key is set, and the code only tells that it is weak.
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
  return Run(false, pt, ct, BlockBytes(blocks, skey), nullptr, nullptr, false, skey);
}

int DecryptBlocks(const unsigned char* ct, unsigned char* pt, unsigned long blocks,
                  symmetric_key* skey) {
  return Run(true, ct, pt, BlockBytes(blocks, skey), nullptr, nullptr, false, skey);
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

bool IsGcryptRoute(int cipherIndex) {
  return cipherIndex >= 0 && cipherIndex < TAB_SIZE && cipher_descriptor[cipherIndex].done == Release;
}

int GcryptWhitenedBlocks(bool decrypt, const uint8_t* in, uint8_t* out, size_t length,
                         const uint8_t* pre, const uint8_t* post, bool swapWords,
                         const symmetric_key* key) {
  return Run(decrypt, in, out, length, pre, post, swapWords, key);
}
