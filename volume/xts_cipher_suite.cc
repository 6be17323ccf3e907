// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/xts_cipher_suite.h"

#include <gcrypt.h>
#include <tomcrypt.h>

#include <cstring>

#include "volume/cipher_suite.h"
#include "volume/kuznyechik.h"

const XtsCipherInfo kXtsCiphers[kXtsCipherKinds] = {
    {"AES", "aes", GCRY_CIPHER_AES256},
    {"Serpent", "serpent", GCRY_CIPHER_SERPENT256},
    {"Twofish", "twofish", GCRY_CIPHER_TWOFISH},
    {"Camellia", "camellia", GCRY_CIPHER_CAMELLIA256},
    {"Kuznyechik", "kuznyechik", 0},
};

// Encryption order is the reverse of the name: "AES-Twofish-Serpent" runs Serpent first.
const XtsChain kXtsChains[] = {
    {"AES", 1, {kXtsAes}, true},
    {"Serpent", 1, {kXtsSerpent}, true},
    {"Twofish", 1, {kXtsTwofish}, true},
    {"Camellia", 1, {kXtsCamellia}, false},
    {"Kuznyechik", 1, {kXtsKuznyechik}, false},
    {"AES-Twofish", 2, {kXtsTwofish, kXtsAes}, true},
    {"AES-Twofish-Serpent", 3, {kXtsSerpent, kXtsTwofish, kXtsAes}, true},
    {"Serpent-AES", 2, {kXtsAes, kXtsSerpent}, true},
    {"Serpent-Twofish-AES", 3, {kXtsAes, kXtsTwofish, kXtsSerpent}, true},
    {"Twofish-Serpent", 2, {kXtsSerpent, kXtsTwofish}, true},
    {"Camellia-Kuznyechik", 2, {kXtsKuznyechik, kXtsCamellia}, false},
    {"Camellia-Serpent", 2, {kXtsSerpent, kXtsCamellia}, false},
    {"Kuznyechik-AES", 2, {kXtsAes, kXtsKuznyechik}, false},
    {"Kuznyechik-Serpent-Camellia", 3, {kXtsCamellia, kXtsSerpent, kXtsKuznyechik}, false},
    {"Kuznyechik-Twofish", 2, {kXtsTwofish, kXtsKuznyechik}, false},
};
const int kXtsChainCount = sizeof(kXtsChains) / sizeof(kXtsChains[0]);

int FindXtsChain(const char* name) {
  for (int i = 0; i < kXtsChainCount; ++i) {
    if (std::strcmp(kXtsChains[i].name, name) == 0) return i;
  }
  return -1;
}

size_t XtsChainKeyBytes(int chain) {
  return 2 * kXtsKeyBytes * static_cast<size_t>(kXtsChains[chain].cipherCount);
}

bool RegisterXtsCiphers() {
  if (RegisterCrypto() != 0) return false;
  return register_cipher(&camellia_desc) >= 0 && register_cipher(&kuznyechik_desc) >= 0;
}
