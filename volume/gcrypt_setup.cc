#include "volume/gcrypt_setup.h"

#include <gcrypt.h>

#include <mutex>

bool EnsureGcrypt() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      ready = true;  // someone else in the process set it up already
      return;
    }
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    // Keys live in this program's own locked buffers; libgcrypt's secure pool is not used.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}
