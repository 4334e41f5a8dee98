// Comparing floats the way the tests need: by bit pattern, and matrices as value lists.
#pragma once

#include "math/linalg.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

inline std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The elements in storage (column-major) order; == on these compares values, so +0 == -0.
inline std::vector<float> valuesOf(const Mat4& m) { return {m.m, m.m + 16}; }
inline std::vector<float> valuesOf(const Mat3& m) { return {m.m, m.m + 9}; }
