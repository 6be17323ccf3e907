// SPDX-License-Identifier: GPL-3.0-or-later
// A heap buffer for keys and plaintext: locked in RAM for its whole life, zeroed before release.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/secure_memory.h"

class SecureBuffer {
 public:
  SecureBuffer() = default;
  // Zero-filled buffer of `size` bytes.
  explicit SecureBuffer(size_t size) { Reset(size); }
  ~SecureBuffer() { Release(); }

  SecureBuffer(const SecureBuffer&) = delete;
  SecureBuffer& operator=(const SecureBuffer&) = delete;
  SecureBuffer(SecureBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  SecureBuffer& operator=(SecureBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }

  // Wipes and frees the old contents, then holds `size` zero bytes.
  void Reset(size_t size) {
    Release();
    if (size == 0) return;
    data_ = new uint8_t[size]();
    size_ = size;
    LockMemory(data_, size_);
  }

  // Zeros the contents, keeping the allocation.
  void Wipe() { WipeMemory(data_, size_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }

 private:
  void Release() {
    if (data_ == nullptr) return;
    WipeMemory(data_, size_);
    UnlockMemory(data_, size_);
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A fixed-size object (a key schedule, a context record) that is locked while it lives and
// zeroed when it dies. T must be trivially copyable.
template <typename T>
class SecureObject {
 public:
  SecureObject() : buffer_(sizeof(T)) {}
  T* get() { return reinterpret_cast<T*>(buffer_.data()); }
  const T* get() const { return reinterpret_cast<const T*>(buffer_.data()); }
  T* operator->() { return get(); }
  T& operator*() { return *get(); }
  void Wipe() { buffer_.Wipe(); }

 private:
  SecureBuffer buffer_;
};
