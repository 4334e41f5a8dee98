// Single-precision vectors, matrices and the transforms the viewer builds from them.
//
// Conventions, stated once for the whole program:
// - Right-handed coordinates; a camera looks down its own -z axis with +y up.
// - Matrices are column-major, exactly as OpenGL takes them (transpose flag false):
//   element (row r, column c) of a Mat4 is stored at index 4c + r, of a Mat3 at 3c + r.
//   Vectors are columns, so in multiply(A, B) the matrix B acts first.
// - Angles are in degrees at every interface and converted with DEG2RAD and RAD2DEG.
// - Results are returned by value; nothing here allocates.
//
// Bit-exact results: every operation is single precision and evaluated in the order the
// code spells out; square roots and trigonometric functions take their float argument
// widened to double and round the double result back to float. The build turns off
// floating-point contraction (-ffp-contract=off) so that no compiler fuses a product and a
// sum into one FMA, which would change the last bit on some targets.
#pragma once

// The float nearest pi/180 (bit pattern 0x3C8EFA35).
constexpr float DEG2RAD = 0.017453292f;
// One unit in the last place below the float nearest 180/pi (bit pattern 0x42652EE0). With
// this value, converting the 30-degree start field of view to a half-angle tangent and back
// gives exactly 30 again.
constexpr float RAD2DEG = 57.295776f;

// Square root and trigonometry (radians), evaluated in double precision on the float
// argument and rounded back to float.
float sqrtViaDouble(float x);
float sinViaDouble(float x);
float cosViaDouble(float x);
float tanViaDouble(float x);
float atanViaDouble(float x);

struct Vec3 {
    float x, y, z;
};

// A default-constructed Mat4 or Mat3 has indeterminate contents; Mat4{} is all zeros.
struct Mat4 {
    float m[16];
    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
};

struct Mat3 {
    float m[9];
    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
};

Vec3 subtract(Vec3 a, Vec3 b);  // a - b
float dot(Vec3 a, Vec3 b);      // summed from 0: 0 + a.x*b.x + a.y*b.y + a.z*b.z
float length(Vec3 v);           // sqrt(dot(v, v))
Vec3 normalize(Vec3 v);         // each component divided by the length (no reciprocal)
Vec3 cross(Vec3 a, Vec3 b);     // a x b

Mat4 identity();
// A x B, each element summed from 0 in index order. The result is built in separate
// storage, so `m = multiply(m, n)` is safe.
Mat4 multiply(const Mat4& a, const Mat4& b);
Mat4 translate(float x, float y, float z);
Mat4 scale(float x, float y, float z);
// OpenGL-style projection onto the clip cube, vertical field of view in degrees.
Mat4 perspective(float fovyDegrees, float aspect, float zNear, float zFar);
// Viewing transform from the eye towards target; up need not be unit length.
// No guard: eye == target, or a view direction exactly parallel to up, gives non-finite values.
Mat4 lookAt(Vec3 eye, Vec3 target, Vec3 up);
// The inverse of the upper-left 3x3 block of m. Sent with the transpose flag true it becomes
// the inverse transpose that carries normals. No guard against a zero determinant.
Mat3 normalMatrixOf(const Mat4& m);
