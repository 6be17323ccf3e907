// SPDX-License-Identifier: GPL-3.0-or-later
// The Serpent block cipher as a LibTomCrypt cipher descriptor (the library build has none).
// Bytes map to the cipher's 32-bit words little-endian, word 0 from bytes 0-3, for keys and
// blocks alike; keys shorter than 32 bytes are padded with one 01 byte and then zeros.
#pragma once
#include <tomcrypt.h>

// Name "serpent", id 5, keys of 16-32 bytes, 16-byte blocks, 32 rounds.
extern const struct ltc_cipher_descriptor serpent_desc;

// Descriptor operations. Setup accepts rounds 0 (default) or 32 and any key of 16-32 bytes.
int serpent_setup(const unsigned char* key, int keylen, int num_rounds, symmetric_key* skey);
int serpent_ecb_encrypt(const unsigned char* pt, unsigned char* ct, symmetric_key* skey);
int serpent_ecb_decrypt(const unsigned char* ct, unsigned char* pt, symmetric_key* skey);
// Runs the known-answer vectors; CRYPT_OK or CRYPT_FAIL_TESTVECTOR (never CRYPT_NOP).
int serpent_test(void);
void serpent_done(symmetric_key* skey);
// Below 16: CRYPT_INVALID_KEYSIZE; above 32: lowered to 32; otherwise unchanged.
int serpent_keysize(int* keysize);
