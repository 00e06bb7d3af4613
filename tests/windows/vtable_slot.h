#pragma once
// The vtable slot that the compiler gave a virtual method of a COM interface.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumerik::testing {

// A pointer to a virtual member function holds 1 + the method's byte offset in the vtable (the
// Itanium C++ ABI of g++).
template <class Class, class Method>
std::size_t slot_of(Method Class::*method) {
  struct {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } raw;
  static_assert(sizeof(raw) == sizeof(method));
  std::memcpy(&raw, &method, sizeof(raw));
  EXPECT_EQ(raw.pointer & 1, 1u) << "not a virtual method";
  return (raw.pointer - 1) / sizeof(void*);
}

}  // namespace lumerik::testing
