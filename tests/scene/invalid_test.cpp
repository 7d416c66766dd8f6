// Invalid scene documents: the exact message on standard output, the exit status, the
// condition of a failed requirement check and the element the error diagnostic names.
#include "scenetestutil.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace veltrask;

namespace
{
// One row of the tables below: a document and all that its conversion must report. The three
// suites share this type and the test body, so a new invalid document needs just another row.
struct InvalidCase
{
    // Also the test's name, through the lambda at the end of each suite, so it must be unique
    // within its suite and hold nothing but letters, digits and underscores, as GoogleTest
    // demands.
    const char* szName;
    std::string szXml;
    // Left empty where the converter fails without a message of its own; the test then skips the
    // search for that text in the error diagnostics. Trailing blanks and newlines matter, since
    // the whole output is compared.
    std::string szOut;       // exact standard output
    int iStatus;             // 1: invalid document, 3: failed requirement check
    // Compared character for character with the printed condition, so it has to follow the
    // spelling and spacing of the checking expression. Rows with status 1 pass an empty string,
    // which the test does not read.
    const char* szCondition; // the requirement check, for status 3
    // The element's name, followed by its name attribute in quotes where it has one: CAMERA "c"
    // for a named camera, plain CAMERA for one without a name.
    const char* szWhere;     // what the error diagnostic names in its closing brackets
};

// GoogleTest uses this to print the parameter of a failing test; without it the report would show
// the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const InvalidCase& c)
{
    return os << c.szName;
}

class InvalidSceneDocument : public ::testing::TestWithParam<InvalidCase>
{
};

// Checks status and standard output first, then takes standard error apart: warnings are dropped,
// the first line left must carry the input path and the element, and one line must repeat the
// message.
TEST_P(InvalidSceneDocument, FailsWithItsMessageAndStatus)
{
    const InvalidCase& c = GetParam();
    Conversion result = ConvertXml(c.szXml);
    EXPECT_EQ(result.iStatus, c.iStatus) << result.szOut << result.szErr;
    EXPECT_EQ(result.szOut, c.szOut);

    // After any warnings, the error diagnostics: the first at the input's position and
    // the element, one with the message of standard output (when there is one).
    std::vector<std::string> lsLines;
    // Cuts standard error at its newlines. The assertion in the loop demands that the last line is
    // terminated too; it also keeps the loop finite, because npos + 1 wraps to 0 and would start
    // the scan over.
    for (size_t uiStart = 0, uiEnd; uiStart < result.szErr.size(); uiStart = uiEnd + 1)
    {
        uiEnd = result.szErr.find('\n', uiStart);
        ASSERT_NE(uiEnd, std::string::npos) << result.szErr;
        std::string szLine = result.szErr.substr(uiStart, uiEnd - uiStart);
        // Warnings may come with the error in any row without being listed in the table, so they
        // are kept out of the lines that are counted and indexed below.
        if (szLine.find(": warning: ") == std::string::npos)
            lsLines.push_back(szLine);
    }
    std::string szAssertion = "Assertion failed: ";
    // For status 3 the last line is the assertion report and no diagnostic, so it is taken off:
    // two lines with status 3 leave one error line, two lines with status 1 leave two.
    const size_t uiErrorLines = lsLines.size() - (c.iStatus == 3 ? 1 : 0);
    ASSERT_GE(uiErrorLines, 1u) << result.szErr;
    const std::string& szFirstLine = lsLines[0];
    // rfind with start position 0 can match at the very beginning alone, which makes it a test for
    // a prefix.
    EXPECT_EQ(szFirstLine.rfind(result.szInputPath + ":", 0), 0u) << result.szErr;
    std::string szSuffix = std::string(" [") + c.szWhere + "]";
    // Must precede the substr below: the sizes are unsigned, so for a line shorter than the suffix
    // the difference would wrap and substr would throw instead of reporting a failure.
    ASSERT_GE(szFirstLine.size(), szSuffix.size()) << result.szErr;
    // The suffix ties the diagnostic to one element, for example [FOG "f"] for a fog whose index
    // is missing but [SETTINGS] when the fault lies in an attribute of its settings.
    EXPECT_EQ(szFirstLine.substr(szFirstLine.size() - szSuffix.size()), szSuffix) << result.szErr;
    std::string szText = c.szOut;
    // Standard output and the diagnostic share the wording but not the framing. "ERROR:
    // Spline-Name is to long abcde use max 4 chars!" loses its final newline here and the seven
    // characters of its prefix next; the rest must stand in the diagnostic.
    while (!szText.empty() && (szText.back() == '\n' || szText.back() == ' '))
        szText.pop_back();
    if (szText.rfind("ERROR: ", 0) == 0)
        szText.erase(0, 7);
    size_t uiWithText = 0;
    for (size_t i = 0; i < uiErrorLines; ++i)
    {
        EXPECT_NE(lsLines[i].find(": error: "), std::string::npos) << result.szErr;
        // The text is pinned at both ends, by ": error: " before and " [" after it, so a
        // diagnostic that adds anything to the message does not count.
        if (!szText.empty() && lsLines[i].find(": error: " + szText + " [") != std::string::npos)
            ++uiWithText;
    }
    if (!szText.empty())
    {
        EXPECT_EQ(uiWithText, 1u) << result.szErr;
    }
    if (c.iStatus == 3)
    {
        // The report of the check comes last.
        std::string szReport = szAssertion + c.szCondition + ", file ";
        // Compared as a prefix: the report goes on after "file ", and that rest is left open.
        // Looking at the last line also proves that no error line follows the report.
        EXPECT_EQ(lsLines.back().rfind(szReport, 0), 0u) << result.szErr;
    }
    else
        EXPECT_EQ(result.szErr.find(szAssertion), std::string::npos) << result.szErr;
}

// The usual frame for faults inside a set: the scene itself is valid, so the conversion gets as
// far as the set.
std::string Background(const std::string& szContent)
{
    return SceneXml("background", szContent);
}

// Leaves the scene to the caller, because the scene type decides whether a static entity is
// allowed.
std::string Entities(const std::string& szEntities)
{
    return "<ENTITYSET>" + szEntities + "</ENTITYSET>";
}

// Takes the attributes as raw text, so that a row can leave one out or spoil it, while the
// transformation stays valid.
std::string Entity(const std::string& szAttributes)
{
    return "<ENTITY " + szAttributes + ">" + TransformationXml(0, 0, 0) + "</ENTITY>";
}

const std::string szPersp = "<SETTINGS fov='45' ratio='1' near='1' far='10'/>";
const std::string szIdentity = TransformationXml(0, 0, 0);

std::string CameraSet(const std::string& szCamera)
{
    return Background("<CAMERASET>" + szCamera + "</CAMERASET>");
}

// Settings and transformation are complete, which leaves the binding as the one thing that can
// fail.
std::string CameraWithBinding(const std::string& szBinding)
{
    return CameraSet("<CAMERA name='c'>" + szPersp + szIdentity + "<BINDING>" + szBinding +
                     "</BINDING></CAMERA>");
}

std::string FogSet(const std::string& szFogAttributes, const std::string& szFogContent)
{
    return Background("<FOGSET><FOG " + szFogAttributes + ">" + szFogContent + "</FOG></FOGSET>");
}

// Name and index are valid here, so the attributes of SETTINGS are what is under test.
std::string FogSettings(const std::string& szAttributes)
{
    return FogSet("name='f' index='1'", "<SETTINGS " + szAttributes + "/>");
}

std::string NullObject(const std::string& szAttributes, const std::string& szContent)
{
    return Background("<NULLOBJECTSET><NULLOBJECT " + szAttributes + ">" + szContent +
                      "</NULLOBJECT></NULLOBJECTSET>");
}

const char* const szSceneTypeCheck = "(eXmlSceneType>0) && (eXmlSceneType < xmlSceneTypeCount)";

// One wording covers both a missing attribute and one that does not parse: the camera rows with no
// ratio and with far='far away' expect the same sentence.
std::string MissingNumber(const char* szAttribute, const char* szElement)
{
    return "ERROR: Attribute \"" + std::string(szAttribute) + "\" of " + szElement +
           " is missing or not a number!\n";
}

// The type 'main ' shows that a trailing blank is not trimmed away before the type is matched.
// 'sixteen-chars-cc' has 16 characters, one more than the 15 allowed, so it has the shortest
// length that must fail. A name that is too long ends with status 1 and a message, a missing one
// with status 3 and no message.
INSTANTIATE_TEST_SUITE_P(
    Scene, InvalidSceneDocument,
    ::testing::Values(
        InvalidCase{"NoSceneType", "<SCENE name='s'/>", "", 3, "szSceneType", "SCENE \"s\""},
        InvalidCase{"SceneTypeWithBlank", "<SCENE type='main ' name='s'/>", "", 3, szSceneTypeCheck,
                    "SCENE \"s\""},
        InvalidCase{"UnknownSceneType", "<SCENE type='sky' name='s'/>", "", 3, szSceneTypeCheck,
                    "SCENE \"s\""},
        // A top-level ENTITY after a SCENE is taken for a scene too.
        InvalidCase{"EntityAfterScene",
                    SceneXml("background", "") + "<!-- c -->" +
                        Entity("name='crate' type='model' static='false'"),
                    "", 3, szSceneTypeCheck, "ENTITY \"crate\""},
        InvalidCase{"EntityWithoutStatic", Background(Entities(Entity("name='e' type='model'"))),
                    "", 3, "szEntityStatic", "ENTITY \"e\""},
        InvalidCase{"StaticInBackground",
                    Background(Entities(Entity("name='e' type='model' static='true'"))),
                    "Static entities are only allowed in the mainscene!.", 3, "false",
                    "ENTITY \"e\""},
        // Even as the last entity of a foreground scene.
        InvalidCase{
            "StaticInForeground",
            SceneXml("foreground", Entities(Entity("name='a' type='model' static='false'") +
                                            Entity("name='b' type='effect' static='TRUE'"))),
            "Static entities are only allowed in the mainscene!.", 3, "false", "ENTITY \"b\""},
        InvalidCase{"UnknownStatic",
                    SceneXml("main", Entities(Entity("name='e' type='model' static='yes'"))),
                    "Unknown static type should be true or false.", 3, "false", "ENTITY \"e\""},
        InvalidCase{"EntityWithoutType",
                    SceneXml("main", Entities(Entity("name='e' static='true'"))), "", 3,
                    "szEntityType", "ENTITY \"e\""},
        InvalidCase{"UnknownEntityType",
                    SceneXml("main", Entities(Entity("name='e' type='camera' static='false'"))),
                    "Unknown entity type.", 3, "false", "ENTITY \"e\""},
        // The pre-pass stops at the first offending entity, before the scene's name is
        // looked at.
        InvalidCase{"FirstOffendingEntityWins",
                    "<SCENE type='main'>" +
                        Entities(Entity("name='a' type='model' static='false'") +
                                 Entity("name='b' type='light' static='false'") +
                                 Entity("name='c' type='model' static='maybe'")) +
                        "</SCENE>",
                    "Unknown entity type.", 3, "false", "ENTITY \"b\""},
        InvalidCase{"NoSceneName", "<SCENE type='background'/>", "", 3, "szSceneName", "SCENE"},
        InvalidCase{"DefaultCameraNameTooLong",
                    Background("<SETTINGS><CAMERA name='sixteen-chars-cc'/></SETTINGS>"),
                    "ERROR: Camera-Name is to long sixteen-chars-cc use max 15 chars!\n", 1, "",
                    "CAMERA \"sixteen-chars-cc\""},
        InvalidCase{"DefaultFogNameTooLong",
                    Background("<SETTINGS><FOG name='sixteen-chars-ff'/></SETTINGS>"),
                    "ERROR: Fog-Name is to long sixteen-chars-ff use max 15 chars!\n", 1, "",
                    "FOG \"sixteen-chars-ff\""},
        InvalidCase{"DefaultCameraWithoutName", Background("<SETTINGS><CAMERA/></SETTINGS>"), "", 3,
                    "szName", "CAMERA"},
        InvalidCase{"DefaultFogWithoutName",
                    Background("<SETTINGS><CAMERA name='c'/><FOG/></SETTINGS>"), "", 3, "szName",
                    "FOG"}),
    [](const ::testing::TestParamInfo<InvalidCase>& info) { return info.param.szName; });

// A missing SETTINGS and a missing TRANSFORMATION both fail as pChildNode and name the camera, as
// there is no child element to point at. type='BONE' must still get to the subname check, which
// shows that binding types are matched without regard to case. BindingWithoutOffset gives x and y,
// so the message has to name z.
INSTANTIATE_TEST_SUITE_P(
    Camera, InvalidSceneDocument,
    ::testing::Values(
        InvalidCase{"NoName", CameraSet("<CAMERA>" + szPersp + szIdentity + "</CAMERA>"), "", 3,
                    "szName", "CAMERA"},
        InvalidCase{
            "NameTooLong",
            CameraSet("<CAMERA name='sixteen-chars-cc'>" + szPersp + szIdentity + "</CAMERA>"),
            "ERROR: Camera-Name is to long sixteen-chars-cc use max 15 chars!\n", 1, "",
            "CAMERA \"sixteen-chars-cc\""},
        InvalidCase{
            "UnknownType",
            CameraSet("<CAMERA name='c' type='fisheye'>" + szPersp + szIdentity + "</CAMERA>"), "",
            3, "stricmp( szType , \"ortho\" ) == 0", "CAMERA \"c\""},
        InvalidCase{"NoSettings", CameraSet("<CAMERA name='c'>" + szIdentity + "</CAMERA>"), "", 3,
                    "pChildNode", "CAMERA \"c\""},
        InvalidCase{"NoTransformation", CameraSet("<CAMERA name='c'>" + szPersp + "</CAMERA>"), "",
                    3, "pChildNode", "CAMERA \"c\""},
        InvalidCase{"PerspWithoutRatio",
                    CameraSet("<CAMERA name='c'><SETTINGS fov='45' near='1' far='10'/>" +
                              szIdentity + "</CAMERA>"),
                    MissingNumber("ratio", "SETTINGS"), 1, "", "SETTINGS"},
        // Orthographic cameras need their own four values, not the perspective ones.
        InvalidCase{
            "OrthoWithPerspSettings",
            CameraSet("<CAMERA name='c' type='ortho'>" + szPersp + szIdentity + "</CAMERA>"),
            MissingNumber("top", "SETTINGS"), 1, "", "SETTINGS"},
        InvalidCase{"FarNotANumber",
                    CameraSet("<CAMERA name='c'><SETTINGS fov='45' ratio='1' near='1' "
                              "far='far away'/>" +
                              szIdentity + "</CAMERA>"),
                    MissingNumber("far", "SETTINGS"), 1, "", "SETTINGS"},
        InvalidCase{"TransformationWithoutScaling",
                    CameraSet("<CAMERA name='c'>" + szPersp +
                              "<TRANSFORMATION><TRANSLATION x='0' y='0' z='0'/>"
                              "<ROTATION x='0' y='0' z='0'/></TRANSFORMATION></CAMERA>"),
                    "ERROR: Element SCALING is missing in TRANSFORMATION!\n", 1, "",
                    "TRANSFORMATION"},
        InvalidCase{"BindingWithoutType",
                    CameraWithBinding("<POS scenename='s' objectname='o' x='0' y='0' z='0'/>"),
                    "No Camera Bindingtype specified!", 3, "szType", "POS"},
        InvalidCase{"UnknownBindingType",
                    CameraWithBinding("<TARGET type='rail' scenename='s' objectname='o' x='0' "
                                      "y='0' z='0'/>"),
                    "Wrong camera binding type specified: rail\n", 3, "false", "TARGET"},
        InvalidCase{"BindingWithoutSceneName",
                    CameraWithBinding("<UP type='spline' objectname='o' x='0' y='0' z='0'/>"),
                    "No Scenename for Camera Binding specified!", 3, "szScenename", "UP"},
        InvalidCase{"BindingWithoutObjectName",
                    CameraWithBinding("<POS type='bone' scenename='s' subname='b' x='0' y='0' "
                                      "z='0'/>"),
                    "No Objectname for Camera Binding specified!", 3, "szObjectname", "POS"},
        InvalidCase{"BoneBindingWithoutSubName",
                    CameraWithBinding("<POS type='BONE' scenename='s' objectname='o' x='0' "
                                      "y='0' z='0'/>"),
                    "No Subname for Camera Binding specified!", 3, "szSubname", "POS"},
        InvalidCase{"BindingWithoutOffset",
                    CameraWithBinding("<UP type='spline' scenename='s' objectname='o' x='0' "
                                      "y='0'/>"),
                    MissingNumber("z", "UP"), 1, "", "UP"}),
    [](const ::testing::TestParamInfo<InvalidCase>& info) { return info.param.szName; });

// Valid settings for the rows whose fault lies in the fog's name, index or colour.
const std::string szFogOk = "<SETTINGS type='exp' near='1' far='2' rangeAdj='true'/>";

// Limits are probed from just outside: b='256' fails where 255 is the largest value, while r='1'
// and g='2' are in range. The spline row puts a valid name of four characters, 'abcd', before the
// five of 'abcde', so the error must name the second spline. rangeAdj takes words, so '1' is
// refused. A SCALING directly below a null object does not replace its TRANSFORMATION.
INSTANTIATE_TEST_SUITE_P(
    FogSplineNullObject, InvalidSceneDocument,
    ::testing::Values(
        InvalidCase{"FogWithoutName", FogSet("index='1'", szFogOk), "", 3, "szName", "FOG"},
        InvalidCase{"FogNameTooLong", FogSet("name='sixteen-chars-ff' index='1'", szFogOk),
                    "ERROR: Fog-Name is to long sixteen-chars-ff use max 15 chars!\n", 1, "",
                    "FOG \"sixteen-chars-ff\""},
        InvalidCase{"FogWithoutIndex", FogSet("name='f'", szFogOk), MissingNumber("index", "FOG"),
                    1, "", "FOG \"f\""},
        InvalidCase{"FogIndexNotANumber", FogSet("name='f' index='two'", szFogOk),
                    MissingNumber("index", "FOG"), 1, "", "FOG \"f\""},
        InvalidCase{"FogWithoutSettings", FogSet("name='f' index='1'", "<COLOR r='1'/>"), "", 3,
                    "pChildNode", "FOG \"f\""},
        InvalidCase{"FogWithoutType", FogSettings("near='1' far='2' rangeAdj='true'"), "", 3,
                    "szFogType", "SETTINGS"},
        InvalidCase{"UnknownFogType", FogSettings("type='exp3' near='1' far='2' rangeAdj='true'"),
                    "Wrong fog type!", 3, "false", "SETTINGS"},
        InvalidCase{"FogWithoutNear", FogSettings("type='exp' far='2' rangeAdj='true'"),
                    MissingNumber("near", "SETTINGS"), 1, "", "SETTINGS"},
        InvalidCase{"FogFarNotANumber", FogSettings("type='exp' near='1' far='x' rangeAdj='true'"),
                    MissingNumber("far", "SETTINGS"), 1, "", "SETTINGS"},
        InvalidCase{"FogWithoutRangeAdj", FogSettings("type='exp' near='1' far='2'"), "", 3,
                    "szRangeAdj", "SETTINGS"},
        InvalidCase{"UnknownRangeAdj", FogSettings("type='exp' near='1' far='2' rangeAdj='1'"),
                    "Unknown range adjustment definition, should be true or false!", 3, "false",
                    "SETTINGS"},
        InvalidCase{"FogColorOutOfRange",
                    FogSet("name='f' index='1'", szFogOk + "<COLOR r='1' g='2' b='256' a='0'/>"),
                    "", 3, "(uiColorValue >= 0) && (uiColorValue < 256)", "COLOR"},
        InvalidCase{"SplineWithoutName",
                    Background("<SPLINESET><SPLINE file='a.spl'/></SPLINESET>"), "", 3, "szName",
                    "SPLINE"},
        InvalidCase{"SplineNameTooLong",
                    Background("<SPLINESET><SPLINE name='abcd'  file='a'/>"
                               "<SPLINE name='abcde' file='a.spl'/></SPLINESET>"),
                    "ERROR: Spline-Name is to long abcde use max 4 chars!\n", 1, "",
                    "SPLINE \"abcde\""},
        InvalidCase{"SplineWithoutFile", Background("<SPLINESET><SPLINE name='ab'/></SPLINESET>"),
                    "", 3, "szFilename", "SPLINE \"ab\""},
        InvalidCase{"NullObjectWithoutName", NullObject("", szIdentity), "", 3, "szName",
                    "NULLOBJECT"},
        InvalidCase{"NullObjectNameTooLong", NullObject("name='sixteen-chars-nn'", szIdentity),
                    "ERROR: NullObject-Name is to long sixteen-chars-nn use max 15 chars!\n", 1, "",
                    "NULLOBJECT \"sixteen-chars-nn\""},
        InvalidCase{"NullObjectWithoutTransformation", NullObject("name='n'", "<SCALING/>"), "", 3,
                    "pChildNode", "NULLOBJECT \"n\""},
        InvalidCase{"NullObjectRotationWithoutX",
                    NullObject("name='n'", "<TRANSFORMATION><TRANSLATION x='0' y='0' z='0'/>"
                                           "<ROTATION y='0' z='0'/><SCALING x='1' y='1' "
                                           "z='1'/></TRANSFORMATION>"),
                    MissingNumber("x", "ROTATION"), 1, "", "ROTATION"}),
    [](const ::testing::TestParamInfo<InvalidCase>& info) { return info.param.szName; });
} // namespace
