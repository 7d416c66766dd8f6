/*
 * Builds rotation and translation matrices by overwriting a few elements of the identity, then
 * combines them and applies them to points. The three rotations take their sines and cosines from
 * SinF and CosF, so they share one rounding rule. Because points are rows, MatrixMultiply(a, b)
 * applies a first and b second: a rotation times a translation turns about the origin and then
 * moves.
 */
#include "veltrask/vecmath.h"

#include <cmath>

namespace veltrask
{

float SinF(float fAngle)
{
    return float(std::sin(double(fAngle)));
}

float CosF(float fAngle)
{
    return float(std::cos(double(fAngle)));
}

Matrix4x4 MatrixIdentity()
{
    Matrix4x4 r{};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0f;
    return r;
}

Matrix4x4 MatrixRotationX(float fAngle)
{
    float c = CosF(fAngle), s = SinF(fAngle);
    Matrix4x4 r = MatrixIdentity();
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

// The minus sign sits in the upper row here, not in the lower one as for x and z, so that a
// positive angle turns z towards x: (0, 0, 1) becomes (s, 0, c).
Matrix4x4 MatrixRotationY(float fAngle)
{
    float c = CosF(fAngle), s = SinF(fAngle);
    Matrix4x4 r = MatrixIdentity();
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Matrix4x4 MatrixRotationZ(float fAngle)
{
    float c = CosF(fAngle), s = SinF(fAngle);
    Matrix4x4 r = MatrixIdentity();
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

Matrix4x4 MatrixTranslation(float x, float y, float z)
{
    Matrix4x4 r = MatrixIdentity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix4x4 MatrixMultiply(const Matrix4x4& a, const Matrix4x4& b)
{
    // Each element is summed in a fixed order in single precision; fused multiply-add
    // is disabled for this project so that no compiler changes the rounding.
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float fSum = a.m[i][0] * b.m[0][j];
            fSum += a.m[i][1] * b.m[1][j];
            fSum += a.m[i][2] * b.m[2][j];
            fSum += a.m[i][3] * b.m[3][j];
            r.m[i][j] = fSum;
        }
    return r;
}

Matrix4x4 MatrixTranspose(const Matrix4x4& a)
{
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}

// Nothing is divided by the dropped component, so m is expected to be affine, with 0, 0, 0, 1 as
// its fourth column.
Vec3 TransformPoint(const Vec3& v, const Matrix4x4& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
}

} // namespace veltrask
