// The unlocked volume: cipher states of the chain, the LRW key with its multiplication tables,
// and where the data area lies. One process-wide instance belongs to the open container; the
// container builder keeps private instances of its own.
#pragma once
#include <tomcrypt.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/secure_buffer.h"
#include "volume/cipher_suite.h"

// An element of GF(2^128) (or of GF(2^64) in `lo` alone) as a big-endian integer: bit k is the
// coefficient of x^k.
struct FieldElement {
  uint64_t hi;
  uint64_t lo;
};

// Bytes the transform whitens and ciphers per round trip through the chain.
constexpr size_t kLrwGroupBytes = 512;

struct CryptoContext {
  symmetric_ECB cipherState[kMaxChainCiphers];  // only the first cipherCount are keyed
  uint8_t lrwKey[16];  // K2 as stored in the header (not reflected); 8 bytes used when B = 8
  int chainId;
  int cipherIndex[kMaxChainCiphers];
  int cipherCount;
  int hashIndex;
  uint64_t dataOffset;  // host file position of data sector 0
  int hiddenVolume;     // 1 when the hidden header opened
  int headerTrial;      // 1 while header trials run: decryption stops after a block without "TRUE"

  // Transform state derived from lrwKey (see LrwTransform).
  int blockSize;                      // B: 16 or 8; 0 while no LRW key is set
  FieldElement byteProduct[8][256];   // K2 times (v << 8p) for index byte p with value v
  FieldElement runProduct[64];        // K2 times (2^(t+1) - 1)
  uint8_t whitening[kLrwGroupBytes];  // whitening values of the current group
  uint8_t work[kLrwGroupBytes];       // the group between the whitenings
};

// Sets lrwKey to the first `blockSize` bytes of `key` (rest zero) and builds the transform's
// tables for it. blockSize is 16 or 8.
void SetLrwKey(CryptoContext* context, const uint8_t* key, int blockSize);

// Keys chain `chainId` into the context: cipher i gets cipherKeys[i*K .. i*K+K-1] with the
// default rounds; the LRW key is lrwKey[0 .. B-1]. Sets chainId, cipherIndex, cipherCount.
// On a library error prints "ecb_start error: %s\n", leaves the remaining ciphers unkeyed and
// returns false.
bool KeyChain(CryptoContext* context, int chainId, const uint8_t* cipherKeys,
              const uint8_t* lrwKey);

// Releases the cipher states through the library and zeros the whole record.
void ClearCryptoContext(CryptoContext* context);

// A context in locked memory, cleared (states released, bytes wiped) when it dies.
class CryptoContextHolder {
 public:
  CryptoContextHolder() = default;
  ~CryptoContextHolder() { ClearCryptoContext(object_.get()); }
  CryptoContextHolder(const CryptoContextHolder&) = delete;
  CryptoContextHolder& operator=(const CryptoContextHolder&) = delete;
  CryptoContext* get() { return object_.get(); }
  CryptoContext* operator->() { return object_.get(); }

 private:
  SecureObject<CryptoContext> object_;
};

// The process-wide context of the open container, or nullptr when no volume is unlocked.
// DecryptVolumeHeader creates it; the container layer releases it when the container closes.
CryptoContext* GetCryptoContext();
// Releases the cipher states, wipes the context and frees it. Harmless without a context.
void ReleaseCryptoContext();
// Makes `holder` the process-wide context, releasing any previous one.
void InstallCryptoContext(std::unique_ptr<CryptoContextHolder> holder);
