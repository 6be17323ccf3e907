// SPDX-License-Identifier: GPL-3.0-or-later
// Serpent, Twofish, Blowfish, CAST5 and Triple DES as LibTomCrypt cipher descriptors whose
// block operations run in libgcrypt, whose bulk code handles many blocks at once (SIMD and
// interleaved assembly where the CPU has them; libgcrypt picks the code at run time).
//
// libgcrypt 1.10 runs its ECB mode one block at a time, but its CBC and CFB decryption are
// parallel, and ECB is reached exactly through them:
//   ECB decryption of C1..Cn: CBC decryption with IV 0 gives D(Ci) ^ C(i-1); XOR C(i-1) back.
//   ECB encryption of X1..Xn: CFB decryption with IV X1 over (X2, ..., Xn, 0) gives
//   E(Xi) ^ X(i+1) (E(Xn) last); XOR X(i+1) back.
// Each descriptor keeps the name, id, key and block sizes of LibTomCrypt's own (ours for Serpent),
// so it takes that descriptor's registry place and computes the same function on the same bytes.
//
// The scheduled key points to a record in locked memory (the two libgcrypt handles and a scratch
// area for the part of a call's input the library overwrites); every keyed state must be released
// with ecb_done exactly once.
#pragma once
#include <tomcrypt.h>

#include <cstddef>
#include <cstdint>

extern const struct ltc_cipher_descriptor serpent_gcrypt_desc;
extern const struct ltc_cipher_descriptor twofish_gcrypt_desc;
extern const struct ltc_cipher_descriptor blowfish_gcrypt_desc;
extern const struct ltc_cipher_descriptor cast5_gcrypt_desc;
extern const struct ltc_cipher_descriptor des3_gcrypt_desc;

// true when registry entry `cipherIndex` is one of the descriptors above.
bool IsGcryptRoute(int cipherIndex);

// The bulk operation of a key scheduled by one of the descriptors above, with XORs on both
// sides folded into the passes the route makes anyway: block i of `out` becomes
//   Order(Cipher(Order(in[i] ^ pre[i]))) ^ post[i]
// where Order reverses the bytes of each 4-byte word when `swapWords` (Blowfish read with
// little-endian halves) and does nothing otherwise; a null `pre` or `post` means no XOR.
// `length` is a whole number of blocks; `in` and `out` may be the same buffer. CRYPT_OK, CRYPT_INVALID_ARG for a bad length or an unkeyed state, or
// CRYPT_ERROR when libgcrypt fails.
int GcryptWhitenedBlocks(bool decrypt, const uint8_t* in, uint8_t* out, size_t length,
                         const uint8_t* pre, const uint8_t* post, bool swapWords,
                         const symmetric_key* key);
