// Comparing floats the way the tests need: by bit pattern, and matrices as value lists.
#pragma once

#include "math/linalg.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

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

// For tables that mix exact and rounded expectations: a tolerance of 0 asks for equality.
inline void expectNearOrEqual(float actual, float expected, float tolerance) {
    if (tolerance == 0) {
        EXPECT_EQ(actual, expected);
    } else {
        EXPECT_NEAR(actual, expected, tolerance);
    }
}

// Every field of the camera, bit for bit.
inline void expectSameCameraBits(const CameraState& actual, const CameraState& expected) {
    EXPECT_EQ(bitsOf(actual.elevation), bitsOf(expected.elevation));
    EXPECT_EQ(bitsOf(actual.azimuth), bitsOf(expected.azimuth));
    EXPECT_EQ(bitsOf(actual.distance), bitsOf(expected.distance));
    EXPECT_EQ(bitsOf(actual.fovy), bitsOf(expected.fovy));
}
