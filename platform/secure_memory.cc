#include "platform/secure_memory.h"

#include <string.h>
#include <sys/mman.h>

void LockMemory(const void* address, size_t length) {
  if (address != nullptr && length != 0) (void)mlock(address, length);
}

void UnlockMemory(const void* address, size_t length) {
  if (address != nullptr && length != 0) (void)munlock(address, length);
}

void WipeMemory(void* address, size_t length) {
  if (address != nullptr && length != 0) explicit_bzero(address, length);
}
