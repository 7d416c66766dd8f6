// Whole scene files: scene types, the counting pre-pass, the chunks of each scene type,
// the header and the defaults.
#include "scenetestutil.h"

#include <gtest/gtest.h>

using namespace veltrask;

namespace
{
// A valid camera with no type and no BINDING; the record below expects a type of 1 and three zero
// binding fields for these omissions.
const std::string szCamera =
    "<CAMERA name='cam'><SETTINGS fov='60' ratio='1.5' near='1' far='100'/>" +
    TransformationXml(0, 0, 0) + "</CAMERA>";

// The record szCamera yields.
ExpectedChunks& ExpectCameraRecord(ExpectedChunks& expected, const std::string& szName = "cam")
{
    expected.String(szName, "camera name").UInt(1, "camera type");
    expected.Floats({60, 1.5f, 1, 100}, "fov, ratio, near, far");
    ExpectTranslationMatrix(expected, 0, 0, 0);
    return expected.UInt(0, "position binding").UInt(0, "target binding").UInt(0, "up binding");
}

// A minimal entity of any kind, valid for every entity writer.
std::string EntityXml(const char* szType, const char* szStatic, const char* szName = "e")
{
    return std::string("<ENTITY name='") + szName + "' type='" + szType + "' static='" + szStatic +
           "'>" + TransformationXml(0, 0, 0) + "</ENTITY>";
}

// One expectation serves three documents, as a missing, an empty and a comment-only ENTITYSET must
// give the same bytes: none of them may lead to an OBJS chunk.
TEST(SceneFile, BackgroundSceneWithoutItemsIsHeadNoclAndDefaults)
{
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    ExpectHead(expected, "sky", 1);
    expected.Empty("NOCL");
    ExpectNoDefaults(expected);
    // Chunks nest, so the first End closes SCEN and the second what File() opened.
    expected.End().End();

    // A SCENE without ENTITYSET is the same as one with an empty ENTITYSET.
    for (const char* szContent : {"", "<ENTITYSET/>", "<ENTITYSET><!-- none --></ENTITYSET>"})
    {
        Conversion result = ConvertXml(SceneXml("background", szContent, "sky"));
        ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
        EXPECT_EQ(result.szOut, "");
        EXPECT_TRUE(SameChunkBytes(expected, result.bytes)) << szContent;
    }
}

// Fills the camera, fog, spline and null object sets of one scene, to fix the order of their
// chunks after the header, with NOCL and the defaults last.
TEST(SceneFile, ForegroundSceneWithEverySet)
{
    const std::string szXml =
        SceneXml("foreground",
                 "<CAMERASET>" + szCamera +
                     "</CAMERASET>"
                     "<FOGSET><FOG name='mist' index='2'><SETTINGS type='linear' near='5' far='50' "
                     "rangeAdj='true'/><COLOR r='10' g='20' b='30' a='40'/></FOG></FOGSET>"
                     "<SPLINESET><SPLINE name='path' file='path.spl'/><SPLINE name='p2' "
                     "file='b'/></SPLINESET>"
                     "<NULLOBJECTSET><NULLOBJECT name='anchor'>" +
                     TransformationXml(7, 8, 9) +
                     "</NULLOBJECT></NULLOBJECTSET>"
                     "<SETTINGS><CAMERA name='cam'/><FOG name='mist'/></SETTINGS>",
                 "hud");

    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    HeadCounts counts;
    counts.iCameras = counts.iFogs = counts.iNullObjects = 1;
    counts.iSplines = 2; // told apart from the null object count
    ExpectHead(expected, "hud", 4, counts);
    expected.Begin("CAMS");
    ExpectCameraRecord(expected);
    expected.End();
    expected.Begin("FOGS")
        .String("mist", "fog name")
        .Int(2, "activation index")
        .UInt(1, "fog type")
        .Floats({5, 50}, "near, far")
        .UInt(1, "range adjustment")
        .UInt(10, "r")
        .UInt(20, "g")
        .UInt(30, "b")
        .UInt(40, "a")
        .End();
    // Spline names are stored as a 32-bit code, one character per byte with the first in the
    // highest: 'path' is 70 61 74 68 in hexadecimal, and the shorter 'p2' is 70 32 filled up with
    // zero bytes. That leaves room for four characters at most.
    expected.Begin("SPLN")
        .UInt(0x70617468u, "name code")
        .String("path.spl", "file")
        .UInt(0x70320000u, "name code")
        .String("b", "file")
        .End();
    // A null object has its scaling written on its own, before the matrix; a camera record has the
    // matrix alone.
    expected.Begin("NULO").String("anchor", "null object name").Floats({1, 1, 1}, "scaling");
    ExpectTranslationMatrix(expected, 7, 8, 9).End();
    expected.Empty("NOCL");
    expected.Begin("DFLT")
        .UInt(1, "default camera present")
        .String("cam", "default camera name")
        .UInt(1, "default fog present")
        .String("mist", "default fog name")
        .End();
    expected.End().End();

    Conversion result = ConvertXml(szXml);
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
}

// The empty ENTITYSET must add nothing: no OBJS, and no second scene chunk of type 2, the one for
// static entities. The dynamic chunk has type 3 and holds FSTM where background and foreground
// scenes have NOCL.
TEST(SceneFile, MainSceneWithCamerasButNoEntitiesIsOneDynamicChunkWithoutObjs)
{
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    HeadCounts counts;
    counts.iCameras = 1;
    ExpectHead(expected, "level", 3, counts);
    expected.Begin("CAMS");
    ExpectCameraRecord(expected);
    expected.End();
    expected.Empty("FSTM");
    ExpectNoDefaults(expected);
    expected.End().End();

    Conversion result =
        ConvertXml(SceneXml("main", "<CAMERASET>" + szCamera + "</CAMERASET><ENTITYSET/>"));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
}

// A main scene without items is no error: the status stays 0. The default camera in its SETTINGS
// does not count as an item. The comparison of the whole file proves that nothing of the empty
// scene is left in front of the second one.
TEST(SceneFile, MainSceneWithNothingWritesNoSceneChunkAndTheConversionGoesOn)
{
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    ExpectHead(expected, "after", 1);
    expected.Empty("NOCL");
    ExpectNoDefaults(expected);
    expected.End().End();

    // The empty main scene contributes nothing; the background scene after it is written.
    // Set elements without items count nothing, so they do not make a chunk either.
    Conversion result = ConvertXml(
        "<SCENE type='main' name='empty'><CAMERASET><!-- c --></CAMERASET><FOGSET/><SPLINESET/>"
        "<NULLOBJECTSET/><ENTITYSET><!-- e --></ENTITYSET>"
        "<SETTINGS><CAMERA name='cam'/></SETTINGS></SCENE>" +
        SceneXml("background", "", "after"));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
}

// Scene types are matched without regard to case, so the three spellings must give the chunk types
// 1, 4 and 3. The camera of the last scene must be counted in that scene's header and not in the
// two before it.
TEST(SceneFile, SeveralScenesFollowEachOtherInDocumentOrder)
{
    const std::string szXml =
        "<?xml version='1.0'?><!-- before -->" + SceneXml("BACKGROUND", "", "one") +
        "<!-- between -->" +
        SceneXml("Foreground", "<SETTINGS><FOG name='haze'/></SETTINGS>", "two") +
        SceneXml("mAiN", "<CAMERASET>" + szCamera + "</CAMERASET>", "three");

    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    ExpectHead(expected, "one", 1);
    expected.Empty("NOCL");
    ExpectNoDefaults(expected);
    expected.End();
    expected.Begin("SCEN");
    ExpectHead(expected, "two", 4);
    expected.Empty("NOCL");
    // Each default is a flag, followed by a name if the flag is 1. Without a default camera its
    // flag is 0 and the fog's flag comes straight after.
    expected.Begin("DFLT")
        .UInt(0, "default camera present")
        .UInt(1, "default fog present")
        .String("haze", "default fog name")
        .End();
    expected.End();
    expected.Begin("SCEN");
    HeadCounts counts;
    counts.iCameras = 1;
    ExpectHead(expected, "three", 3, counts);
    expected.Begin("CAMS");
    ExpectCameraRecord(expected);
    expected.End();
    expected.Empty("FSTM");
    ExpectNoDefaults(expected);
    expected.End();
    expected.End();

    Conversion result = ConvertXml(szXml);
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
}

// Any set item alone makes a main scene write its dynamic chunk.
TEST(SceneFile, MainSceneWithOnlyOneKindOfSetItemWritesTheDynamicChunk)
{
    // pCount is a pointer to member: it tells which count of the header the row's set must raise,
    // so one loop can check four different fields.
    struct Case
    {
        std::string szSet;
        const char* szToken;
        int32_t HeadCounts::*pCount;
    } aCases[] = {
        {"<CAMERASET>" + szCamera + "</CAMERASET>", "CAMS", &HeadCounts::iCameras},
        {"<FOGSET><FOG name='f' index='0'><SETTINGS type='off' near='0' far='1' "
         "rangeAdj='false'/></FOG></FOGSET>",
         "FOGS", &HeadCounts::iFogs},
        {"<SPLINESET><SPLINE name='s' file='s.spl'/></SPLINESET>", "SPLN", &HeadCounts::iSplines},
        {"<NULLOBJECTSET><NULLOBJECT name='n'>" + TransformationXml(0, 0, 0) +
             "</NULLOBJECT></NULLOBJECTSET>",
         "NULO", &HeadCounts::iNullObjects},
    };
    for (const Case& c : aCases)
    {
        Conversion result = ConvertXml(SceneXml("main", c.szSet));
        ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
        std::vector<SceneChunkSummary> lsChunks = ReadSceneChunks(result.bytes);
        // Has to stop the test, because element 0 is read below; it also shows that no static
        // scene chunk is written beside the dynamic one.
        ASSERT_EQ(lsChunks.size(), 1u) << c.szToken;
        HeadCounts expected;
        // Raises the row's own count and leaves the others at their defaults, so that an item
        // counted under the wrong set fails as well.
        expected.*c.pCount = 1;
        EXPECT_EQ(lsChunks[0].iChunkType, 3) << c.szToken;
        EXPECT_EQ(lsChunks[0].counts, expected) << c.szToken;
        // The extra parentheses keep the commas inside the braces from being taken for separators
        // of the macro's arguments.
        EXPECT_EQ(lsChunks[0].lsChunkTokens, (std::vector<std::string>{c.szToken, "FSTM", "DFLT"}));
    }
}

// Set elements are found by their exact name, only the first of a name counts, and its
// items are the child elements whose name matches without regard to case.
TEST(SceneFile, SetItemsAreCountedAsTheSetWritersWalkThem)
{
    // Four cameras stand in this document, but two count: the set spelt CameraSet is not found,
    // the first CAMERASET gives 'cam' and 'low', and the second CAMERASET is ignored. The comment
    // with the text CAMERA and the LIGHT must not be counted either, while NullObject is, as an
    // item.
    const std::string szXml = SceneXml(
        "background", "<CameraSet>" + szCamera +
                          "</CameraSet>"
                          "<CAMERASET>" +
                          szCamera + "<!--CAMERA--><LIGHT/>" +
                          "<camera name='low'><SETTINGS fov='60' ratio='1.5' near='1' far='100'/>" +
                          TransformationXml(0, 0, 0) +
                          "</camera></CAMERASET>"
                          "<CAMERASET>" +
                          szCamera +
                          "</CAMERASET>"
                          "<NULLOBJECTSET><!-- x --><NullObject name='n'>" +
                          TransformationXml(0, 0, 0) + "</NullObject></NULLOBJECTSET>");

    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    HeadCounts counts;
    // Must equal the number of records expected in CAMS below: a pre-pass that counted by other
    // rules than the writers would give a header that disagrees with its chunks.
    counts.iCameras = 2;
    counts.iNullObjects = 1;
    ExpectHead(expected, "level", 1, counts);
    expected.Begin("CAMS");
    ExpectCameraRecord(expected, "cam");
    ExpectCameraRecord(expected, "low");
    expected.End();
    expected.Begin("NULO").String("n").Floats({1, 1, 1}, "scaling");
    ExpectTranslationMatrix(expected, 0, 0, 0).End();
    expected.Empty("NOCL");
    ExpectNoDefaults(expected);
    expected.End().End();

    Conversion result = ConvertXml(szXml);
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
}

// Both names have 15 characters, the longest allowed. FOG stands before CAMERA here, yet the
// camera is written first, so the order in the file does not follow the document. The names
// 'second' and 'ignored' must not appear.
TEST(SceneFile, DefaultNamesOfFifteenCharactersAndOnlyTheFirstSettingsElement)
{
    const std::string szXml =
        SceneXml("background",
                 "<SETTINGS><FOG name='fifteen-chars-f'/><CAMERA name='fifteen-chars-c'/>"
                 "<CAMERA name='second'/></SETTINGS><SETTINGS><FOG name='ignored'/></SETTINGS>");
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    ExpectHead(expected, "level", 1);
    expected.Empty("NOCL");
    expected.Begin("DFLT")
        .UInt(1, "default camera present")
        .String("fifteen-chars-c", "default camera name")
        .UInt(1, "default fog present")
        .String("fifteen-chars-f", "default fog name")
        .End();
    expected.End().End();

    Conversion result = ConvertXml(szXml);
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
}

// Scenes with entities: only what the entity set does not decide is checked here (the
// headers, which chunks each scene chunk holds in which order, and how it is closed);
// the content of 'OBJS' and of the tree 'BSTR' belongs to the entity tests.
struct EntitySceneCase
{
    const char* szName;
    const char* szSceneType;
    std::string szSets; // set elements before the ENTITYSET
    std::vector<std::string> lsEntities;
    // The names in these summaries stay empty, because the test checks for "level" itself and
    // compares the other fields one by one.
    std::vector<SceneChunkSummary> lsExpected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of raw
// bytes, so it must stay in the struct's namespace.
void PrintTo(const EntitySceneCase& c, std::ostream* os)
{
    *os << c.szName;
}

class SceneWithEntities : public ::testing::TestWithParam<EntitySceneCase>
{
};

// Reads the output back into one summary per scene chunk instead of comparing bytes, so that a
// change inside OBJS or BSTR does not break these cases.
TEST_P(SceneWithEntities, HeadersAndClosingChunks)
{
    const EntitySceneCase& c = GetParam();
    std::string szEntities = "<ENTITYSET>";
    for (const std::string& szEntity : c.lsEntities)
        szEntities += szEntity;
    szEntities += "</ENTITYSET>";
    Conversion result = ConvertXml(SceneXml(c.szSceneType, c.szSets + szEntities));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;

    std::vector<SceneChunkSummary> lsActual = ReadSceneChunks(result.bytes);
    ASSERT_EQ(lsActual.size(), c.lsExpected.size());
    for (size_t i = 0; i < lsActual.size(); ++i)
    {
        const SceneChunkSummary& actual = lsActual[i];
        const SceneChunkSummary& expected = c.lsExpected[i];
        EXPECT_EQ(actual.szName, "level");
        EXPECT_EQ(actual.iChunkType, expected.iChunkType) << "scene chunk " << i;
        EXPECT_EQ(actual.counts, expected.counts) << "scene chunk " << i;
        EXPECT_EQ(actual.lsChunkTokens, expected.lsChunkTokens) << "scene chunk " << i;
    }
}

// Covers the counts that these cases vary; cameras, fogs and null objects keep the defaults of
// HeadCounts.
HeadCounts Counts(int32_t iEntities, int32_t iLights, int32_t iEffects, int32_t iSplines = 0)
{
    HeadCounts counts;
    counts.iSplines = iSplines;
    counts.iEntities = iEntities;
    counts.iLights = iLights;
    counts.iEffects = iEffects;
    return counts;
}

// MainDynamicAndStatic has six entities: m1, m2 and l2 are dynamic, s1, l1 and f1 static, so each
// chunk counts three. Both lights and the effect are counted in the dynamic chunk, although l1 and
// f1 are static, and the static chunk has 0 for both kinds. With static entities alone there is no
// dynamic chunk, so the light of MainOnlyStatic shows up in no light count. The STOP element in
// the background case is no entity, which leaves that count at 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneWithEntities,
    ::testing::Values(
        // Lights and effects are counted over the whole scene, static ones included; the
        // sets go into the dynamic chunk only, before its entity set.
        EntitySceneCase{"MainDynamicAndStatic",
                        "main",
                        "<SPLINESET><SPLINE name='s' file='s.spl'/></SPLINESET>",
                        {EntityXml("model", "false", "m1"), EntityXml("MODEL", "FALSE", "m2"),
                         EntityXml("model", "true", "s1"), EntityXml("pointlight", "true", "l1"),
                         EntityXml("SpotLight", "false", "l2"), EntityXml("effect", "True", "f1")},
                        {{"", 3, Counts(3, 2, 1, 1), {"SPLN", "OBJS", "FSTM", "DFLT"}},
                         {"", 2, Counts(3, 0, 0), {"OBJS", "BSTR", "DFLT"}}}},
        EntitySceneCase{"MainOnlyStatic",
                        "Main",
                        "",
                        {EntityXml("model", "true", "s1"), EntityXml("amblight", "true", "l1")},
                        {{"", 2, Counts(2, 0, 0), {"OBJS", "BSTR", "DFLT"}}}},
        EntitySceneCase{"MainOnlyDynamic",
                        "main",
                        "",
                        {EntityXml("dirlight", "false", "l1")},
                        {{"", 3, Counts(1, 1, 0), {"OBJS", "FSTM", "DFLT"}}}},
        // A light in a background scene is counted, though the scene chunk holds no
        // entity chunk for it.
        EntitySceneCase{"BackgroundWithLightAndEffect",
                        "background",
                        "",
                        {EntityXml("amblight", "false", "l1"), EntityXml("effect", "false", "f1"),
                         "<STOP/><!-- c -->"},
                        {{"", 1, Counts(2, 1, 1), {"OBJS", "NOCL", "DFLT"}}}},
        EntitySceneCase{"Foreground",
                        "foreground",
                        "",
                        {EntityXml("model", "false", "m1")},
                        {{"", 4, Counts(1, 0, 0), {"OBJS", "NOCL", "DFLT"}}}}),
    [](const ::testing::TestParamInfo<EntitySceneCase>& info) { return info.param.szName; });
} // namespace
