// SPDX-License-Identifier: GPL-3.0-or-later
// Where a hidden volume lies, learnt from its header alone: for protecting it while its outer
// volume is changed. The trials key a private context of their own, so the outer volume may be
// open (or about to be opened) at the same time.
#pragma once
#include <cstddef>
#include <cstdint>

// Tries `password` on the hidden header (512 raw bytes, as read from its place in the file) with
// every hash and chain, as the open does. true with the hidden volume's size H in *hiddenSize when
// one combination opens it; false when none does (or a derivation failed). Key material lives in
// locked memory and is wiped before the call returns.
[[nodiscard]] bool ReadHiddenVolumeSize(const uint8_t* hiddenHeader, const char* password, size_t passwordLength,
                          uint64_t* hiddenSize);
