// The entity-set writer and the static tree writer, called directly on a SCENE element:
// which entity goes into which scene chunk, STOP chunks, unknown nodes, the entity
// index, the reset of the conversion state and the tree over the static models.
#include "entitytest.h"

#include "veltrask/failure.h"

#include <algorithm>
#include <functional>
#include <sstream>

using namespace veltrask;

namespace
{
struct SetRun
{
    int iStatus = -1;
    std::string szOut;
    std::string szCondition; // of a failed requirement check
    std::vector<uint8_t> bytes;
};

// Writes the 'OBJS' chunk of the scene (and, with bTree, the static tree after it) into
// a fresh chunk file.
SetRun RunEntitySet(ConversionContext& ctx, std::ostringstream& out, const std::string& szScene,
                    SceneChunkType eChunkType, bool bTree = false)
{
    SetRun run;
    ctx.Diag().SetInputPath("scene.xml");
    std::string szError;
    std::unique_ptr<XmlDocumentView> pDoc = ParseTestXml(szScene, &szError);
    if (!pDoc || !pDoc->FirstChildElement())
    {
        ADD_FAILURE() << "test document does not parse: " << szError;
        return run;
    }
    TempDir dir;
    std::string szPath = dir.File("set.bin");
    try
    {
        ChunkFile chunkFile;
        chunkFile.Open(szPath, false);
        WriteEntitySet(ctx, chunkFile, pDoc->FirstChildElement(), eChunkType);
        if (bTree)
            WriteStaticTree(ctx, chunkFile);
        chunkFile.Close();
        run.iStatus = exitStatusOk;
    }
    catch (const RequirementFailure& failure)
    {
        run.iStatus = exitStatusRequirement;
        run.szCondition = failure.Condition();
    }
    catch (const InvalidInput&)
    {
        run.iStatus = exitStatusInvalidInput;
    }
    run.szOut = out.str();
    if (FileExists(szPath))
        run.bytes = ReadFileBytes(szPath);
    return run;
}

std::string Scene(const std::string& szEntities)
{
    return "<SCENE name=\"s\" type=\"main\"><ENTITYSET>\n" + szEntities + "</ENTITYSET></SCENE>";
}

// Every kind of item, static and dynamic, in upper and lower case, with a STOP in both
// spellings, a comment and an unknown element.
const std::string szMixedSet =
    Scene(SetEntityXml("dm", "model", "false") + SetEntityXml("sm", "MODEL", "true") + "<STOP/>" +
          SetEntityXml("la", "amblight", "false") + SetEntityXml("lp", "pointlight", "true") +
          "<!-- between the lights and the effects -->" + SetEntityXml("ef", "effect", "false") +
          SetEntityXml("es", "Effect", "TRUE") + "<OTHER/><stop/>" +
          SetEntityXml("ss", "SPOTLIGHT", "false"));

// The line number of the first occurrence of szText.
std::string LineOf(const std::string& szDocument, const char* szText)
{
    size_t uiAt = szDocument.find(szText);
    return std::to_string(1 + std::count(szDocument.begin(), szDocument.begin() + uiAt, '\n'));
}

struct ChunkTypeCase
{
    const char* szLabel;
    SceneChunkType eChunkType;
    std::function<void(ExpectedChunks&)> expect; // the content of 'OBJS'
};

void PrintTo(const ChunkTypeCase& c, std::ostream* os)
{
    *os << c.szLabel;
}

// A background or foreground chunk: dynamic models and every effect, no light.
void OuterSceneObjects(ExpectedChunks& e)
{
    AppendSetEntity(e, "dm", entityTypeModel, 1);
    e.Empty("STOP");
    AppendSetEntity(e, "ef", entityTypeEffect, 1);
    AppendSetEntity(e, "es", entityTypeEffect, 1);
    e.Empty("STOP");
}

const ChunkTypeCase chunkTypeCases[] = {
    {"background", sceneChunkBackground, OuterSceneObjects},
    {"foreground", sceneChunkForeground, OuterSceneObjects},
    {"main dynamic", sceneChunkMainDynamic,
     [](ExpectedChunks& e)
     {
         AppendSetEntity(e, "dm", entityTypeModel, 1);
         e.Empty("STOP");
         AppendSetEntity(e, "la", entityTypeAmbLight, 1);
         AppendSetEntity(e, "lp", entityTypePointLight, 1);
         AppendSetEntity(e, "ef", entityTypeEffect, 1);
         AppendSetEntity(e, "es", entityTypeEffect, 1);
         e.Empty("STOP");
         AppendSetEntity(e, "ss", entityTypeSpotLight, 1);
     }},
    {"main static", sceneChunkMainStatic,
     [](ExpectedChunks& e)
     {
         AppendSetEntity(e, "sm", entityTypeModel, 0);
         e.Empty("STOP");
         e.Empty("STOP");
     }},
};

class EntitySetChunkTypeTest : public ::testing::TestWithParam<ChunkTypeCase>
{
};

TEST_P(EntitySetChunkTypeTest, WritesTheEntitiesOfItsChunkType)
{
    std::ostringstream out, err;
    ConversionContext ctx(out, err);
    SetRun run = RunEntitySet(ctx, out, szMixedSet, GetParam().eChunkType);
    ASSERT_EQ(run.iStatus, 0) << run.szOut << err.str();
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("OBJS");
    GetParam().expect(expected);
    expected.End().End();
    EXPECT_TRUE(SameChunkBytes(expected, run.bytes));
    // The comment and the unknown element, once each, as warnings at their positions.
    EXPECT_EQ(run.szOut, "Unknown node type!Unknown node type!");
    EXPECT_EQ(err.str(), "scene.xml:" + LineOf(szMixedSet, "<!--") +
                             ":1: warning: Unknown node type!\n" + "scene.xml:" +
                             LineOf(szMixedSet, "<OTHER") + ":1: warning: Unknown node type!\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, EntitySetChunkTypeTest, ::testing::ValuesIn(chunkTypeCases),
                         [](const ::testing::TestParamInfo<ChunkTypeCase>& info)
                         { return CaseName(info.param.szLabel); });

// The index of a record is the position of the model's 'ENTY' among the chunks written
// into this 'OBJS': skipped entities and STOP chunks do not count.
TEST(EntitySet, TreeRecordsCarryTheEntityIndexOfTheirChunk)
{
    std::ostringstream out, err;
    ConversionContext ctx(out, err);
    std::string szScene = Scene(SetEntityXml("d0", "model", "false") +
                                SetEntityXml("s0", "model", "true", BoxXml(0, 0, 0, 1, 1, 1)) +
                                SetEntityXml("l0", "dirlight", "true") + "<STOP/>" +
                                SetEntityXml("e0", "effect", "false") +
                                SetEntityXml("s1", "model", "true", BoxXml(2, 0, 0, 3, 1, 1)));
    SetRun run = RunEntitySet(ctx, out, szScene, sceneChunkMainStatic);
    ASSERT_EQ(run.iStatus, 0) << run.szOut << err.str();
    const EntitySetState& entities = ctx.Entities();
    ASSERT_EQ(entities.TreeObjects().size(), 2u);
    EXPECT_EQ(entities.TreeObjects()[0].uiEntityIndex, 0u);
    EXPECT_EQ(entities.TreeObjects()[1].uiEntityIndex, 1u);
    EXPECT_EQ(entities.EntityIndex(), 2u);

    run = RunEntitySet(ctx, out, szScene, sceneChunkMainDynamic);
    ASSERT_EQ(run.iStatus, 0);
    // d0, l0 (a static light is written into the dynamic chunk), e0; only d0 is a model.
    ASSERT_EQ(entities.TreeObjects().size(), 1u);
    EXPECT_EQ(entities.TreeObjects()[0].uiEntityIndex, 0u);
    EXPECT_EQ(entities.EntityIndex(), 3u);
}

// Whatever an earlier object document or entity set left behind is gone when an entity
// set starts: list, bounds and counter.
TEST(EntitySet, StartsFromAFreshState)
{
    std::ostringstream out, err;
    ConversionContext ctx(out, err);
    EntitySetState& entities = ctx.Entities();
    for (int i = 0; i < 7; ++i)
        entities.CountEntity();
    entities.AddModel({{-50, -50, -50}, {50, 50, 50}});
    entities.CountEntity();
    entities.CountEntity();
    ASSERT_EQ(entities.TreeObjects().size(), 1u);
    ASSERT_EQ(entities.EntityIndex(), 9u);
    ASSERT_EQ(entities.SceneMin().x, -50.0f);
    SetRun run = RunEntitySet(ctx, out, Scene(SetEntityXml("lp", "pointlight", "true")),
                              sceneChunkMainStatic);
    ASSERT_EQ(run.iStatus, 0);
    EXPECT_TRUE(entities.TreeObjects().empty());
    EXPECT_EQ(entities.EntityIndex(), 0u);
    EXPECT_EQ(entities.SceneMin().x, 10000.0f);
    EXPECT_EQ(entities.SceneMin().y, 10000.0f);
    EXPECT_EQ(entities.SceneMin().z, 10000.0f);
    EXPECT_EQ(entities.SceneMax().x, -10000.0f);
    EXPECT_EQ(entities.SceneMax().y, -10000.0f);
    EXPECT_EQ(entities.SceneMax().z, -10000.0f);
}

// 'BSTR': box maximum, box minimum, the three counts and the table size, then 'BSPD'.
void AppendTree(ExpectedChunks& e, Vec3 vMax, Vec3 vMin, uint32_t uiNodes, uint32_t uiLeafs,
                uint32_t uiIndices, const std::function<void(ExpectedChunks&)>& tables)
{
    e.Begin("BSTR")
        .Floats({vMax.x, vMax.y, vMax.z}, "box max")
        .Floats({vMin.x, vMin.y, vMin.z}, "box min");
    e.UInt(uiNodes, "node count").UInt(uiLeafs, "leaf count").UInt(uiIndices, "index count");
    e.UInt(uiNodes * 8 + uiLeafs * 8 + uiIndices * 4, "table size");
    e.Begin("BSPD");
    tables(e);
    e.End().End();
}

// Only lights and effects among the static entities: no 'ENTY', and the tree over the
// empty list keeps the start values of the bounds.
TEST(StaticTree, OverNoModelKeepsTheStartBox)
{
    std::ostringstream out, err;
    ConversionContext ctx(out, err);
    SetRun run = RunEntitySet(
        ctx, out,
        Scene(SetEntityXml("lp", "pointlight", "true") + SetEntityXml("es", "effect", "true")),
        sceneChunkMainStatic, true);
    ASSERT_EQ(run.iStatus, 0) << run.szOut << err.str();
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Empty("OBJS");
    AppendTree(expected, {-10000, -10000, -10000}, {10000, 10000, 10000}, 0, 0, 0,
               [](ExpectedChunks&) {});
    expected.End();
    EXPECT_TRUE(SameChunkBytes(expected, run.bytes));
}

// Two static models: one leaf with both indices, over the bounds the models grew.
TEST(StaticTree, OverTheStaticModelsAndTheirBounds)
{
    std::ostringstream out, err;
    ConversionContext ctx(out, err);
    CommonBlock boxA, boxB;
    const float fA[6] = {-2, 0, 1, 3, 4, 5};
    const float fB[6] = {1, -1, 0, 6, 2, 2};
    std::copy(fA, fA + 6, boxA.fBox);
    std::copy(fB, fB + 6, boxB.fBox);
    SetRun run = RunEntitySet(ctx, out,
                              Scene(SetEntityXml("a", "model", "true", BoxXml(-2, 0, 1, 3, 4, 5)) +
                                    SetEntityXml("d", "model", "false") +
                                    SetEntityXml("b", "model", "true", BoxXml(1, -1, 0, 6, 2, 2))),
                              sceneChunkMainStatic, true);
    ASSERT_EQ(run.iStatus, 0) << run.szOut << err.str();
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("OBJS");
    AppendSetEntity(expected, "a", entityTypeModel, 0, boxA);
    AppendSetEntity(expected, "b", entityTypeModel, 0, boxB);
    expected.End();
    AppendTree(expected, {6, 4, 5}, {-2, -1, 0}, 0, 1, 2,
               [](ExpectedChunks& e) {
                   e.UInt(2, "leaf count").UInt(0, "leaf first").UInt(0, "index").UInt(1, "index");
               });
    expected.End();
    EXPECT_TRUE(SameChunkBytes(expected, run.bytes));
}
} // namespace

namespace
{
// The scene's counting pass rejects these before the entity-set writer sees them; the
// writer still refuses them when called on its own.
TEST(EntitySet, RefusesEntitiesTheCountingPassWouldReject)
{
    const struct
    {
        const char* szAttributes;
        const char* szOut;
        const char* szCondition;
    } cases[] = {
        {"static=\"false\"", "", "szEntityType"},
        {"type=\"model\"", "", "szEntityStatic"},
        {"type=\"camera\" static=\"false\"", "Unknown entity type.", "false"},
        {"type=\"model\" static=\"maybe\"", "Unknown static type should be true or false.",
         "false"},
    };
    for (const auto& c : cases)
    {
        std::ostringstream out, err;
        ConversionContext ctx(out, err);
        SetRun run =
            RunEntitySet(ctx, out, Scene(EntityXml(c.szAttributes, "")), sceneChunkMainDynamic);
        EXPECT_EQ(run.iStatus, 3) << c.szAttributes;
        EXPECT_EQ(run.szCondition, c.szCondition) << c.szAttributes;
        EXPECT_EQ(run.szOut, c.szOut) << c.szAttributes;
        EXPECT_TRUE(run.bytes.empty()) << c.szAttributes;
    }
}
} // namespace
