// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/header_kdf.h"

#include <gcrypt.h>
#include <gtest/gtest.h>
#include <tomcrypt.h>

#include <atomic>
#include <string>
#include <vector>

#include "volume/cipher_suite.h"
#include "volume/gcrypt_setup.h"
#include "volume/pbkdf2.h"
#include "tests/support/test_bytes.h"

namespace {

std::vector<uint8_t> Pbkdf2(HeaderKdf kdf, const std::vector<uint8_t>& password,
                            const std::vector<uint8_t>& salt, uint32_t iterations, size_t length) {
  std::vector<uint8_t> out(length);
  EXPECT_TRUE(DerivePbkdf2(kdf, password.data(), password.size(), salt.data(), salt.size(),
                           iterations, out.data(), out.size()));
  return out;
}

// The hash under each PBKDF2 PRF, against its standard's example.
TEST(HeaderKdf, HashesMatchTheirStandardsExamples) {
  ASSERT_TRUE(EnsureGcrypt());
  struct {
    const char* source;
    HeaderKdf kdf;
    std::string message;
    const char* digest;
  } cases[] = {
      {"FIPS 180-4 example", HeaderKdf::kSha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3"
       "feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"FIPS 180-4 example", HeaderKdf::kSha256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"ISO/IEC 10118-3 example", HeaderKdf::kWhirlpool, "abc",
       "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e349571"
       "14cbd6c797fc9d95d8b582d225292076d4eef5"},
      {"RIPEMD-160 authors' example", HeaderKdf::kRipemd160, "abc",
       "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"RFC 7693 appendix B", HeaderKdf::kBlake2s, "abc",
       "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"},
      {"RFC 6986 section 10.1 (M1, bytes in memory order)", HeaderKdf::kStreebog,
       "012345678901234567890123456789012345678901234567890123456789012",
       "1b54d01a4af5b9d5cc3d86d68d285462b19abc2475222f35c085122be4ba1ffa00ad30f8767b3a82384c6574"
       "f024c311e2a481332b08ef7f41797891c1646f48"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const int hash = HeaderKdfDetails(c.kdf).gcryptHash;
    std::vector<uint8_t> digest(gcry_md_get_algo_dlen(hash));
    gcry_md_hash_buffer(hash, digest.data(), c.message.data(), c.message.size());
    EXPECT_EQ(digest, FromHex(c.digest));
  }
}

// HMAC-Streebog-512 of RFC 7836 section 4.1.2, which the Streebog PRF runs on.
TEST(HeaderKdf, HmacStreebogMatchesRfc7836) {
  ASSERT_TRUE(EnsureGcrypt());
  const auto key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto text = FromHex("0126bdb87800af214341456563780100");
  gcry_md_hd_t handle;
  ASSERT_EQ(gcry_md_open(&handle, GCRY_MD_STRIBOG512, GCRY_MD_FLAG_HMAC), 0u);
  ASSERT_EQ(gcry_md_setkey(handle, key.data(), key.size()), 0u);
  gcry_md_write(handle, text.data(), text.size());
  std::vector<uint8_t> mac(gcry_md_read(handle, 0), gcry_md_read(handle, 0) + 64);
  gcry_md_close(handle);
  EXPECT_EQ(mac, FromHex("a59bab22ecae19c65fbde6e5f4e9f5d8549d31f037f9df9b905500e171923a773d5f15"
                         "30f2ed7e964cb2eedc29e9ad2f3afe93b2814f79f5000ffc0366c251e6"));
}

TEST(HeaderKdf, Pbkdf2MatchesPublishedVectors) {
  struct {
    const char* source;
    HeaderKdf kdf;
    std::string password, salt;
    uint32_t iterations;
    const char* expected;
  } cases[] = {
      {"RFC 7914 section 11", HeaderKdf::kSha256, "passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d"
       "77ef317c71b845b1e30bd509112041d3a19783"},
      {"RFC 7914 section 11", HeaderKdf::kSha256, "Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51"
       "c9b3176a272bdebba1d078478f62b397f33c8d"},
      {"R 50.1.111-2016 example 1", HeaderKdf::kStreebog, "password", "salt", 1,
       "64770af7f748c3b1c9ac831dbcfd85c26111b30a8a657ddc3056b80ca73e040d2854fd36811f6d825cc4ab66ec"
       "0a68a490a9e5cf5156b3a2b7eecddbf9a16b47"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.iterations));
    EXPECT_EQ(Pbkdf2(c.kdf, Bytes(c.password), Bytes(c.salt), c.iterations, 64),
              FromHex(c.expected));
  }
}

// libgcrypt's PBKDF2 against this program's own LibTomCrypt-based one, for every PRF the latter
// can run: empty, short, block-sized and longer-than-a-block passwords (HMAC hashes those),
// and outputs as long as a three-cipher chain's keys.
TEST(HeaderKdf, Pbkdf2AgreesWithTheLibTomCryptImplementation) {
  ASSERT_EQ(RegisterCrypto(), 0);
  struct {
    HeaderKdf kdf;
    const ltc_hash_descriptor* descriptor;
  } prfs[] = {{HeaderKdf::kSha512, &sha512_desc},
              {HeaderKdf::kSha256, &sha256_desc},
              {HeaderKdf::kWhirlpool, &whirlpool_desc},
              {HeaderKdf::kRipemd160, &rmd160_desc},
              {HeaderKdf::kBlake2s, &blake2s_256_desc}};
  std::vector<uint8_t> salt(64);
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(0xA5 ^ i);
  for (const auto& prf : prfs) {
    const int index = register_hash(prf.descriptor);
    ASSERT_GE(index, 0);
    for (size_t passwordLength : {size_t{0}, size_t{1}, size_t{64}, size_t{65}, size_t{200}}) {
      SCOPED_TRACE(std::string(HeaderKdfDetails(prf.kdf).name) + " password " +
                   std::to_string(passwordLength));
      std::vector<uint8_t> password(passwordLength);
      for (size_t i = 0; i < passwordLength; ++i) password[i] = static_cast<uint8_t>(i * 7 + 1);
      std::vector<uint8_t> reference(192);
      ASSERT_EQ(Pbkdf2Hmac(password.data(), password.size(), salt.data(), salt.size(), 3, index,
                           reference.data(), reference.size()),
                CRYPT_OK);
      EXPECT_EQ(Pbkdf2(prf.kdf, password, salt, 3, 192), reference);
    }
  }
}

TEST(HeaderKdf, RefusesArgon2AndZeroIterationsAsPbkdf2) {
  uint8_t out[32];
  const uint8_t salt[4] = {1, 2, 3, 4};
  EXPECT_FALSE(DerivePbkdf2(HeaderKdf::kArgon2id, salt, 4, salt, 4, 1, out, 32));
  EXPECT_FALSE(DerivePbkdf2(HeaderKdf::kSha512, salt, 4, salt, 4, 0, out, 32));
}

// RFC 9106 section 5.3.
TEST(HeaderKdf, Argon2idMatchesRfc9106) {
  const std::vector<uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03),
      associated(12, 0x04);
  std::vector<uint8_t> tag(32);
  ASSERT_TRUE(DeriveArgon2id(password.data(), password.size(), salt.data(), salt.size(),
                             Argon2Cost{32, 3, 4}, secret.data(), secret.size(), associated.data(),
                             associated.size(), tag.data(), tag.size()));
  EXPECT_EQ(tag, FromHex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

// A stop request ends an Argon2id derivation between slices (four a pass): the hook raises the
// flag after the first pass, and no slice runs after it. Without a stop every slice runs.
TEST(HeaderKdf, Argon2idStopsBetweenSlices) {
  const std::vector<uint8_t> password(8, 0x01), salt(16, 0x02);
  std::vector<uint8_t> tag(64);
  const Argon2Cost cost{8 * 1024, 3, 1};
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped after the first pass" : "not stopped");
    std::atomic<bool> cancel{false};
    std::vector<uint32_t> slices;
    const bool derived = DeriveArgon2id(
        password.data(), password.size(), salt.data(), salt.size(), cost, nullptr, 0, nullptr, 0,
        tag.data(), tag.size(), &cancel, [&](uint32_t done) {
          slices.push_back(done);
          if (stop && done == 4) cancel = true;
        });
    EXPECT_EQ(derived, !stop);
    ASSERT_FALSE(slices.empty());
    EXPECT_EQ(slices.back(), stop ? 4u : 12u);
    EXPECT_EQ(slices.size(), slices.back());
  }
}

// The output blocks of a PBKDF2 derivation, each derived on its own, are the library's
// derivation piece by piece, for every PRF (RIPEMD-160's tenth block reaching past 192 bytes).
TEST(HeaderKdf, Pbkdf2BlocksAreTheDerivationsPieces) {
  const std::vector<uint8_t> password = Bytes("pass word"), salt(64, 0x5A);
  for (const HeaderKdfInfo& info : kHeaderKdfs) {
    if (info.kdf == HeaderKdf::kArgon2id) {
      EXPECT_EQ(Pbkdf2BlockBytes(info.kdf), 0u);
      continue;
    }
    SCOPED_TRACE(info.name);
    const size_t digest = Pbkdf2BlockBytes(info.kdf);
    const size_t blocks = (192 + digest - 1) / digest;
    const std::vector<uint8_t> whole = Pbkdf2(info.kdf, password, salt, 1200, blocks * digest);
    std::vector<uint8_t> pieces(blocks * digest);
    for (size_t b = 0; b < blocks; ++b) {
      ASSERT_TRUE(DerivePbkdf2Block(info.kdf, password.data(), password.size(), salt.data(),
                                    salt.size(), 1200, static_cast<uint32_t>(b + 1),
                                    pieces.data() + b * digest, nullptr));
    }
    EXPECT_EQ(pieces, whole);
  }
  uint8_t out[64];
  EXPECT_FALSE(DerivePbkdf2Block(HeaderKdf::kSha512, password.data(), password.size(),
                                 salt.data(), salt.size(), 1200, 0, out, nullptr));
}

// Iteration counts and PIM rules as the formats' documentation states them, with its examples.
TEST(HeaderKdf, IterationCountsAndPim) {
  EXPECT_EQ(HeaderKdfDetails(HeaderKdf::kRipemd160).trueCryptIterations, 2000);
  EXPECT_EQ(HeaderKdfDetails(HeaderKdf::kSha512).trueCryptIterations, 1000);
  EXPECT_EQ(HeaderKdfDetails(HeaderKdf::kWhirlpool).trueCryptIterations, 1000);
  EXPECT_EQ(HeaderKdfDetails(HeaderKdf::kSha256).trueCryptIterations, 0);

  for (HeaderKdf kdf : {HeaderKdf::kSha512, HeaderKdf::kSha256, HeaderKdf::kWhirlpool,
                        HeaderKdf::kStreebog, HeaderKdf::kBlake2s}) {
    EXPECT_EQ(VeraCryptIterations(kdf, 0), 500000u);
    EXPECT_EQ(VeraCryptIterations(kdf, 485), 500000u);  // "equivalent to a PIM value of 485"
  }
  EXPECT_EQ(VeraCryptIterations(HeaderKdf::kRipemd160, 0), 655331u);
  EXPECT_EQ(VeraCryptIterations(HeaderKdf::kSha512, 1), 16000u);
  EXPECT_EQ(VeraCryptIterations(HeaderKdf::kRipemd160, 231), 246000u);
  EXPECT_EQ(VeraCryptIterations(HeaderKdf::kArgon2id, 0), 0u);
  EXPECT_EQ(VeraCryptIterations(HeaderKdf::kSha512, -1), 0u);

  struct {
    int pim;
    uint32_t mebibytes, passes;
  } argon[] = {{0, 416, 6}, {1, 64, 3}, {2, 96, 3}, {12, 416, 6}, {31, 1024, 13}, {32, 1024, 14}};
  for (const auto& a : argon) {
    SCOPED_TRACE(a.pim);
    const Argon2Cost cost = VeraCryptArgon2Cost(a.pim);
    EXPECT_EQ(cost.memoryKiB, a.mebibytes * 1024);
    EXPECT_EQ(cost.passes, a.passes);
    EXPECT_EQ(cost.lanes, 1u);
  }
  ASSERT_NE(FindHeaderKdf("streebog"), nullptr);
  EXPECT_EQ(FindHeaderKdf("streebog")->kdf, HeaderKdf::kStreebog);
  EXPECT_EQ(FindHeaderKdf("sha1"), nullptr);
}

}  // namespace
