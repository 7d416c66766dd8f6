// Model entities: the whole object file for every part of the model block, and the
// model's entry into the static tree's input (bounds and TreeObject records).
#include "entitytest.h"

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

using namespace veltrask;

namespace
{
// The model block, field group by field group; each defaults to what a model without
// the corresponding element writes.
struct ModelFields
{
    std::string szModel;
    // The count includes one level that has no entry of its own, so the default 1 is followed by
    // no distance or file.
    std::function<void(ExpectedChunks&)> lod = [](ExpectedChunks& e)
    { e.UInt(20, "level word").UInt(1, "level count"); };
    std::function<void(ExpectedChunks&)> subMeshes = [](ExpectedChunks& e)
    { e.UInt(0, "submesh count"); };
    std::function<void(ExpectedChunks&)> animation = [](ExpectedChunks& e)
    { e.String("", "animation file").Float(0.0f, "speed").Float(0.0f, "offset"); };
    // A count and then one text holding all the maps, so there is one string chunk even at count
    // 0.
    std::function<void(ExpectedChunks&)> colorMaps = [](ExpectedChunks& e)
    { e.UInt(0, "colour map count").String("", "colour maps"); };
    std::string szLightMap;
    // The flag decides what follows: 0 stands alone, 1 is followed by the light's name.
    std::function<void(ExpectedChunks&)> ambient = [](ExpectedChunks& e)
    { e.Int(0, "ambient light flag"); };
    // The first two numbers are the customcount and dynamiccount attributes; the third counts the
    // CUSTOMLIGHT entries found and need not agree with the first.
    std::function<void(ExpectedChunks&)> lights = [](ExpectedChunks& e)
    { e.Int(0, "custom light count").Int(0, "dynamic light count").Int(0, "custom lights"); };
    std::function<void(ExpectedChunks&)> boneMods = [](ExpectedChunks& e)
    { e.Int(0, "bone modifier count"); };
    int32_t iFogIndex = 0;
};

// The order of the appends is the order in the file. Each function appends its own group to the
// same block, so a case can replace one group by a longer or shorter one without touching its
// neighbours.
ExpectedChunks ModelBlock(const ModelFields& fields, const CommonBlock& common = CommonBlock())
{
    ExpectedChunks block = CommonBlockBytes(common);
    block.String(fields.szModel, "model file");
    fields.lod(block);
    fields.subMeshes(block);
    fields.animation(block);
    fields.colorMaps(block);
    block.String(fields.szLightMap, "light map");
    fields.ambient(block);
    fields.lights(block);
    fields.boneMods(block);
    block.Int(fields.iFogIndex, "fog index");
    return block;
}

// Converts a whole object document instead of calling the writer, so the object file around the
// block is checked too. It returns void because ASSERT_EQ leaves with a plain return; that ends
// this helper and not the calling test, so a caller must not rely on success afterwards.
void ExpectModelFile(const std::string& szChildren, const ModelFields& fields)
{
    Conversion result = ConvertXml(ObjectXml("model", szChildren));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    EXPECT_TRUE(SameChunkBytes(ObjectFile(entityTypeModel, ModelBlock(fields)), result.bytes));
    EXPECT_EQ(result.szOut, "");
}

// The sixteen values of a model without any optional element (DefaultModelTail spells
// them out).
TEST(ModelEntity, WithoutOptionalChildrenWritesTheDefaults)
{
    Conversion result = ConvertXml(ObjectXml("model", ""));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    ExpectedChunks block = CommonBlockBytes();
    // The defaults are taken from DefaultModelTail here and not from ModelFields, so a mistake in
    // the ModelFields defaults cannot hide in this test.
    block.Append(DefaultModelTail());
    EXPECT_TRUE(SameChunkBytes(ObjectFile(entityTypeModel, block), result.bytes));
}

// expect receives a ModelFields holding the defaults and changes what the row's XML affects;
// whatever it leaves alone must still be written as for a model without children.
struct ModelCase
{
    const char* szLabel;
    const char* szChildren;
    std::function<void(ModelFields&)> expect;
};

// uiCount is passed apart from the levels because the file stores the count as read, while the
// entries are one fewer and at most two: count 2 gives one entry, count 3 two, count 5 still two.
void Levels(ExpectedChunks& e, uint32_t uiCount,
            std::initializer_list<std::pair<float, const char*>> levels)
{
    e.UInt(20, "level word").UInt(uiCount, "level count");
    for (const auto& level : levels)
        e.Float(level.first, "level distance")
            .String(level.second, "level file")
            .UInt(20, "level word");
}

void SubMeshes(ExpectedChunks& e, std::initializer_list<std::pair<float, float>> ranges)
{
    e.UInt(uint32_t(ranges.size()), "submesh count");
    for (const auto& range : ranges)
        e.Float(range.first, "start").Float(range.second, "end");
}

const char* const szTwoLevels = "<LODLEVEL distance=\"40\" filename=\"lod1.mdl\"/>"
                                "<LODLEVEL distance=\"90.5\" filename=\"lod2.mdl\"/>";

// szCount is the complete attribute text, such as count="2", so that a case can also leave the
// attribute out.
std::string LodModel(const char* szCount, const char* szLevels)
{
    return std::string("<LOD_MDL ") + szCount + ">" + szLevels + "</LOD_MDL>";
}

// These strings must be defined above modelCases: the table takes their c_str() while it is
// initialised at start-up, and within one source file that happens in order of definition. They
// are const, so the pointers stay valid.
const std::string lodCount2 = LodModel("count=\"2\"", szTwoLevels);
const std::string lodCount3 = LodModel("count=\"3\"", szTwoLevels);
const std::string lodCount5 = LodModel("count=\"5\"", szTwoLevels);
const std::string lodCount0 = LodModel("count=\"0\"", szTwoLevels);
// -1 stored as an unsigned 32-bit value is 4294967295, and despite its size it brings no entries.
const std::string lodCountNegative = LodModel("count=\"-1\"", szTwoLevels);
const std::string lodNoCount = LodModel("", szTwoLevels);
// The first entry is searched for by name, which passes FIRST; the second is the next sibling
// element of whatever name, which passes the comment and takes OTHER. Count 3 allows two entries,
// so the last LODLEVEL stays unread.
const std::string lodOtherNames =
    LodModel("count=\"3\"", "<FIRST distance=\"1\" filename=\"no.mdl\"/>"
                            "<LODLEVEL distance=\"2\" filename=\"a.mdl\"/><!-- skipped -->"
                            "<OTHER distance=\"3\" filename=\"b.mdl\"/>"
                            "<LODLEVEL distance=\"4\" filename=\"unread.mdl\"/>");
const std::string lodWithoutDistance =
    LodModel("count=\"2\"", "<LODLEVEL distance=\"far\" filename=\"a.mdl\"/>");

const ModelCase modelCases[] = {
    {"model file", "<MODEL filename=\"models/props/crate.mdl\"/>",
     [](ModelFields& f) { f.szModel = "models/props/crate.mdl"; }},
    {"lod count 2 writes the first level only", lodCount2.c_str(),
     [](ModelFields& f) {
         f.lod = [](ExpectedChunks& e) { Levels(e, 2, {{40.0f, "lod1.mdl"}}); };
     }},
    {"lod count 3 writes both levels", lodCount3.c_str(),
     [](ModelFields& f) {
         f.lod = [](ExpectedChunks& e) {
             Levels(e, 3, {{40.0f, "lod1.mdl"}, {90.5f, "lod2.mdl"}});
         };
     }},
    {"lod count 5 writes 5 and both levels", lodCount5.c_str(),
     [](ModelFields& f) {
         f.lod = [](ExpectedChunks& e) {
             Levels(e, 5, {{40.0f, "lod1.mdl"}, {90.5f, "lod2.mdl"}});
         };
     }},
    {"lod count 3 without levels writes the unset levels", "<LOD_MDL count=\"3\"/>",
     [](ModelFields& f) {
         // The count and not the elements decides how many entries are written: 3 still gives two,
         // filled with distance -1 and no file.
         f.lod = [](ExpectedChunks& e) { Levels(e, 3, {{-1.0f, ""}, {-1.0f, ""}}); };
     }},
    {"lod count 0 writes no level", lodCount0.c_str(),
     [](ModelFields& f) { f.lod = [](ExpectedChunks& e) { Levels(e, 0, {}); }; }},
    {"lod count -1 is written as read", lodCountNegative.c_str(),
     [](ModelFields& f) { f.lod = [](ExpectedChunks& e) { Levels(e, 0xFFFFFFFFu, {}); }; }},
    {"lod without count keeps 1", lodNoCount.c_str(),
     [](ModelFields& f) { f.lod = [](ExpectedChunks& e) { Levels(e, 1, {}); }; }},
    {"lod levels: first LODLEVEL then the next element of any name", lodOtherNames.c_str(),
     [](ModelFields& f) {
         f.lod = [](ExpectedChunks& e) { Levels(e, 3, {{2.0f, "a.mdl"}, {3.0f, "b.mdl"}}); };
     }},
    {"lod distance that is not a number stays unset", lodWithoutDistance.c_str(),
     [](ModelFields& f) { f.lod = [](ExpectedChunks& e) {
                              Levels(e, 2, {{-1.0f, "a.mdl"}});
                          }; }},
    {"submesh with one entry",
     "<LOD_SUBMESH meshCount=\"3\"><LODLEVEL index=\"1\" start=\"10\" end=\"20\"/></LOD_SUBMESH>",
     [](ModelFields& f) {
         // meshCount sets the length to 3 and index picks the middle range; the untouched ones
         // stay at -1, -1.
         f.subMeshes = [](ExpectedChunks& e) { SubMeshes(e, {{-1, -1}, {10, 20}, {-1, -1}}); };
     }},
    {"submesh start without end",
     "<LOD_SUBMESH meshCount=\"1\"><LODLEVEL index=\"0\" start=\"10\"/></LOD_SUBMESH>",
     [](ModelFields& f) { f.subMeshes = [](ExpectedChunks& e) {
                              // A start with end -1 is an open range, which is accepted although
                              // 10 is greater than -1.
                              SubMeshes(e, {{10, -1}});
                          }; }},
    {"submesh end without start",
     "<LOD_SUBMESH meshCount=\"1\"><LODLEVEL index=\"0\" start=\"-1\" end=\"5\"/></LOD_SUBMESH>",
     [](ModelFields& f) { f.subMeshes = [](ExpectedChunks& e) {
                              // A start of -1 with a real end passes as an ordered range, since -1
                              // is below 5.
                              SubMeshes(e, {{-1, 5}});
                          }; }},
    {"submesh equal start and end",
     "<LOD_SUBMESH meshCount=\"1\"><LODLEVEL start=\"7\" end=\"7\"/></LOD_SUBMESH>",
     [](ModelFields& f) { f.subMeshes = [](ExpectedChunks& e) {
                              SubMeshes(e, {{7, 7}});
                          }; }},
    {"submesh count without entries is 0", "<LOD_SUBMESH meshCount=\"3\"/>",
     [](ModelFields& f) { f.subMeshes = [](ExpectedChunks& e) { SubMeshes(e, {}); }; }},
    {"submesh entry without index carries the one before",
     "<LOD_SUBMESH meshCount=\"3\"><LODLEVEL index=\"2\" start=\"5\" end=\"10\"/>"
     "<LODLEVEL end=\"30\"/></LOD_SUBMESH>",
     [](ModelFields& f) {
         // The second entry has neither index nor start. It stays on submesh 2, replaces the end
         // 10 by 30 and leaves the start 5 already stored there.
         f.subMeshes = [](ExpectedChunks& e) { SubMeshes(e, {{-1, -1}, {-1, -1}, {5, 30}}); };
     }},
    {"submesh first entry without index is submesh 0",
     "<LOD_SUBMESH meshCount=\"2\"><LODLEVEL start=\"1\" end=\"2\"/></LOD_SUBMESH>",
     [](ModelFields& f) {
         f.subMeshes = [](ExpectedChunks& e) { SubMeshes(e, {{1, 2}, {-1, -1}}); };
     }},
    {"submesh entries of any element name, comments passed over",
     "<LOD_SUBMESH meshCount=\"2\"><!-- first --><LODLEVEL index=\"1\" start=\"0\" end=\"60\"/>"
     "<!-- second --><RANGE index=\"0\" start=\"40\"/></LOD_SUBMESH>",
     [](ModelFields& f) {
         // The entry for submesh 0 gives no end and gets -1, not the 60 of the entry before it: a
         // value left out keeps what its own submesh holds.
         f.subMeshes = [](ExpectedChunks& e) { SubMeshes(e, {{40, -1}, {0, 60}}); };
     }},
    {"animation", "<ANIMATION filename=\"anims/rock.ani\" speed=\"1.5\" offset=\"0.25\"/>",
     [](ModelFields& f) {
         f.animation = [](ExpectedChunks& e)
         { e.String("anims/rock.ani").Float(1.5f).Float(0.25f); };
     }},
    {"animation with only a file name", "<ANIMATION filename=\"a.ani\"/>",
     [](ModelFields& f)
     { f.animation = [](ExpectedChunks& e) { e.String("a.ani").Float(0.0f).Float(0.0f); }; }},
    {"two colour maps in one text",
     "<COLORMAP oldtex=\"hul0\" newtex=\"hul3\"/><MODEL filename=\"m\"/>"
     "<COLORMAP oldtex=\"sal0\" newtex=\"sal2\"/><colormap oldtex=\"x\" newtex=\"y\"/>",
     [](ModelFields& f)
     {
         f.szModel = "m";
         // Old and new identifiers are joined without separators: 2 maps of 2 times 4 characters,
         // 16 in all. The MODEL between them does not end the search, and the lower-case colormap
         // is not counted, as element names are matched by exact case.
         f.colorMaps = [](ExpectedChunks& e) { e.UInt(2).String("hul0hul3sal0sal2"); };
     }},
    {"light map", "<LIGHTMAP tex=\"lightmaps/boat_lm.tga\"/>",
     [](ModelFields& f) { f.szLightMap = "lightmaps/boat_lm.tga"; }},
    {"ambient light", "<AMBI_LIGHT name=\"harbour_amb\"/>",
     [](ModelFields& f) { f.ambient = [](ExpectedChunks& e) { e.Int(1).String("harbour_amb"); }; }},
    {"light counts are independent of the entries",
     "<LIGHTS customcount=\"2\"><CUSTOMLIGHT name=\"lantern\"/></LIGHTS>",
     [](ModelFields& f)
     { f.lights = [](ExpectedChunks& e) { e.Int(2).Int(0).Int(1).String("lantern"); }; }},
    {"light entries in document order",
     "<LIGHTS dynamiccount=\"4\"><CUSTOMLIGHT name=\"a\"/><OTHER name=\"no\"/>"
     "<CUSTOMLIGHT name=\"b\"/></LIGHTS>",
     [](ModelFields& f)
     { f.lights = [](ExpectedChunks& e) { e.Int(0).Int(4).Int(2).String("a").String("b"); }; }},
    {"bone modifier codes without regard to case",
     "<BONEMODIFIERS><BONEMOD name=\"mast_top\" value=\"NOFIX\"/>"
     "<BONEMOD name=\"rudder\" value=\"yfixed\"/></BONEMODIFIERS>",
     [](ModelFields& f)
     {
         // Name and code alternate after the count; noFix is 1 and yFixed is 2.
         f.boneMods = [](ExpectedChunks& e)
         { e.Int(2).String("mast_top").Int(1).String("rudder").Int(2); };
     }},
    {"fog index", "<FOG index=\"3\"/>", [](ModelFields& f) { f.iFogIndex = 3; }},
};

void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.szLabel;
}

class ModelBlockTest : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P(ModelBlockTest, WritesTheObjectFile)
{
    ModelFields fields;
    GetParam().expect(fields);
    ExpectModelFile(GetParam().szChildren, fields);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelBlockTest, ::testing::ValuesIn(modelCases),
                         [](const ::testing::TestParamInfo<ModelCase>& info)
                         { return CaseName(info.param.szLabel); });

// --- the static tree's input ---

struct TreeInputFixture : public ::testing::Test
{
    // Declared before ctx, because members are initialised in order of declaration and ctx's
    // initialiser uses both streams.
    std::ostringstream out, err;
    ConversionContext ctx{out, err};

    // Passes the fixture's own context, so the entity state carries over from one call to the
    // next; the tests depend on that to see the bounds grow.
    void WriteModel(const char* szBox)
    {
        WriterRun run = RunEntityWriter(WriteModelEntity, EntityXml("type=\"model\"", szBox), &ctx);
        ASSERT_EQ(run.iStatus, 0) << out.str() << run.szErr;
    }
    void ExpectRecord(size_t uiAt, uint32_t uiIndex, Vec3 vMin, Vec3 vMax)
    {
        ASSERT_LT(uiAt, ctx.Entities().TreeObjects().size());
        const TreeObject& object = ctx.Entities().TreeObjects()[uiAt];
        EXPECT_EQ(object.uiEntityIndex, uiIndex);
        // Flattened into six values so that one loop can accept a pair of NaNs, which never
        // compare equal to each other, and can say which value is wrong.
        const float fGot[6] = {object.bbox.vMin.x, object.bbox.vMin.y, object.bbox.vMin.z,
                               object.bbox.vMax.x, object.bbox.vMax.y, object.bbox.vMax.z};
        const float fWant[6] = {vMin.x, vMin.y, vMin.z, vMax.x, vMax.y, vMax.z};
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(fGot[i] == fWant[i] || (std::isnan(fGot[i]) && std::isnan(fWant[i])))
                << "box value " << i << ": " << fGot[i] << " instead of " << fWant[i];
    }
    void ExpectBounds(Vec3 vMin, Vec3 vMax)
    {
        const EntitySetState& entities = ctx.Entities();
        EXPECT_EQ(entities.SceneMin().x, vMin.x);
        EXPECT_EQ(entities.SceneMin().y, vMin.y);
        EXPECT_EQ(entities.SceneMin().z, vMin.z);
        EXPECT_EQ(entities.SceneMax().x, vMax.x);
        EXPECT_EQ(entities.SceneMax().y, vMax.y);
        EXPECT_EQ(entities.SceneMax().z, vMax.z);
    }
};

TEST_F(TreeInputFixture, FirstModelSetsTheBoundsToItsBox)
{
    // Reset leaves the bounds inverted, minimum 10000 and maximum -10000, so a first box inside
    // that span replaces them on each axis.
    ctx.Entities().Reset();
    // Four entities counted beforehand make the next index 4. That tells the entity index from the
    // position in TreeObjects, where this record is at 0.
    for (int i = 0; i < 4; ++i)
        ctx.Entities().CountEntity();
    WriteModel("<CUSTOM_BBOX minx=\"-5\" miny=\"0\" minz=\"0\" maxx=\"5\" maxy=\"1\" maxz=\"1\"/>");
    ExpectBounds({-5, 0, 0}, {5, 1, 1});
    ASSERT_EQ(ctx.Entities().TreeObjects().size(), 1u);
    ExpectRecord(0, 4, {-5, 0, 0}, {5, 1, 1});
}

TEST_F(TreeInputFixture, LaterModelsWidenOnlyWhereTheyReachFurther)
{
    ctx.Entities().Reset();
    WriteModel("<CUSTOM_BBOX minx=\"-5\" miny=\"0\" minz=\"0\" maxx=\"5\" maxy=\"1\" maxz=\"1\"/>");
    // The writer does not count the entity itself; without this call the second record would carry
    // index 0 again.
    ctx.Entities().CountEntity();
    WriteModel(
        "<CUSTOM_BBOX minx=\"-2\" miny=\"-3\" minz=\"0\" maxx=\"9\" maxy=\"0.5\" maxz=\"1\"/>");
    // Each axis is merged on its own. Min x stays -5 against -2 and min y drops from 0 to -3; max
    // x grows from 5 to 9 and max y stays 1 against 0.5.
    ExpectBounds({-5, -3, 0}, {9, 1, 1});
    ASSERT_EQ(ctx.Entities().TreeObjects().size(), 2u);
    ExpectRecord(0, 0, {-5, 0, 0}, {5, 1, 1});
    ExpectRecord(1, 1, {-2, -3, 0}, {9, 0.5f, 1});
}

TEST_F(TreeInputFixture, ModelWithoutBoxEntersAsThePointAtTheOrigin)
{
    ctx.Entities().Reset();
    WriteModel("");
    ExpectBounds({0, 0, 0}, {0, 0, 0});
    ExpectRecord(0, 0, {0, 0, 0}, {0, 0, 0});
}

TEST_F(TreeInputFixture, NanNeverEntersTheBounds)
{
    ctx.Entities().Reset();
    WriteModel(
        "<CUSTOM_BBOX minx=\"nan\" miny=\"1\" minz=\"1\" maxx=\"2\" maxy=\"nan\" maxz=\"2\"/>");
    const float fNan = std::numeric_limits<float>::quiet_NaN();
    // A comparison with NaN is false, so min x and max y keep 10000 and -10000 from Reset while
    // the other four take the box's values. The record below keeps the NaNs as read.
    ExpectBounds({10000, 1, 1}, {2, -10000, 2});
    ExpectRecord(0, 0, {fNan, 1, 1}, {2, fNan, 2});
}

// A failed model appends nothing: the record is made only after the block is written.
TEST_F(TreeInputFixture, FailedModelLeavesNoRecord)
{
    ctx.Entities().Reset();
    WriterRun run = RunEntityWriter(
        WriteModelEntity, EntityXml("type=\"model\"", "<CUSTOM_BBOX maxx=\"1\"/><MODEL/>"), &ctx);
    EXPECT_EQ(run.iStatus, 3);
    EXPECT_TRUE(ctx.Entities().TreeObjects().empty());
    // Still the values set by Reset: a failed model does not widen the bounds either.
    ExpectBounds({10000, 10000, 10000}, {-10000, -10000, -10000});
}
} // namespace
