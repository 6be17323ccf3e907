// SPDX-License-Identifier: GPL-3.0-or-later
// PBKDF2 (PKCS #5 v2.0) with HMAC over a registered LibTomCrypt hash. The HMAC key pads are hashed
// once per derivation, and every iteration resumes from copies of those two prepared states, so
// an iteration costs two hash finishes instead of four.
#pragma once
#include <cstddef>
#include <cstdint>

// Derives `outLength` bytes into `out`. Any password length works, 0 included (HMAC then keys
// with an all-zero block, exactly as with a single zero byte). Every intermediate value lives in
// locked memory that is wiped before the return.
// CRYPT_OK, CRYPT_INVALID_HASH for an unregistered index, CRYPT_INVALID_ARG for null buffers or
// a zero iteration count, or the hash's own error.
int Pbkdf2Hmac(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
               size_t saltLength, int iterations, int hashIndex, uint8_t* out, size_t outLength);
