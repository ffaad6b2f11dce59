#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cps/core/crypto.hpp"

namespace cps {

// Overwrites the storage of a value with zeros (secureWipe is not optimised away).
// A string is wiped up to its capacity: its short-string buffer and whatever an earlier,
// longer content left behind.
inline void wipe(std::string& text) { secureWipe(text.data(), text.capacity()); }
inline void wipe(std::vector<std::uint8_t>& bytes) { secureWipe(bytes.data(), bytes.capacity()); }
template <std::size_t N>
void wipe(std::array<std::uint8_t, N>& bytes) {
  secureWipe(bytes.data(), bytes.size());
}

// A password, key or credential value that is wiped when it goes out of scope. A move
// copies and wipes the source, so no stray copy survives in the moved-from object.
template <class T>
class Secret {
 public:
  Secret() = default;
  template <class... Args>
  explicit Secret(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  Secret(const Secret&) = default;
  Secret(Secret&& other) : value_(other.value_) { wipe(other.value_); }
  Secret& operator=(const Secret& other) {
    if (this != &other) {
      wipe(value_);
      value_ = other.value_;
    }
    return *this;
  }
  Secret& operator=(Secret&& other) {
    if (this != &other) {
      *this = static_cast<const Secret&>(other);
      wipe(other.value_);
    }
    return *this;
  }
  ~Secret() { wipe(value_); }

  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
};

// Hands out memory like std::allocator and wipes it before taking it back, for buffers
// that grow (and so move) while they hold secrets.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) {
    secureWipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};

// Text whose every former buffer is wiped.
using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Wipes what a string's buffer holds beyond its content (left there by an erase).
inline void wipeSpare(WipedString& text) {
  secureWipe(text.data() + text.size(), text.capacity() - text.size());
}

template <std::size_t N>
using SecretBlock = Secret<std::array<std::uint8_t, N>>;
using SecretBytes = Secret<std::vector<std::uint8_t>>;
using SecretText = Secret<std::string>;

}  // namespace cps
