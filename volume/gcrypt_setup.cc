// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/gcrypt_setup.h"

#include <gcrypt.h>

#include <mutex>

namespace {
// Room for the handles of a few unlocked volumes; the pool grows by this much when full.
constexpr unsigned kSecurePoolBytes = 256 * 1024;
}  // namespace

bool EnsureGcrypt() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      ready = true;  // someone else in the process set it up already
      return;
    }
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    // Cipher handles opened with GCRY_CIPHER_SECURE keep their key schedules and chaining
    // values in libgcrypt's secure pool: locked pages, wiped when freed, grown on demand. Where
    // the pages cannot be locked (a small RLIMIT_MEMLOCK) the pool works unlocked, as the
    // program's own buffers do, without libgcrypt printing a warning.
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN, 0);
    gcry_control(GCRYCTL_INIT_SECMEM, kSecurePoolBytes, 0);
    gcry_control(GCRYCTL_AUTO_EXPAND_SECMEM, kSecurePoolBytes, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}
