// SPDX-License-Identifier: GPL-3.0-or-later
// The fused AES-LRW loop, written once for any register width. Each engine file
// (aes_lrw_aesni.cc, aes_lrw_vaes256.cc, aes_lrw_vaes512.cc) includes this header with its
// instruction set switched on for the functions that follow, and calls RunLanes<Lanes> with a
// Lanes type: a register of Lanes::kBlocks blocks, Load/Store of the first n of them (n from 1 to
// kBlocks; the rest of the register is zero on load and untouched in memory on store),
// Broadcast of one 16-byte value to every block, Xor and the four AES round instructions.
//
// Nothing but this loop may be included after the switch: an inline function compiled there
// would carry the wider instructions into code that runs on any CPU.
//
// Blocks run in the aligned runs of 32 that share one K2 * base (see aes_lrw.h); a run goes
// through the rounds eight registers at a time, the last group with as many registers as it
// needs and the last register possibly partial.
#ifndef VL_AES_LRW_KERNEL_H
#define VL_AES_LRW_KERNEL_H

namespace {

constexpr int kRegisters = 8;  // registers in flight per group: covers the AES latency

template <class Lanes, bool kEncrypt, int kCount>
inline void Group(const typename Lanes::V* keys, typename Lanes::V first, typename Lanes::V last,
                  const uint8_t* offsets, const uint8_t* in, uint8_t* out, int blocks) {
  using V = typename Lanes::V;
  constexpr int kWidth = Lanes::kBlocks;
  const int tail = blocks - (kCount - 1) * kWidth;  // blocks in the last register
  V t[kCount], x[kCount];
  for (int v = 0; v < kCount; ++v) {
    const int at = 16 * kWidth * v;
    const int n = v == kCount - 1 ? tail : kWidth;
    t[v] = Lanes::Load(offsets + at, n);
    x[v] = Lanes::Xor(Lanes::Load(in + at, n), Lanes::Xor(first, t[v]));
  }
  for (int r = 1; r < 14; ++r) {
    for (int v = 0; v < kCount; ++v) {
      x[v] = kEncrypt ? Lanes::Encrypt(x[v], keys[r]) : Lanes::Decrypt(x[v], keys[r]);
    }
  }
  for (int v = 0; v < kCount; ++v) {
    const V k = Lanes::Xor(last, t[v]);
    x[v] = kEncrypt ? Lanes::EncryptLast(x[v], k) : Lanes::DecryptLast(x[v], k);
    Lanes::Store(out + 16 * kWidth * v, x[v], v == kCount - 1 ? tail : kWidth);
  }
}

// The blocks of one run (1 to 32) that share `first` = K0 ^ K2 * base and `last` = K14 ^ K2 *
// base; offsets points at K2 * j for the run's first block j.
template <class Lanes, bool kEncrypt>
inline void Run(const typename Lanes::V* keys, typename Lanes::V first, typename Lanes::V last,
                const uint8_t* offsets, const uint8_t* in, uint8_t* out, int blocks) {
  constexpr int kGroup = kRegisters * Lanes::kBlocks;
  for (; blocks >= kGroup; blocks -= kGroup) {
    Group<Lanes, kEncrypt, kRegisters>(keys, first, last, offsets, in, out, kGroup);
    offsets += 16 * kGroup;
    in += 16 * kGroup;
    out += 16 * kGroup;
  }
  switch ((blocks + Lanes::kBlocks - 1) / Lanes::kBlocks) {
    case 0:
      break;
    case 1:
      Group<Lanes, kEncrypt, 1>(keys, first, last, offsets, in, out, blocks);
      break;
    case 2:
      Group<Lanes, kEncrypt, 2>(keys, first, last, offsets, in, out, blocks);
      break;
    case 3:
      Group<Lanes, kEncrypt, 3>(keys, first, last, offsets, in, out, blocks);
      break;
    case 4:
      Group<Lanes, kEncrypt, 4>(keys, first, last, offsets, in, out, blocks);
      break;
    case 5:
      Group<Lanes, kEncrypt, 5>(keys, first, last, offsets, in, out, blocks);
      break;
    case 6:
      Group<Lanes, kEncrypt, 6>(keys, first, last, offsets, in, out, blocks);
      break;
    case 7:
      Group<Lanes, kEncrypt, 7>(keys, first, last, offsets, in, out, blocks);
      break;
    default:
      Group<Lanes, kEncrypt, 8>(keys, first, last, offsets, in, out, blocks);
      break;
  }
}

// LRW over `blocks` blocks from block index `index`, in and out possibly the same buffer. The
// round keys go to every block of a register once per call; base moves from one run to the next
// by the context's run steps. Copies of keys on the stack are wiped before returning.
template <class Lanes, bool kEncrypt>
void RunLanes(const CryptoContext* context, const uint8_t* in, uint8_t* out, size_t blocks,
              uint64_t index) {
  using V = typename Lanes::V;
  const uint8_t(*roundKeys)[16] =
      kEncrypt ? context->aesLrwEncryptKeys : context->aesLrwDecryptKeys;
  struct {
    V keys[15];
    V first, last;
    alignas(16) uint8_t base[16];
  } secrets;
  for (int r = 0; r < 15; ++r) secrets.keys[r] = Lanes::Broadcast(roundKeys[r]);
  LrwWhitening(context, index & ~uint64_t{31}, secrets.base);
  while (blocks > 0) {
    const int j = static_cast<int>(index & 31);
    const int run = blocks < static_cast<size_t>(32 - j) ? static_cast<int>(blocks) : 32 - j;
    const V base = Lanes::Broadcast(secrets.base);
    secrets.first = Lanes::Xor(secrets.keys[0], base);
    secrets.last = Lanes::Xor(secrets.keys[14], base);
    Run<Lanes, kEncrypt>(secrets.keys, secrets.first, secrets.last, context->aesLrwOffsets[j], in,
                         out, run);
    in += 16 * run;
    out += 16 * run;
    blocks -= static_cast<size_t>(run);
    if (blocks > 0) {
      // The next run's base is this one's plus 32: the bits that change are the trailing ones
      // of index >> 5 and the zero above them; all 59 bits when the index wraps to 0.
      const int ones = __builtin_ctzll(~(index >> 5));
      const int step = ones < 59 ? ones : 58;
      for (int b = 0; b < 16; ++b) secrets.base[b] ^= context->aesLrwRunSteps[step][b];
    }
    index += static_cast<uint64_t>(run);
  }
  WipeMemory(&secrets, sizeof(secrets));
}

template <class Lanes>
void RunLanes(const CryptoContext* context, int direction, const uint8_t* in, uint8_t* out,
              size_t blocks, uint64_t index) {
  if (direction == kEncrypt) {
    RunLanes<Lanes, true>(context, in, out, blocks, index);
  } else {
    RunLanes<Lanes, false>(context, in, out, blocks, index);
  }
}

}  // namespace

#endif  // VL_AES_LRW_KERNEL_H
