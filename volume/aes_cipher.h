// SPDX-License-Identifier: GPL-3.0-or-later
// AES as a LibTomCrypt cipher descriptor whose block operations run in OpenSSL's libcrypto, which
// uses the CPU's AES instructions when it has them and portable code otherwise. Name "aes", id 6,
// key sizes and rounds as LibTomCrypt's own AES, so it takes that descriptor's registry place.
//
// The scheduled key holds two libcrypto cipher contexts (encryption and decryption); libcrypto
// keeps the expanded keys inside them and wipes them when aes_evp_done frees the contexts. Every
// keyed state must therefore be released with ecb_done (or aes_evp_done) exactly once.
#pragma once
#include <tomcrypt.h>

extern const struct ltc_cipher_descriptor aes_evp_desc;

// 16-, 24- or 32-byte keys; rounds 0 (the key size's default) or exactly 10, 12 or 14 to match.
// On failure the scheduled key holds no contexts.
int aes_evp_setup(const unsigned char* key, int keylen, int num_rounds, symmetric_key* skey);
int aes_evp_ecb_encrypt(const unsigned char* pt, unsigned char* ct, symmetric_key* skey);
int aes_evp_ecb_decrypt(const unsigned char* ct, unsigned char* pt, symmetric_key* skey);
// `blocks` 16-byte blocks in one libcrypto call; pt and ct may be the same buffer.
int aes_evp_accel_ecb_encrypt(const unsigned char* pt, unsigned char* ct, unsigned long blocks,
                              symmetric_key* skey);
int aes_evp_accel_ecb_decrypt(const unsigned char* ct, unsigned char* pt, unsigned long blocks,
                              symmetric_key* skey);
// The FIPS-197 example vectors for all three key sizes; CRYPT_OK or CRYPT_FAIL_TESTVECTOR.
int aes_evp_test(void);
// Frees (and so wipes) both contexts; harmless on a zeroed or already released key.
void aes_evp_done(symmetric_key* skey);
// Below 16: CRYPT_INVALID_KEYSIZE; otherwise lowered to 16, 24 or 32.
int aes_evp_keysize(int* keysize);
