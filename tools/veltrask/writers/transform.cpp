/*
 * Turns a TRANSFORMATION element into a scaling vector and a matrix of rotation and translation,
 * and writes the two as floats. BuildTransformation reads and combines the values, and the write
 * functions put out its result without checking it again.
 */
#include "veltrask/writers.h"
#include "veltrask/xmlread.h"

namespace veltrask
{

namespace
{
// Degrees to radians: pi / 180 in single precision, and the product rounded to single.
constexpr float fDegreesToRadians = 0.017453292f;

// The children of a TRANSFORMATION, in the order they are read.
const XmlNameSlots transformationChildren({tagTranslation, tagRotation, tagScaling});
// The order fixes the slots: ReadRequiredVector takes x, y and z from positions 0, 1 and 2.
const XmlNameSlots axes({attrX, attrY, attrZ});

// pFound may be null when the child is absent; RequireFoundChild then fails with szChild in the
// message.
Vec3 ReadRequiredVector(ConversionContext& ctx, XmlNode pTransformation, XmlNode pFound,
                        const char* szChild)
{
    XmlNode pChild = RequireFoundChild(ctx, pTransformation, pFound, szChild);
    const char* aszTexts[3];
    FindAttributes(pChild, axes, aszTexts);
    Vec3 v;
    v.x = ReadRequiredFloatText(ctx, pChild, "x", aszTexts[0]);
    v.y = ReadRequiredFloatText(ctx, pChild, "y", aszTexts[1]);
    v.z = ReadRequiredFloatText(ctx, pChild, "z", aszTexts[2]);
    return v;
}
} // namespace

// The scaling is not multiplied into the matrix but returned beside it, so whoever uses the result
// has to apply it separately.
Transformation BuildTransformation(ConversionContext& ctx, XmlNode pTransformation)
{
    XmlNode apChildren[3];
    FindChildren(pTransformation, transformationChildren, apChildren);
    Vec3 vTranslation = ReadRequiredVector(ctx, pTransformation, apChildren[0], "TRANSLATION");
    Vec3 vRotation = ReadRequiredVector(ctx, pTransformation, apChildren[1], "ROTATION");
    Vec3 vScaling = ReadRequiredVector(ctx, pTransformation, apChildren[2], "SCALING");

    // The file gives angles in degrees: 90 becomes about 1.570796.
    float fAngleX = vRotation.x * fDegreesToRadians;
    float fAngleY = vRotation.y * fDegreesToRadians;
    float fAngleZ = vRotation.z * fDegreesToRadians;
    Matrix4x4 mRotationX = MatrixRotationX(fAngleX);
    Matrix4x4 mRotationY = MatrixRotationY(fAngleY);
    Matrix4x4 mRotationZ = MatrixRotationZ(fAngleZ);
    Matrix4x4 mTranslation = MatrixTranslation(vTranslation.x, vTranslation.y, vTranslation.z);

    // Row vectors: rotate about X, then Y, then Z, and translate last.
    Matrix4x4 mTransformation = MatrixIdentity();
    // With row vectors a factor multiplied on the right acts later. Translation comes last so that
    // the rotations do not turn the offset; another order gives a different matrix.
    mTransformation = MatrixMultiply(mTransformation, mRotationX);
    mTransformation = MatrixMultiply(mTransformation, mRotationY);
    mTransformation = MatrixMultiply(mTransformation, mRotationZ);
    mTransformation = MatrixMultiply(mTransformation, mTranslation);

    Transformation result;
    // Transposing moves the translation from the fourth row to the fourth column, where the three
    // written rows include it.
    result.mTransposedTransformation = MatrixTranspose(mTransformation);
    result.vScaling = vScaling;
    return result;
}

void WriteTransformationMatrix(ChunkFile& chunkFile, const Matrix4x4& mTransposedTransformation)
{
    // The fourth row is always 0 0 0 1 here and is left out. A pure translation by (1, 2, 3)
    // writes 1 0 0 1, 0 1 0 2, 0 0 1 3.
    for (int iRow = 0; iRow < 3; ++iRow)
        for (int iColumn = 0; iColumn < 4; ++iColumn)
            chunkFile.WriteFloat(mTransposedTransformation(iRow, iColumn));
}

void WriteTransformationBlock(ChunkFile& chunkFile, const Transformation& transformation)
{
    chunkFile.WriteFloat(transformation.vScaling.x);
    chunkFile.WriteFloat(transformation.vScaling.y);
    chunkFile.WriteFloat(transformation.vScaling.z);
    WriteTransformationMatrix(chunkFile, transformation.mTransposedTransformation);
}

} // namespace veltrask
