// SPDX-License-Identifier: GPL-3.0-or-later
// The libgcrypt-backed descriptors against the reference descriptors (LibTomCrypt's, ours for
// Serpent) on random keys and runs of 1 to 4096 blocks, and against published vectors.
#include "volume/gcrypt_block_cipher.h"

#include <gtest/gtest.h>
#include <tomcrypt.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/test_bytes.h"
#include "volume/serpent.h"

namespace {

struct RoutePair {
  const ltc_cipher_descriptor* fast;
  const ltc_cipher_descriptor* reference;
  int keyLength;
};

const RoutePair kPairs[] = {
    {&serpent_gcrypt_desc, &serpent_desc, 32},   {&serpent_gcrypt_desc, &serpent_desc, 16},
    {&twofish_gcrypt_desc, &twofish_desc, 32},   {&twofish_gcrypt_desc, &twofish_desc, 16},
    {&blowfish_gcrypt_desc, &blowfish_desc, 56}, {&blowfish_gcrypt_desc, &blowfish_desc, 16},
    {&cast5_gcrypt_desc, &cast5_desc, 16},       {&des3_gcrypt_desc, &des3_desc, 24},
    {&des3_gcrypt_desc, &des3_desc, 16},
};

// Both descriptors keyed alike; released at the end.
class Keyed {
 public:
  Keyed(const RoutePair& pair, const uint8_t* key) : pair_(pair) {
    fastOk_ = pair.fast->setup(key, pair.keyLength, 0, &fast_) == CRYPT_OK;
    referenceOk_ = pair.reference->setup(key, pair.keyLength, 0, &reference_) == CRYPT_OK;
  }
  ~Keyed() {
    if (fastOk_) pair_.fast->done(&fast_);
    if (referenceOk_ && pair_.reference->done != nullptr) pair_.reference->done(&reference_);
  }
  bool ok() const { return fastOk_ && referenceOk_; }

  // The reference, one block at a time.
  std::vector<uint8_t> Reference(bool encrypt, const std::vector<uint8_t>& in) {
    const size_t b = static_cast<size_t>(pair_.reference->block_length);
    std::vector<uint8_t> out(in.size());
    for (size_t at = 0; at < in.size(); at += b) {
      if (encrypt) {
        pair_.reference->ecb_encrypt(&in[at], &out[at], &reference_);
      } else {
        pair_.reference->ecb_decrypt(&in[at], &out[at], &reference_);
      }
    }
    return out;
  }

  // The fast route in one multi-block call, out of place or in place.
  std::vector<uint8_t> Fast(bool encrypt, const std::vector<uint8_t>& in, bool inPlace) {
    const unsigned long blocks = in.size() / pair_.fast->block_length;
    std::vector<uint8_t> out = inPlace ? in : std::vector<uint8_t>(in.size());
    const uint8_t* from = inPlace ? out.data() : in.data();
    const int err = encrypt ? pair_.fast->accel_ecb_encrypt(from, out.data(), blocks, &fast_)
                            : pair_.fast->accel_ecb_decrypt(from, out.data(), blocks, &fast_);
    EXPECT_EQ(err, CRYPT_OK);
    return out;
  }

 private:
  const RoutePair& pair_;
  symmetric_key fast_, reference_;
  bool fastOk_ = false, referenceOk_ = false;
};

TEST(GcryptBlockCipherTest, SameNamesIdsAndSizesAsTheReference) {
  for (const RoutePair& p : kPairs) {
    SCOPED_TRACE(p.reference->name);
    EXPECT_STREQ(p.fast->name, p.reference->name);
    EXPECT_EQ(p.fast->ID, p.reference->ID);
    EXPECT_EQ(p.fast->min_key_length, p.reference->min_key_length);
    EXPECT_EQ(p.fast->max_key_length, p.reference->max_key_length);
    EXPECT_EQ(p.fast->block_length, p.reference->block_length);
    EXPECT_EQ(p.fast->default_rounds, p.reference->default_rounds);
  }
}

// Lengths around the library's piece size (4096 bytes: 256 or 512 blocks) and the extremes.
TEST(GcryptBlockCipherTest, EveryRunLengthBothDirectionsInAndOutOfPlaceEqualsTheReference) {
  std::mt19937 random(20261215);
  const unsigned long kBlockCounts[] = {1, 2, 3, 31, 32, 255, 256, 257, 511, 512, 513, 4096};
  for (const RoutePair& p : kPairs) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(p.reference->name) + " key " + std::to_string(p.keyLength) +
                   " round " + std::to_string(round));
      std::vector<uint8_t> key(static_cast<size_t>(p.keyLength));
      for (uint8_t& k : key) k = static_cast<uint8_t>(random());
      Keyed keyed(p, key.data());
      ASSERT_TRUE(keyed.ok());
      for (unsigned long blocks : kBlockCounts) {
        SCOPED_TRACE(blocks);
        std::vector<uint8_t> data(blocks * p.fast->block_length);
        for (uint8_t& d : data) d = static_cast<uint8_t>(random());
        for (bool encrypt : {true, false}) {
          const std::vector<uint8_t> expected = keyed.Reference(encrypt, data);
          EXPECT_EQ(keyed.Fast(encrypt, data, false), expected);
          EXPECT_EQ(keyed.Fast(encrypt, data, true), expected);
        }
      }
    }
  }
}

struct PublishedVector {
  const char* source;
  const ltc_cipher_descriptor* cipher;
  const char* key;
  const char* plain;
  const char* encrypted;
};

TEST(GcryptBlockCipherTest, PublishedVectors) {
  const PublishedVector kVectors[] = {
      {"Twofish paper, 256-bit key, zero key and block", &twofish_gcrypt_desc,
       "0000000000000000000000000000000000000000000000000000000000000000",
       "00000000000000000000000000000000", "57ff739d4dc92c1bd7fc01700cc8216f"},
      {"Blowfish, Schneier's vectors, zero key and block", &blowfish_gcrypt_desc,
       "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"RFC 2144 B.1, 128-bit key", &cast5_gcrypt_desc, "0123456712345678234567893456789a",
       "0123456789abcdef", "238b4fe5847e44b2"},
      {"NIST SP 800-67 example, three keys", &des3_gcrypt_desc,
       "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663",
       "a826fd8ce53b855f"},
  };
  for (const PublishedVector& v : kVectors) {
    SCOPED_TRACE(v.source);
    const auto key = FromHex(v.key), plain = FromHex(v.plain), encrypted = FromHex(v.encrypted);
    symmetric_key skey;
    ASSERT_EQ(v.cipher->setup(key.data(), static_cast<int>(key.size()), 0, &skey), CRYPT_OK);
    std::vector<uint8_t> out(plain.size()), back(plain.size());
    EXPECT_EQ(v.cipher->ecb_encrypt(plain.data(), out.data(), &skey), CRYPT_OK);
    EXPECT_EQ(v.cipher->ecb_decrypt(out.data(), back.data(), &skey), CRYPT_OK);
    v.cipher->done(&skey);
    EXPECT_EQ(out, encrypted);
    EXPECT_EQ(back, plain);
  }
}

// Keys libgcrypt calls weak are keys like any other to the container format and to the
// reference: the route keys them and computes the reference's function in both directions.
TEST(GcryptBlockCipherTest, KeysTheLibraryCallsWeakAreKeyedAsTheReferenceKeysThem) {
  struct WeakKey {
    const char* why;
    RoutePair pair;
    const char* hex;
  };
  const WeakKey cases[] = {
      {"Triple DES whose first DES key is a weak DES key", {&des3_gcrypt_desc, &des3_desc, 24},
       "0101010101010101" "23456789abcdef01" "456789abcdef0123"},
      {"Triple DES with K1 = K2", {&des3_gcrypt_desc, &des3_desc, 24},
       "0123456789abcdef0123456789abcdeffedcba9876543210"},
      // Found by keying random keys: one of its S-boxes holds a value twice.
      {"Blowfish with a repeated S-box entry", {&blowfish_gcrypt_desc, &blowfish_desc, 16},
       "6adb4d6d31d7209c94052f8935695be1"},
  };
  std::mt19937_64 rng(5);
  for (const WeakKey& c : cases) {
    SCOPED_TRACE(c.why);
    const auto key = FromHex(c.hex);
    Keyed keyed(c.pair, key.data());
    ASSERT_TRUE(keyed.ok());
    std::vector<uint8_t> data(64 * static_cast<size_t>(c.pair.fast->block_length));
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (bool encrypt : {true, false})
      EXPECT_EQ(keyed.Fast(encrypt, data, false), keyed.Reference(encrypt, data));
  }
}

TEST(GcryptBlockCipherTest, UnsupportedKeyLengthsAndRoundsAreRefused) {
  uint8_t key[64] = {};
  symmetric_key skey;
  EXPECT_EQ(twofish_gcrypt_desc.setup(key, 24, 0, &skey), CRYPT_INVALID_KEYSIZE);
  EXPECT_EQ(cast5_gcrypt_desc.setup(key, 10, 0, &skey), CRYPT_INVALID_KEYSIZE);
  EXPECT_EQ(des3_gcrypt_desc.setup(key, 8, 0, &skey), CRYPT_INVALID_KEYSIZE);
  EXPECT_EQ(serpent_gcrypt_desc.setup(key, 32, 12, &skey), CRYPT_INVALID_ROUNDS);
}

}  // namespace
