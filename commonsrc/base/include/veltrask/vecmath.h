// The small vector and matrix layer of the converter and the render layer.
//
// Matrix4x4 is row-major and meant for row vectors: a point is transformed as v * M and
// a translation sits in the fourth row. All arithmetic is single precision, except that
// sines and cosines are evaluated in double precision and rounded once to single, so
// that a document converts to the same bytes on every machine and library version.
#pragma once

namespace veltrask
{

struct Vec3
{
    float x, y, z; // uninitialised unless given, as for any plain aggregate

    Vec3 operator+(const Vec3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    Vec3 operator-(const Vec3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    Vec3 operator*(float f) const { return {x * f, y * f, z * f}; }
};

struct Matrix4x4
{
    float m[4][4]; // m[row][column]

    float& operator()(int iRow, int iColumn) { return m[iRow][iColumn]; }
    float operator()(int iRow, int iColumn) const { return m[iRow][iColumn]; }
};

Matrix4x4 MatrixIdentity();
Matrix4x4 MatrixRotationX(float fAngle); // radians
Matrix4x4 MatrixRotationY(float fAngle);
Matrix4x4 MatrixRotationZ(float fAngle);
Matrix4x4 MatrixTranslation(float x, float y, float z);
Matrix4x4 MatrixMultiply(const Matrix4x4& a, const Matrix4x4& b); // a * b
Matrix4x4 MatrixTranspose(const Matrix4x4& a);
// The row vector (v, 1) times m, dropping the fourth component.
Vec3 TransformPoint(const Vec3& v, const Matrix4x4& m);

// sin and cos of a single-precision angle, rounded once to single precision.
float SinF(float fAngle);
float CosF(float fAngle);

} // namespace veltrask
