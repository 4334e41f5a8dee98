// Bit-exact checks of the vector and matrix math.
#include "math/linalg.hpp"
#include "support/floats.hpp"

#include <gtest/gtest.h>

namespace {

// M x (p, 1), dropping w: enough for the affine and viewing transforms checked here.
Vec3 transformPoint(const Mat4& m, Vec3 p) {
    // Matrices are stored column by column: element (row r, column c) is m[4 * c + r], so the
    // translation sits in m[12] to m[14].
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
            m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Exact equality without a tolerance, though == takes -0 and +0 as equal; checks that must tell
// them apart compare bitsOf instead.
void expectPoint(Vec3 actual, Vec3 expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

TEST(Math, AngleConstantsHaveTheirBitPatterns) {
    EXPECT_EQ(bitsOf(DEG2RAD), 0x3C8EFA35u);
    EXPECT_EQ(bitsOf(RAD2DEG), 0x42652EE0u);
}

TEST(Math, PerspectiveOfTheStartCamera) {
    const Mat4 p = perspective(30.0f, 1024.0f / 786.0f, 0.1f, 1000.0f);
    EXPECT_EQ(bitsOf(p[5]), bitsOf(3.7320509f));  // q = 1 / tan(15 degrees)
    EXPECT_EQ(bitsOf(p[0]), bitsOf(2.8646407f));  // q / aspect
    // -(far + near) / (far - near) = -1000.1 / 999.9, about -1.0002.
    EXPECT_EQ(bitsOf(p[10]), 0xBF80068Du);
    // -2 * far * near / (far - near) = -200 / 999.9, about -0.20002.
    EXPECT_EQ(bitsOf(p[14]), 0xBE4CD20Bu);
    // Makes the clip w equal to -z, the distance in front of the camera.
    EXPECT_EQ(p[11], -1.0f);
    // Comparing bits makes a stray -0 fail here too.
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) {
        EXPECT_EQ(bitsOf(p[i]), 0u) << "index " << i;
    }
}

TEST(Math, IdentityIsANeutralFactorOnBothSides) {
    Mat4 m;
    for (int i = 0; i < 16; ++i) {
        // Quarters from -3 to 53.25, all exact in float and none of them zero, so index 7 below
        // holds the only zero.
        m[i] = 0.25f * static_cast<float>(i * i) - 3.0f;
    }
    m[7] = -0.0f;

    const Mat4 id = identity();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(id[i], (i % 5 == 0) ? 1.0f : 0.0f) << "identity index " << i;
    }
    for (const Mat4& product : {multiply(id, m), multiply(m, id)}) {
        for (int i = 0; i < 16; ++i) {
            if (i == 7) {
                // The sums start from +0, so a negative zero comes out positive.
                EXPECT_EQ(bitsOf(product[i]), 0u);
            } else {
                // Adding zeros to a nonzero value leaves it unchanged, so even the last bit must
                // match.
                EXPECT_EQ(bitsOf(product[i]), bitsOf(m[i])) << "index " << i;
            }
        }
    }
}

TEST(Math, ProductAppliesTheRightFactorFirst) {
    // Mirror in z first, then move: (0, 0, 2) -> (0, 0, -2) -> (-50, 0, 5.5).
    const Mat4 m = multiply(translate(-50.0f, 0.0f, 7.5f), scale(1.0f, 1.0f, -1.0f));
    expectPoint(transformPoint(m, {0.0f, 0.0f, 2.0f}), {-50.0f, 0.0f, 5.5f});

    // The other order moves first: 2 + 7.5 = 9.5, which the mirror turns into -9.5.
    const Mat4 reversed = multiply(scale(1.0f, 1.0f, -1.0f), translate(-50.0f, 0.0f, 7.5f));
    expectPoint(transformPoint(reversed, {0.0f, 0.0f, 2.0f}), {-50.0f, 0.0f, -9.5f});
}

TEST(Math, LookAtPutsTheEyeAtTheOriginFacingMinusZ) {
    const Mat4 view = lookAt({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    expectPoint(transformPoint(view, {0.0f, 0.0f, 0.0f}), {0.0f, 0.0f, -1.0f});
    expectPoint(transformPoint(view, {1.0f, 0.0f, 0.0f}), {0.0f, 0.0f, 0.0f});
    // Up stays up, and the camera's right is world -z.
    expectPoint(transformPoint(view, {1.0f, 1.0f, 0.0f}), {0.0f, 1.0f, 0.0f});
    expectPoint(transformPoint(view, {1.0f, 0.0f, -1.0f}), {1.0f, 0.0f, 0.0f});
}

// Both expected blocks are diagonal, so these cases cannot tell an inverse from its transpose; the
// general block in the next test can.
TEST(Math, NormalMatrixOfAffineTransforms) {
    struct Case {
        const char* name;
        Mat4 model;
        float expected[9];
    };
    const Case cases[] = {
        {"mirror in z", scale(1.0f, 1.0f, -1.0f), {1, 0, 0, 0, 1, 0, 0, 0, -1}},
        {"translation", translate(-50.0f, 0.0f, 7.5f), {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const Mat3 n = normalMatrixOf(c.model);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(n[i], c.expected[i]) << c.name << ", index " << i;
        }
    }
}

TEST(Math, NormalMatrixInvertsAGeneralBlock) {
    // No symmetry, so a misplaced cofactor cannot cancel out.
    Mat4 m = identity();
    // Three columns of three; the determinant is 11.5625, so the inverse exists.
    const float block[9] = {2.0f, 1.0f, 0.5f, -1.0f, 3.0f, 0.25f, 0.75f, -2.0f, 1.5f};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            // The stride goes from 3 to 4, leaving the fourth row and column those of the
            // identity.
            m[4 * c + r] = block[3 * c + r];
        }
    }
    const Mat3 n = normalMatrixOf(m);
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) {
                // Element (r, c) of n times the block, with both read column by column. It gives
                // the identity only if n, read that way, is the plain inverse; read row by row,
                // the same nine floats are the inverse transpose.
                sum += n[3 * k + r] * block[3 * c + k];
            }
            // Dividing by 11.5625 rounds in float, hence a tolerance here.
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-6f) << "row " << r << ", column " << c;
        }
    }
}

}  // namespace
