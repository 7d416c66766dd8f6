// Whole scene files with entities: which entity lands in which 'SCEN' chunk, the header
// counts beside them, STOP chunks, the static tree after the static 'OBJS', and the
// separation of the tree's input from earlier documents of the same run.
#include "entitytest.h"

#include <functional>

using namespace veltrask;

namespace
{
struct Head
{
    const char* szName;
    uint32_t uiChunkType;
    uint32_t uiEntities;
    uint32_t uiLights;
    uint32_t uiEffects;
};

// 'HEAD' of a scene without cameras, fogs, splines and null objects.
void AppendHead(ExpectedChunks& e, const Head& head)
{
    e.Begin("HEAD").Float(1.3f, "version").String(head.szName, "scene name");
    e.Int(int32_t(head.uiChunkType), "chunk type");
    e.Int(0, "cameras").Int(0, "fogs").Int(0, "splines").Int(0, "null objects");
    e.Int(int32_t(head.uiEntities), "entities").Int(int32_t(head.uiLights), "lights");
    e.Int(int32_t(head.uiEffects), "effects");
    e.End();
}

void AppendNoDefaults(ExpectedChunks& e)
{
    e.Begin("DFLT").UInt(0, "default camera").UInt(0, "default fog").End();
}

// A tree whose root is the only leaf: box, counts, and the indices of its objects.
void AppendLeafTree(ExpectedChunks& e, Vec3 vMax, Vec3 vMin,
                    std::initializer_list<uint32_t> indices)
{
    uint32_t uiIndices = uint32_t(indices.size());
    bool bLeaf = uiIndices > 0;
    e.Begin("BSTR")
        .Floats({vMax.x, vMax.y, vMax.z}, "box max")
        .Floats({vMin.x, vMin.y, vMin.z}, "box min");
    e.UInt(0, "node count").UInt(bLeaf ? 1 : 0, "leaf count").UInt(uiIndices, "index count");
    e.UInt((bLeaf ? 8 : 0) + 4 * uiIndices, "table size");
    e.Begin("BSPD");
    if (bLeaf)
        e.UInt(uiIndices, "leaf object count").UInt(0, "leaf first index");
    for (uint32_t uiIndex : indices)
        e.UInt(uiIndex, "entity index");
    e.End().End();
}

std::string SceneXml(const char* szName, const char* szType, const std::string& szEntities)
{
    return std::string("<?xml version=\"1.0\"?>\n<SCENE name=\"") + szName + "\" type=\"" + szType +
           "\"><ENTITYSET>\n" + szEntities + "</ENTITYSET></SCENE>\n";
}

CommonBlock WithBox(std::initializer_list<float> box)
{
    CommonBlock common;
    std::copy(box.begin(), box.end(), common.fBox);
    return common;
}

// Two dynamic models, one static model and one static point light: the light goes into
// the dynamic chunk (which counts 2 entities but holds 3), the static model alone into
// the static chunk, followed by its tree.
TEST(SceneEntities, MainSceneSortsDynamicAndStaticEntities)
{
    Conversion result = ConvertXml(
        SceneXml("harbour", "main",
                 SetEntityXml("boat", "model", "false") + SetEntityXml("gull", "model", "false") +
                     SetEntityXml("pier", "model", "true", BoxXml(-1, 0, -1, 1, 2, 1)) +
                     SetEntityXml("lantern", "pointlight", "true")));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;

    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    AppendHead(expected, {"harbour", sceneChunkMainDynamic, 2, 1, 0});
    expected.Begin("OBJS");
    AppendSetEntity(expected, "boat", entityTypeModel, 1);
    AppendSetEntity(expected, "gull", entityTypeModel, 1);
    AppendSetEntity(expected, "lantern", entityTypePointLight, 1);
    expected.End().Empty("FSTM");
    AppendNoDefaults(expected);
    expected.End();

    expected.Begin("SCEN");
    AppendHead(expected, {"harbour", sceneChunkMainStatic, 2, 0, 0});
    expected.Begin("OBJS");
    AppendSetEntity(expected, "pier", entityTypeModel, 0, WithBox({-1, 0, -1, 1, 2, 1}));
    expected.End();
    AppendLeafTree(expected, {1, 2, 1}, {-1, 0, -1}, {0});
    AppendNoDefaults(expected);
    expected.End();
    expected.End();
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
    EXPECT_EQ(result.szOut, "");
}

// A light of a background scene is counted in the header, but no chunk holds it.
TEST(SceneEntities, BackgroundSceneCountsItsLightWithoutWritingIt)
{
    Conversion result = ConvertXml(SceneXml("sky", "background",
                                            SetEntityXml("sun", "dirlight", "false") +
                                                SetEntityXml("dome", "model", "false") +
                                                SetEntityXml("clouds", "effect", "false")));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    AppendHead(expected, {"sky", sceneChunkBackground, 3, 1, 1});
    expected.Begin("OBJS");
    AppendSetEntity(expected, "dome", entityTypeModel, 1);
    AppendSetEntity(expected, "clouds", entityTypeEffect, 1);
    expected.End().Empty("NOCL");
    AppendNoDefaults(expected);
    expected.End().End();
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
}

// A STOP between entities is written in every 'OBJS' of the scene, at its position; a
// comment is reported once per 'OBJS'.
TEST(SceneEntities, StopAppearsInEveryEntitySetOfTheScene)
{
    Conversion result = ConvertXml(SceneXml(
        "docks", "main",
        SetEntityXml("crane", "model", "false") + "<STOP/><!-- static from here -->" +
            SetEntityXml("quay", "model", "true") + SetEntityXml("smoke", "effect", "false")));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    AppendHead(expected, {"docks", sceneChunkMainDynamic, 2, 0, 1});
    expected.Begin("OBJS");
    AppendSetEntity(expected, "crane", entityTypeModel, 1);
    expected.Empty("STOP");
    AppendSetEntity(expected, "smoke", entityTypeEffect, 1);
    expected.End().Empty("FSTM");
    AppendNoDefaults(expected);
    expected.End();
    expected.Begin("SCEN");
    AppendHead(expected, {"docks", sceneChunkMainStatic, 1, 0, 0});
    expected.Begin("OBJS").Empty("STOP");
    AppendSetEntity(expected, "quay", entityTypeModel, 0);
    expected.End();
    AppendLeafTree(expected, {0, 0, 0}, {0, 0, 0}, {0});
    AppendNoDefaults(expected);
    expected.End().End();
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
    EXPECT_EQ(result.szOut, "Unknown node type!Unknown node type!");
}

// Static entities that are all lights and effects: an empty 'OBJS' and the tree over no
// object, with the start values of the bounds as its box.
TEST(SceneEntities, StaticChunkWithoutModelsHasAnEmptyTree)
{
    Conversion result = ConvertXml(SceneXml("night", "main",
                                            SetEntityXml("lamp", "pointlight", "true") +
                                                SetEntityXml("embers", "effect", "true")));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    AppendHead(expected, {"night", sceneChunkMainStatic, 2, 0, 0});
    expected.Empty("OBJS");
    AppendLeafTree(expected, {-10000, -10000, -10000}, {10000, 10000, 10000}, {});
    AppendNoDefaults(expected);
    expected.End().End();
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
}

// An object document converted first leaves its model's record behind; the scene that
// follows in the same batch run builds its tree from its own models only.
TEST(SceneEntities, EarlierObjectDocumentStaysOutOfTheTree)
{
    TempDir dir;
    dir.Write("a_crate.xml", ObjectXml("model", BoxXml(100, 100, 100, 200, 200, 200)));
    dir.Write("b_level.xml",
              SceneXml("level", "main",
                       SetEntityXml("floor", "model", "true", BoxXml(0, 0, 0, 4, 1, 4))));
    ProcessResult run = RunVeltraskProcess({}, dir.Path());
    ASSERT_EQ(run.iStatus, 0) << run.szOut << run.szErr;

    ExpectedChunks object = ObjectFile(
        entityTypeModel,
        CommonBlockBytes(WithBox({100, 100, 100, 200, 200, 200})).Append(DefaultModelTail()));
    EXPECT_TRUE(SameChunkBytes(object, ReadFileBytes(dir.File("a_crate.object"))));

    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    AppendHead(expected, {"level", sceneChunkMainStatic, 1, 0, 0});
    expected.Begin("OBJS");
    AppendSetEntity(expected, "floor", entityTypeModel, 0, WithBox({0, 0, 0, 4, 1, 4}));
    expected.End();
    AppendLeafTree(expected, {4, 1, 4}, {0, 0, 0}, {0});
    AppendNoDefaults(expected);
    expected.End().End();
    EXPECT_TRUE(SameChunkBytes(expected, ReadFileBytes(dir.File("b_level.scene"))));
}

// Enough static models to split the root: the entity indices of the models (lights in
// between do not count) reach the leaves of the tree.
TEST(SceneEntities, StaticTreeSplitsOverTheSceneBounds)
{
    std::string szEntities;
    for (int i = 0; i < 6; ++i)
    {
        float fX = i < 3 ? float(i) : float(i + 2); // three in x 0..3, three in x 5..8
        szEntities += SetEntityXml(("m" + std::to_string(i)).c_str(), "model", "true",
                                   BoxXml(fX, 0, 0, fX + 1, 2, 2));
        if (i == 2)
            szEntities += SetEntityXml("lamp", "spotlight", "true");
    }
    Conversion result = ConvertXml(SceneXml("yard", "main", szEntities));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;

    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN");
    AppendHead(expected, {"yard", sceneChunkMainStatic, 7, 0, 0});
    expected.Begin("OBJS");
    for (int i = 0; i < 6; ++i)
    {
        float fX = i < 3 ? float(i) : float(i + 2);
        AppendSetEntity(expected, ("m" + std::to_string(i)).c_str(), entityTypeModel, 0,
                        WithBox({fX, 0, 0, fX + 1, 2, 2}));
    }
    expected.End();
    // Box (0,0,0)-(8,2,2) splits on x at 4: the lower half holds 0, 1, 2, the upper 3, 4, 5.
    expected.Begin("BSTR").Floats({8, 2, 2}, "box max").Floats({0, 0, 0}, "box min");
    expected.UInt(1, "node count").UInt(2, "leaf count").UInt(6, "index count");
    expected.UInt(8 + 16 + 24, "table size");
    expected.Begin("BSPD");
    expected.Int(1, "child 0").Int(2, "child 1");
    expected.UInt(3, "leaf 1 count")
        .UInt(0, "leaf 1 first")
        .UInt(3, "leaf 2 count")
        .UInt(3, "leaf 2 first");
    for (uint32_t uiIndex : {0u, 1u, 2u, 3u, 4u, 5u})
        expected.UInt(uiIndex, "entity index");
    expected.End().End();
    AppendNoDefaults(expected);
    expected.End().End();
    EXPECT_TRUE(SameChunkBytes(expected, result.bytes));
}
} // namespace
