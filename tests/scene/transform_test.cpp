// BuildTransformation: the matrix conventions (row vectors, X then Y then Z, translation
// last, transposed for the file), the degree conversion and the reproducibility of the
// rounding, checked on values derived by hand.
#include "scenetestutil.h"
#include "veltrask/veltrask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace veltrask;

namespace
{
float FromBits(uint32_t uiBits)
{
    float f;
    std::memcpy(&f, &uiBits, sizeof f);
    return f;
}

// 90 degrees times 0.017453292f rounds to 1.57079637050628662 (the float nearest pi/2,
// above it); its cosine is -(1.57079637050628662 - pi/2) = -4.37113883e-8, which rounds
// to 0xB33BBD2E, and its sine rounds to exactly 1.
const float c90 = FromBits(0xB33BBD2Eu);
// 360 degrees becomes 6.28318548202514648, 1.7484555e-7 above 2 pi: the sine rounds to
// 0x343BBD2E, the cosine to exactly 1.
const float s360 = FromBits(0x343BBD2Eu);

// 67 degrees: the single-precision product 67 * 0.017453292f is 1.16937053203582764, one
// unit in the last place below the float nearest 67 * pi / 180; its cosine and sine round
// to 0x3EC80DEB and 0x3F6BA634 (the nearer angle would give 0x3EC80DE7 and 0x3F6BA635).
const float c67 = FromBits(0x3EC80DEBu);
const float s67 = FromBits(0x3F6BA634u);

struct Built
{
    bool bOk = false;
    std::string szOut, szErr;
    Transformation transformation{};
};

Built Build(const std::string& szXml)
{
    Built built;
    std::string szError;
    std::unique_ptr<XmlDocumentView> pDoc = ParseTestXml(szXml, &szError);
    if (!pDoc)
    {
        ADD_FAILURE() << "test document does not parse: " << szError;
        return built;
    }
    std::ostringstream out, err;
    ConversionContext ctx(out, err);
    ctx.Diag().SetInputPath("t.xml");
    try
    {
        built.transformation = BuildTransformation(ctx, pDoc->FirstChildElement());
        built.bOk = true;
    }
    catch (const InvalidInput&)
    {
    }
    built.szOut = out.str();
    built.szErr = err.str();
    return built;
}

// The twelve floats the file holds: rows 1 to 3 of the transposed matrix.
std::vector<float> Twelve(const Matrix4x4& m)
{
    std::vector<float> lsValues;
    for (int iRow = 0; iRow < 3; ++iRow)
        for (int iColumn = 0; iColumn < 4; ++iColumn)
            lsValues.push_back(m(iRow, iColumn));
    return lsValues;
}

// The file's 3x4 matrix applied to the column vector (x, y, z, 1).
Vec3 Apply(const Matrix4x4& m, Vec3 v)
{
    auto row = [&](int i) { return m(i, 0) * v.x + m(i, 1) * v.y + m(i, 2) * v.z + m(i, 3); };
    return {row(0), row(1), row(2)};
}

struct WorkedExample
{
    const char* szName;
    float aTranslation[3];
    float aRotation[3];
    std::vector<float> lsExpected; // exact, derived by hand (see the constants above)
    Vec3 vPoint;                   // a point and where the matrix must carry it
    Vec3 vImage;
};

void PrintTo(const WorkedExample& ex, std::ostream* os)
{
    *os << ex.szName;
}

class TransformWorkedExample : public ::testing::TestWithParam<WorkedExample>
{
};

TEST_P(TransformWorkedExample, GivesTheHandDerivedMatrixBitForBit)
{
    const WorkedExample& ex = GetParam();
    Built built =
        Build(TransformationXml(ex.aTranslation[0], ex.aTranslation[1], ex.aTranslation[2],
                                ex.aRotation[0], ex.aRotation[1], ex.aRotation[2]));
    ASSERT_TRUE(built.bOk) << built.szOut;
    const Matrix4x4& m = built.transformation.mTransposedTransformation;

    std::vector<float> lsActual = Twelve(m);
    ASSERT_EQ(lsActual.size(), ex.lsExpected.size());
    for (size_t i = 0; i < lsActual.size(); ++i)
        EXPECT_EQ(FloatBits(lsActual[i]), FloatBits(ex.lsExpected[i]))
            << "float " << i << ": " << lsActual[i] << " instead of " << ex.lsExpected[i];

    // The fourth row of the transposed matrix is never written, but it is (0, 0, 0, 1).
    EXPECT_EQ(m(3, 0), 0.0f);
    EXPECT_EQ(m(3, 1), 0.0f);
    EXPECT_EQ(m(3, 2), 0.0f);
    EXPECT_EQ(m(3, 3), 1.0f);

    Vec3 vImage = Apply(m, ex.vPoint);
    EXPECT_NEAR(vImage.x, ex.vImage.x, 1e-6);
    EXPECT_NEAR(vImage.y, ex.vImage.y, 1e-6);
    EXPECT_NEAR(vImage.z, ex.vImage.z, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransformWorkedExample,
    ::testing::Values(
        WorkedExample{"TranslationOnly",
                      {1, 2, 3},
                      {0, 0, 0},
                      {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3},
                      {0, 0, 0},
                      {1, 2, 3}},
        // Rotated first, then moved by an offset that is not rotated.
        WorkedExample{"RotateZThenTranslate",
                      {10, 0, 0},
                      {0, 0, 90},
                      {c90, -1, 0, 10, 1, c90, 0, 0, 0, 0, 1, 0},
                      {1, 0, 0},
                      {10, 1, 0}},
        // X first, then Y: (0, 1, 0) goes to (0, 0, 1) about X and on to (1, 0, 0) about Y.
        WorkedExample{"RotateXThenY",
                      {0, 0, 0},
                      {90, 90, 0},
                      {c90, 1, c90, 0, 0, c90, -1, 0, -1, c90, c90* c90, 0},
                      {0, 1, 0},
                      {1, 0, 0}},
        // The angle is the single-precision product, not a more exact conversion.
        WorkedExample{"RotateYBy67",
                      {0, 0, 0},
                      {0, 67, 0},
                      {c67, 0, s67, 0, 0, 1, 0, 0, -s67, 0, c67, 0},
                      {1, 0, 0},
                      {0.3907311f, 0, -0.9205049f}},
        // A full turn is the identity up to the sine of the rounded angle.
        WorkedExample{"FullTurnAboutZ",
                      {0, 0, 0},
                      {0, 0, 360},
                      {1, -s360, 0, 0, s360, 1, 0, 0, 0, 0, 1, 0},
                      {1, 0, 0},
                      {1, 0, 0}},
        WorkedExample{"FullTurnAboutX",
                      {0, 0, 0},
                      {360, 0, 0},
                      {1, 0, 0, 0, 0, 1, -s360, 0, 0, s360, 1, 0},
                      {0, 1, 0},
                      {0, 1, 0}}),
    [](const ::testing::TestParamInfo<WorkedExample>& info) { return info.param.szName; });

TEST(Transform, ScalingTravelsBesideTheMatrixAndIsNotApplied)
{
    Built unit = Build(TransformationXml(4, 5, 6, 30, 45, 60, 1, 1, 1));
    Built scaled = Build(TransformationXml(4, 5, 6, 30, 45, 60, 2, 3, 0.5f));
    ASSERT_TRUE(unit.bOk && scaled.bOk);
    EXPECT_EQ(Twelve(unit.transformation.mTransposedTransformation),
              Twelve(scaled.transformation.mTransposedTransformation));
    EXPECT_EQ(scaled.transformation.vScaling.x, 2.0f);
    EXPECT_EQ(scaled.transformation.vScaling.y, 3.0f);
    EXPECT_EQ(scaled.transformation.vScaling.z, 0.5f);
}

// Every part of the element is required: no undefined value may reach a file.
TEST(Transform, MissingPartsAreRejectedWithTheElementAndAttributeNamed)
{
    const std::string szT = "<TRANSLATION x='1' y='2' z='3'/>";
    const std::string szR = "<ROTATION x='0' y='0' z='0'/>";
    const std::string szS = "<SCALING x='1' y='1' z='1'/>";
    struct Case
    {
        std::string szXml;
        const char* szMessage;
    } aCases[] = {
        {"<TRANSFORMATION>" + szR + szS + "</TRANSFORMATION>",
         "ERROR: Element TRANSLATION is missing in TRANSFORMATION!\n"},
        {"<TRANSFORMATION>" + szT + szS + "</TRANSFORMATION>",
         "ERROR: Element ROTATION is missing in TRANSFORMATION!\n"},
        {"<TRANSFORMATION>" + szT + szR + "</TRANSFORMATION>",
         "ERROR: Element SCALING is missing in TRANSFORMATION!\n"},
        // Element names are case-sensitive.
        {"<TRANSFORMATION><translation x='1' y='2' z='3'/>" + szR + szS + "</TRANSFORMATION>",
         "ERROR: Element TRANSLATION is missing in TRANSFORMATION!\n"},
        {"<TRANSFORMATION><TRANSLATION y='2' z='3'/>" + szR + szS + "</TRANSFORMATION>",
         "ERROR: Attribute \"x\" of TRANSLATION is missing or not a number!\n"},
        {"<TRANSFORMATION>" + szT + "<ROTATION x='0' y='ninety' z='0'/>" + szS +
             "</TRANSFORMATION>",
         "ERROR: Attribute \"y\" of ROTATION is missing or not a number!\n"},
        {"<TRANSFORMATION>" + szT + szR + "<SCALING x='1' y='1'/></TRANSFORMATION>",
         "ERROR: Attribute \"z\" of SCALING is missing or not a number!\n"},
    };
    for (const Case& c : aCases)
    {
        Built built = Build(c.szXml);
        EXPECT_FALSE(built.bOk) << c.szXml;
        EXPECT_EQ(built.szOut, c.szMessage) << c.szXml;
        EXPECT_NE(built.szErr.find("t.xml:1:"), std::string::npos) << built.szErr;
    }
}
} // namespace
