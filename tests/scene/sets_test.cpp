// Whole files for the scene sets: camera records and bindings, fog records, spline codes
// and null objects.
#include "scenetestutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace veltrask;

namespace
{
// Copies the bit pattern instead of casting a pointer, which would break the aliasing rules. This
// way a constant can be given to the last bit.
float FromBits(uint32_t uiBits)
{
    float f;
    std::memcpy(&f, &uiBits, sizeof f);
    return f;
}

// The cosine of 90 degrees as the converter computes it: 90 * 0.017453292f rounds to the
// float just above pi/2, whose cosine rounds to -4.37113883e-8.
const float c90 = FromBits(0xB33BBD2Eu);

using RecordWriter = std::function<void(ExpectedChunks&)>;

// One conversion to check: the XML that goes in, and what the header and the set's chunk must hold
// afterwards.
struct SetCase
{
    const char* szName;
    std::string szSetXml; // the set element inside a background scene
    const char* szToken;  // the set's chunk
    HeadCounts counts;
    // Writes only the contents of the set's chunk; the test opens and closes the chunk around the
    // call.
    RecordWriter writeRecords;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of SetCase.
// Failure messages then show the case name instead of a dump of the object.
void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.szName;
}

class SetRecords : public ::testing::TestWithParam<SetCase>
{
};

// Builds the complete expected file around the records of the case, then converts the XML and
// compares the two. Because the whole file is compared, a wrong count, a misplaced chunk or a
// stray value after a record fails the case as well.
TEST_P(SetRecords, WholeFile)
{
    const SetCase& c = GetParam();
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    // "level" is the default name that SceneXml gives the scene, and 1 is the chunk type expected
    // for "background". Changing either side alone breaks every case.
    ExpectHead(expected, "level", 1, c.counts);
    expected.Begin(c.szToken);
    c.writeRecords(expected);
    expected.End();
    expected.Empty("NOCL");
    ExpectNoDefaults(expected);
    // The first End closes 'SCEN', the second closes what File() opened.
    expected.End().End();

    Conversion result = ConvertXml(SceneXml("background", c.szSetXml));
    // Fatal on purpose: after a failed conversion a byte comparison would say nothing useful, so
    // the converter's own output is shown instead.
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    EXPECT_EQ(result.szOut, "");
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
}

// Sets one count and leaves the other six at zero, so the header check also proves that a set does
// not raise a foreign count.
HeadCounts Cameras(int32_t i)
{
    HeadCounts c;
    c.iCameras = i;
    return c;
}
HeadCounts Fogs(int32_t i)
{
    HeadCounts c;
    c.iFogs = i;
    return c;
}
HeadCounts Splines(int32_t i)
{
    HeadCounts c;
    c.iSplines = i;
    return c;
}
HeadCounts NullObjects(int32_t i)
{
    HeadCounts c;
    c.iNullObjects = i;
    return c;
}

// All these values are exact in single precision, so the decimal text and the float literals of
// the expected record give the same bits.
const std::string szPerspSettings = "<SETTINGS fov='45' ratio='1.25' near='0.5' far='900'/>";
const std::string szOrthoSettings =
    "<SETTINGS top='10' bottom='-10' left='-20' right='20' near='1' far='50'/>";

// Every camera gets the translation (1, 2, 3), which both record writers below expect. A binding,
// if given, follows the transformation.
std::string Camera(const std::string& szAttributes, const std::string& szSettings,
                   const std::string& szBinding = "")
{
    return "<CAMERA " + szAttributes + ">" + szSettings + TransformationXml(1, 2, 3) + szBinding +
           "</CAMERA>";
}

// Covers the camera only up to its matrix. The caller must add three binding records after it, in
// the order position, target, up.
void PerspRecord(ExpectedChunks& e, const char* szName)
{
    e.String(szName, "camera name").UInt(1, "camera type (persp)");
    e.Floats({45, 1.25f, 0.5f, 900}, "fov, ratio, near, far");
    ExpectTranslationMatrix(e, 1, 2, 3);
}

// Type 2 carries six projection floats where type 1 carries four, so the type decides where the
// matrix starts. The binding records follow as for a perspective camera.
void OrthoRecord(ExpectedChunks& e, const char* szName)
{
    e.String(szName, "camera name").UInt(2, "camera type (ortho)");
    e.Floats({10, -10, -20, 20, 1, 50}, "top, bottom, left, right, near, far");
    ExpectTranslationMatrix(e, 1, 2, 3);
}

// Only the attributes, without an element name, so that a case can use them for POS, TARGET or UP.
// The mixed case of 'Bone' also checks that the type is matched in any letter case.
const char* const szBoneBinding =
    "type='Bone' scenename='world' objectname='rider' subname='head' x='1' y='-2' z='0.5'";
const char* const szSplineBinding =
    "type='SPLINE' scenename='world' objectname='track' x='0' y='3' z='4'";

// Three strings stand between the type and the offset; the sub name is what sets this record apart
// from a spline's.
void BoneRecord(ExpectedChunks& e)
{
    e.UInt(1, "binding type (bone)")
        .String("world", "scene name")
        .String("rider", "object name")
        .String("head", "sub name")
        .Floats({1, -2, 0.5f}, "offset");
}

// One string shorter than a bone record: the offset follows the object name directly.
void SplineRecord(ExpectedChunks& e)
{
    e.UInt(2, "binding type (spline)")
        .String("world", "scene name")
        .String("track", "object name")
        .Floats({0, 3, 4}, "offset");
}

// An absent binding is a single zero without names or offset. The label tells the three slots of a
// camera apart, since their values are the same.
void NoBinding(ExpectedChunks& e, const char* szLabel)
{
    e.UInt(0, szLabel);
}

const std::string szFogSettings = "<SETTINGS type='exp' near='2' far='20' rangeAdj='false'/>";

// The index is fixed at -3, a negative value, so that the sign has to survive the conversion.
// FogRecord expects the same number.
std::string Fog(const char* szName, const std::string& szSettings, const std::string& szColor = "")
{
    return std::string("<FOG name='") + szName + "' index='-3'>" + szSettings + szColor + "</FOG>";
}

// Near 2, far 20 and index -3 are fixed here, so the XML of each fog case must use them too. Only
// the name, the type and the range adjustment vary.
void FogRecord(ExpectedChunks& e, const char* szName, uint32_t uiType, uint32_t uiRangeAdj)
{
    e.String(szName, "fog name")
        .Int(-3, "activation index")
        .UInt(uiType, "fog type")
        .Floats({2, 20}, "near, far")
        .UInt(uiRangeAdj, "range adjustment");
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, SetRecords,
    ::testing::Values(
        SetCase{"CameraWithoutTypeOrBindingIsPerspective",
                "<CAMERASET>" + Camera("name='plain'", szPerspSettings) + "</CAMERASET>", "CAMS",
                Cameras(1),
                [](ExpectedChunks& e)
                {
                    // The camera has no type attribute, yet type 1 is expected: perspective is the
                    // default. Without a BINDING element the three slots are still written.
                    PerspRecord(e, "plain");
                    NoBinding(e, "position");
                    NoBinding(e, "target");
                    NoBinding(e, "up");
                }},
        SetCase{"OrthoWithEveryBinding",
                "<CAMERASET>" +
                    Camera("name='fifteen-chars-c' type='Ortho'", szOrthoSettings,
                           std::string("<BINDING><UP ") + szBoneBinding + "/><POS " +
                               szSplineBinding + "/><TARGET " + szBoneBinding + "/></BINDING>") +
                    "</CAMERASET>",
                "CAMS", Cameras(1),
                [](ExpectedChunks& e)
                {
                    OrthoRecord(e, "fifteen-chars-c");
                    // The XML lists UP, POS, TARGET, but the record order is position, target, up.
                    // POS holds the spline binding, so it has to come first here; writing in
                    // document order would put a bone record in its place.
                    SplineRecord(e);
                    BoneRecord(e);
                    BoneRecord(e);
                }},
        SetCase{"OnlyTargetBinding",
                "<CAMERASET>" +
                    Camera("name='follow' type='PERSP'", szPerspSettings,
                           std::string("<BINDING><TARGET ") + szSplineBinding + "/></BINDING>") +
                    "</CAMERASET>",
                "CAMS", Cameras(1),
                [](ExpectedChunks& e)
                {
                    PerspRecord(e, "follow");
                    NoBinding(e, "position");
                    // The binding must land in the middle slot, with the zeros before and after it
                    // kept; dropping one would shift the meaning of the others.
                    SplineRecord(e);
                    NoBinding(e, "up");
                }},
        // A bone binding with a sub name it does not need keeps it out of a spline
        // record; an empty BINDING gives three empty records; a comment between two
        // cameras is passed over.
        SetCase{"SplineIgnoresSubNameAndEmptyBinding",
                "<CAMERASET>" +
                    Camera("name='a' type='ortho'", szOrthoSettings,
                           std::string("<BINDING><POS ") + szSplineBinding +
                               " subname='unused'/></BINDING>") +
                    "<!-- between -->" + Camera("name='b'", szPerspSettings, "<BINDING/>") +
                    "</CAMERASET>",
                "CAMS", Cameras(2),
                [](ExpectedChunks& e)
                {
                    OrthoRecord(e, "a");
                    // The XML gives subname='unused', but the record has no string for it. Writing
                    // it would push the offset and everything behind it out of place.
                    SplineRecord(e);
                    NoBinding(e, "target");
                    NoBinding(e, "up");
                    PerspRecord(e, "b");
                    NoBinding(e, "position");
                    NoBinding(e, "target");
                    NoBinding(e, "up");
                }}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.szName; });

INSTANTIATE_TEST_SUITE_P(
    Fogs, SetRecords,
    ::testing::Values(
        // Without COLOR a record is six values long.
        SetCase{"WithoutColor", "<FOGSET>" + Fog("plain", szFogSettings) + "</FOGSET>", "FOGS",
                Fogs(1), [](ExpectedChunks& e) { FogRecord(e, "plain", 2, 0); }},
        SetCase{"WithColor",
                "<FOGSET>" +
                    Fog("fifteen-chars-f", szFogSettings, "<COLOR r='0' g='128' b='255' a='7'/>") +
                    "</FOGSET>",
                "FOGS", Fogs(1),
                [](ExpectedChunks& e)
                {
                    FogRecord(e, "fifteen-chars-f", 2, 0);
                    // The colour adds four integers, one for each channel, to the six values of
                    // the record. The alpha of 7 shows that the attribute is read and not replaced
                    // by a fixed opaque value.
                    e.UInt(0, "r").UInt(128, "g").UInt(255, "b").UInt(7, "a");
                }},
        // Every fog type, in any letter case, and a true range adjustment.
        SetCase{"EveryTypeAndRangeAdjustment",
                "<FOGSET>" + Fog("a", "<SETTINGS type='OFF' near='2' far='20' rangeAdj='TRUE'/>") +
                    Fog("b", "<SETTINGS type='Linear' near='2' far='20' rangeAdj='False'/>") +
                    "<!-- c -->" +
                    Fog("c", "<SETTINGS type='exp' near='2' far='20' rangeAdj='true'/>") +
                    Fog("d", "<SETTINGS type='EXP2' near='2' far='20' rangeAdj='false'/>") +
                    Fog("e", "<SETTINGS type='revExp' near='2' far='20' rangeAdj='false'/>") +
                    "<fog name='f' index='-3'><SETTINGS type='REVEXP2' near='2' far='20' "
                    "rangeAdj='false'/></fog></FOGSET>",
                "FOGS", Fogs(6),
                [](ExpectedChunks& e)
                {
                    // The types number from 0 to 5 in the order OFF, LINEAR, EXP, EXP2, REVEXP,
                    // REVEXP2. Range adjustment is true for a and c only, so the flag is seen
                    // changing independently of the type.
                    FogRecord(e, "a", 0, 1);
                    FogRecord(e, "b", 1, 0);
                    FogRecord(e, "c", 2, 1);
                    FogRecord(e, "d", 3, 0);
                    FogRecord(e, "e", 4, 0);
                    // This fog comes from a lower-case element, which must be accepted and counted
                    // like the others; the header expects six.
                    FogRecord(e, "f", 5, 0);
                }}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.szName; });

INSTANTIATE_TEST_SUITE_P(
    Splines, SetRecords,
    ::testing::Values(SetCase{
        "NamesAsFourCharacterCodes",
        "<SPLINESET><SPLINE name='ab' file='a.spl'/><!-- c -->"
        "<Spline name='wxyz' file='dir/long name.spline'/>"
        "<SPLINE name='q' file=''/></SPLINESET>",
        "SPLN", Splines(3),
        [](ExpectedChunks& e)
        {
            // The first character goes into the highest byte and unused low bytes stay zero: 'a'
            // is 0x61 and 'b' is 0x62, which gives 0x61620000.
            e.UInt(0x61620000u, "'a' 'b' 0 0").String("a.spl");
            // Four characters fill the code completely, leaving no room for a terminator. The file
            // name keeps its directory and its space.
            e.UInt(0x7778797Au, "'w' 'x' 'y' 'z'").String("dir/long name.spline");
            e.UInt(0x71000000u, "'q' 0 0 0").String("");
        }}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.szName; });

INSTANTIATE_TEST_SUITE_P(
    NullObjects, SetRecords,
    ::testing::Values(
        // The scaling shows only in the first three floats.
        SetCase{"ScalingTwo",
                "<NULLOBJECTSET><NULLOBJECT name='fifteen-chars-n'>" +
                    TransformationXml(4, 5, 6, 0, 0, 0, 2, 2, 2) +
                    "</NULLOBJECT><!-- c --><NULLOBJECT name='unit'>" + TransformationXml(4, 5, 6) +
                    "</NULLOBJECT></NULLOBJECTSET>",
                "NULO", NullObjects(2),
                [](ExpectedChunks& e)
                {
                    // The scaling of 2 stands before the matrix, whose diagonal stays at 1.
                    // Multiplying it in as well would give 2 on the diagonal and fail the
                    // comparison.
                    e.String("fifteen-chars-n").Floats({2, 2, 2}, "scaling");
                    ExpectTranslationMatrix(e, 4, 5, 6);
                    e.String("unit").Floats({1, 1, 1}, "scaling");
                    ExpectTranslationMatrix(e, 4, 5, 6);
                }},
        // Rotated about Z by 90 degrees, then translated (values derived by hand).
        SetCase{"Rotated",
                "<NULLOBJECTSET><NULLOBJECT name='turned'>" +
                    TransformationXml(10, 0, 0, 0, 0, 90, 0.5f, 1, 3) +
                    "</NULLOBJECT></NULLOBJECTSET>",
                "NULO", NullObjects(1),
                [](ExpectedChunks& e)
                {
                    e.String("turned").Floats({0.5f, 1, 3}, "scaling");
                    // Each group of four is one row, with the translation last, so 10 is the
                    // fourth float. The point (1, 0, 0) goes to about (10, 1, 0): turned onto the
                    // Y axis, then moved. The cosines are c90 and not 0, because the comparison is
                    // exact, and the scaling of 0.5, 1 and 3 leaves no trace in the matrix.
                    e.Floats({c90, -1, 0, 10, 1, c90, 0, 0, 0, 0, 1, 0}, "matrix");
                }}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.szName; });
} // namespace
