// The keyfile pool of the TrueCrypt (4.0 on) and VeraCrypt formats. Each keyfile's first MiB
// runs through CRC-32 byte by byte; after every byte the four bytes of the running CRC register
// (most significant first) are added modulo 256 into the pool at a cursor that starts at the
// pool's beginning for each keyfile and wraps at its end. The order of the keyfiles does not
// matter. The finished pool is then combined with the password, which is first padded with zero
// bytes to the pool's size: byte i of the password (i below the pool size) is XORed with byte i
// of the pool; password bytes past the pool stay as they are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/secure_buffer.h"

constexpr size_t kKeyfilePoolBytes = 64;
constexpr size_t kKeyfileBytesUsed = 1048576;

class KeyfilePool {
 public:
  explicit KeyfilePool(size_t poolBytes = kKeyfilePoolBytes) : pool_(poolBytes) {}

  // Mixes one keyfile in; bytes past kKeyfileBytesUsed are ignored. An empty keyfile changes
  // nothing but still counts.
  void AddKeyfile(const uint8_t* contents, size_t length);

  size_t keyfileCount() const { return count_; }
  const SecureBuffer& pool() const { return pool_; }

  // The password bytes to derive the header key from: max(passwordLength, pool size) bytes.
  // Without any keyfile the password comes back unchanged (no padding).
  SecureBuffer ApplyTo(const uint8_t* password, size_t passwordLength) const;

 private:
  SecureBuffer pool_;
  size_t count_ = 0;
};

// Mixes in the keyfiles at `paths`: a file (its first kKeyfileBytesUsed bytes), or a folder,
// meaning every regular file directly inside it that is not hidden (links there are not
// followed). false with *error naming the path that could not be read, or a folder without
// files.
bool AddKeyfilePaths(const std::vector<std::string>& paths, KeyfilePool* pool,
                     std::string* error);
