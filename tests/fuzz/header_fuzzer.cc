// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: DecryptVolumeHeader on an arbitrary 1024-byte pair of headers (standard,
// then hidden) with a fixed password. Every run costs six PBKDF2 derivations, so runs are slow
// by nature; the interest is in what the trials do with hostile salt and encrypted bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/secure_buffer.h"
#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/volume_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterCrypto() != -1;
  if (!registered || size != 2 * kHeaderSize) return 0;
  static const char kPassword[] = "fuzzing password";
  SecureBuffer headers(2 * kHeaderSize);
  std::memcpy(headers.data(), data, size);
  SecureBuffer decrypted(kHeaderSize);
  const auto keys =
      DecryptVolumeHeader(headers.data(), decrypted.data(), kPassword, sizeof kPassword - 1);
  // An accepted header must hand over a keyed context.
  if (keys != nullptr &&
      (keys->get()->blockSize == 0 || std::memcmp(decrypted.data(), "TRUE", 4) != 0))
    __builtin_trap();
  return 0;
}
