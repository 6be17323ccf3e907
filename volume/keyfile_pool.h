// SPDX-License-Identifier: GPL-3.0-or-later
// The keyfile pool of the TrueCrypt (4.0 on) and VeraCrypt formats. Each keyfile's first MiB
// runs through CRC-32 byte by byte; after every byte the four bytes of the running CRC register
// (most significant first) are added modulo 256 into the pool at a cursor that starts at the
// pool's beginning for each keyfile and wraps at its end. The order of the keyfiles does not
// matter. The pool holds 64 bytes, or 128 for a password longer than 64 bytes (VeraCrypt takes
// such passwords since 1.24; TrueCrypt takes at most 64 bytes). The finished pool is then
// combined with the password, which is first padded with zero bytes to the pool's size: byte i
// of the password is replaced by its sum with byte i of the pool, modulo 256.
//
// Earlier versions of this program XORed the password with a 64-byte pool instead; containers
// they made with keyfiles and a password open only with that rule (KeyfileRule::kEarlierXor).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/secure_buffer.h"

constexpr size_t kKeyfilePoolBytes = 64;
constexpr size_t kLongKeyfilePoolBytes = 128;  // for a password longer than kKeyfilePoolBytes
constexpr size_t kKeyfileBytesUsed = 1048576;

enum class KeyfileRule {
  kStandard,    // added modulo 256, the pool sized by the password: what TrueCrypt and VeraCrypt do
  kEarlierXor,  // XORed with the 64-byte pool: what this program did before
};

class KeyfilePool {
 public:
  KeyfilePool() : pool_(kKeyfilePoolBytes), longPool_(kLongKeyfilePoolBytes) {}

  // Mixes one keyfile in (into the pools of both sizes); bytes past kKeyfileBytesUsed are
  // ignored. An empty keyfile changes nothing but still counts (AddKeyfilePaths refuses one).
  void AddKeyfile(const uint8_t* contents, size_t length);

  size_t keyfileCount() const { return count_; }

  // The password bytes to derive the header key from: max(passwordLength, pool size) bytes,
  // password bytes past the pool unchanged. Without any keyfile the password comes back
  // unchanged (no padding), whatever the rule.
  SecureBuffer ApplyTo(const uint8_t* password, size_t passwordLength,
                       KeyfileRule rule = KeyfileRule::kStandard) const;

  // Whether the earlier rule may give other bytes than the standard one: only with keyfiles and
  // a non-empty password (an empty password padded and combined is the pool under both rules).
  bool RulesDiffer(size_t passwordLength) const { return count_ > 0 && passwordLength > 0; }

 private:
  SecureBuffer pool_;
  SecureBuffer longPool_;
  size_t count_ = 0;
};

// Mixes in the keyfiles at `paths`: a file (its first kKeyfileBytesUsed bytes), or a folder,
// meaning every regular file directly inside it that is not hidden (links there are not
// followed). false with *error naming the path that could not be read, an empty keyfile (it
// would protect nothing), or a folder without files.
bool AddKeyfilePaths(const std::vector<std::string>& paths, KeyfilePool* pool,
                     std::string* error);
