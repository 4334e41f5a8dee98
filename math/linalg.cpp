// Vector and matrix operations, written so that every float result is reproducible bit for bit.
#include "math/linalg.hpp"

#include <cmath>

float sqrtViaDouble(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
float sinViaDouble(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float cosViaDouble(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float tanViaDouble(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
float atanViaDouble(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }

Vec3 subtract(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

float dot(Vec3 a, Vec3 b) {
    float sum = 0.0f;
    sum += a.x * b.x;
    sum += a.y * b.y;
    sum += a.z * b.z;
    return sum;
}

float length(Vec3 v) { return sqrtViaDouble(dot(v, v)); }

Vec3 normalize(Vec3 v) {
    const float len = length(v);
    return {v.x / len, v.y / len, v.z / len};
}

Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Mat4 identity() {
    Mat4 r{};
    r[0] = r[5] = r[10] = r[15] = 1.0f;
    return r;
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 c;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            // Starting from +0 turns a -0 sum into +0, so identity products may flip zero signs.
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[4 * k + row] * b[4 * col + k];
            }
            c[4 * col + row] = sum;
        }
    }
    return c;
}

Mat4 translate(float x, float y, float z) {
    Mat4 r = identity();
    r[12] = x;
    r[13] = y;
    r[14] = z;
    return r;
}

Mat4 scale(float x, float y, float z) {
    Mat4 r{};
    r[0] = x;
    r[5] = y;
    r[10] = z;
    r[15] = 1.0f;
    return r;
}

Mat4 perspective(float fovyDegrees, float aspect, float zNear, float zFar) {
    const float t = tanViaDouble(fovyDegrees * 0.5f * DEG2RAD);
    const float q = 1.0f / t;
    Mat4 r{};
    r[0] = q / aspect;
    r[5] = q;
    r[10] = (zFar + zNear) / (zNear - zFar);
    r[11] = -1.0f;
    r[14] = (2.0f * zFar * zNear) / (zNear - zFar);
    return r;
}

Mat4 lookAt(Vec3 eye, Vec3 target, Vec3 up) {
    const Vec3 f = normalize(subtract(target, eye));  // viewing direction
    const Vec3 u0 = normalize(up);
    const Vec3 s = normalize(cross(f, u0));  // camera right
    const Vec3 u = cross(s, f);              // camera up, already unit length in exact terms

    // Rotation whose rows are s, u and -f.
    Mat4 r{};
    r[0] = s.x;
    r[4] = s.y;
    r[8] = s.z;
    r[1] = u.x;
    r[5] = u.y;
    r[9] = u.z;
    r[2] = -f.x;
    r[6] = -f.y;
    r[10] = -f.z;
    r[15] = 1.0f;
    return multiply(r, translate(-eye.x, -eye.y, -eye.z));
}

Mat3 normalMatrixOf(const Mat4& m) {
    // The 3x3 block, named by rows: (a b c), (d e g), (h i k).
    const float a = m[0], b = m[4], c = m[8];
    const float d = m[1], e = m[5], g = m[9];
    const float h = m[2], i = m[6], k = m[10];

    const float det = (d * i * c + a * e * k + b * h * g) - (a * i * g + b * d * k + e * h * c);
    const float r = 1.0f / det;

    Mat3 n;
    n[0] = (e * k - g * i) * r;
    n[1] = (g * h - d * k) * r;
    n[2] = (d * i - e * h) * r;
    n[3] = (c * i - b * k) * r;
    n[4] = (a * k - c * h) * r;
    n[5] = (b * h - a * i) * r;
    n[6] = (b * g - c * e) * r;
    n[7] = (c * d - a * g) * r;
    n[8] = (a * e - b * d) * r;
    return n;
}
