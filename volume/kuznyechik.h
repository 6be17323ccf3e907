// SPDX-License-Identifier: GPL-3.0-or-later
// Kuznyechik, the 128-bit block cipher of GOST R 34.12-2015 (RFC 7801), as a LibTomCrypt cipher
// descriptor: name "kuznyechik", 32-byte keys only, 9 full rounds plus the final key addition.
// Each round is the XOR of 16 entries of a precomputed table (the substitution folded into the
// linear map), in both directions. The scheduled key (round keys of both directions) lives in the
// symmetric_key union; kuznyechik_done wipes it.
#pragma once
#include <tomcrypt.h>

extern const struct ltc_cipher_descriptor kuznyechik_desc;

// key: 32 bytes; num_rounds: 0 or 10. CRYPT_INVALID_KEYSIZE / CRYPT_INVALID_ROUNDS otherwise.
int kuznyechik_setup(const unsigned char* key, int keylen, int num_rounds, symmetric_key* skey);
int kuznyechik_ecb_encrypt(const unsigned char* pt, unsigned char* ct, symmetric_key* skey);
int kuznyechik_ecb_decrypt(const unsigned char* ct, unsigned char* pt, symmetric_key* skey);
// The descriptor's many-block calls (accel_ecb_*): `blocks` blocks, in and out may be the same.
int kuznyechik_ecb_encrypt_blocks(const unsigned char* pt, unsigned char* ct, unsigned long blocks,
                                  symmetric_key* skey);
int kuznyechik_ecb_decrypt_blocks(const unsigned char* ct, unsigned char* pt, unsigned long blocks,
                                  symmetric_key* skey);
// The example of RFC 7801 section 5.5 (encryption and decryption of one block).
int kuznyechik_test(void);
void kuznyechik_done(symmetric_key* skey);
// Below 32: CRYPT_INVALID_KEYSIZE; otherwise 32.
int kuznyechik_keysize(int* keysize);
