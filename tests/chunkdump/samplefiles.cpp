/*
 * Builds complete chunk files in memory for the tests and wraps the calls that decode, render and
 * run the tool on them. The sample builders start a root chunk with ExpectedChunks::File(), pass
 * the one builder through append helpers that write fields in file order, close the root and
 * return its bytes. A helper therefore adds to whichever chunk is open, and each Begin needs its
 * End. Counts, table sizes and indices are typed by hand and have to agree with the records
 * written beside them. The offset lookups decode the bytes again to find a chunk or field by path,
 * so tests can damage a chosen word.
 */
#include "samplefiles.h"
#include <gtest/gtest.h>

#include "chunkdump.h"
#include "testfiles.h"
#include "veltrask/sceneformat.h"

#include <cstdlib>
#include <sstream>

namespace veltrask
{

namespace
{
// Twelve floats of a matrix that only translates (the rows written for column vectors).
ExpectedChunks& TranslationMatrix(ExpectedChunks& chunks, float x, float y, float z)
{
    // Three rows of four, so the translation is the last number of each row. The builder is
    // returned so that callers can go on chaining fields.
    return chunks.Floats({1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}, "matrix");
}

// Searches depth first, a chunk before its children, and returns null when no path matches. The
// pointer leads into the searched tree and is valid only as long as the DumpFile that owns it.
const DumpChunk* FindChunk(const DumpChunk& chunk, const std::string& szPath)
{
    if (chunk.szPath == szPath)
        return &chunk;
    for (const DumpChunk& child : chunk.lsChildren)
        if (const DumpChunk* pFound = FindChunk(child, szPath))
            return pFound;
    return nullptr;
}

void AppendStaticModel(ExpectedChunks& f, const std::string& szName,
                       std::initializer_list<float> boxMin, std::initializer_list<float> boxMax)
{
    f.Begin("ENTY").UInt(entityTypeModel, "entity type").UInt(0, "dynamic flag");
    AppendCommonBlock(f, szName, boxMin, boxMax);
    AppendMinimalModel(f);
    f.End();
}
} // namespace

// Goes into an open 'ENTY' after its type and dynamic flag. Besides the name it takes 96 bytes, so
// with the 8 bytes of "lamp" the block ends 12 + 8 + 104 = 124 bytes into the chunk, an offset the
// verifier test relies on.
void AppendCommonBlock(ExpectedChunks& f, const std::string& szName,
                       std::initializer_list<float> boxMin, std::initializer_list<float> boxMax)
{
    f.String(szName, "name").Floats({1, 1, 1}, "scaling");
    TranslationMatrix(f, 0, 0, 0);
    f.Floats(boxMin, "box min").Floats(boxMax, "box max");
    f.UInt(1, "visibility").UInt(0x09, "render flags").Int(0, "object link");
}

// Each count or flag that is 0 here has no records after it. The level count is 1 because it
// includes the model file itself.
void AppendMinimalModel(ExpectedChunks& f)
{
    f.String("", "model file").UInt(20, "level word").UInt(1, "level count");
    f.UInt(0, "submesh count").String("", "animation file").Float(0, "speed").Float(0, "offset");
    f.UInt(0, "colour map count").String("", "colour map text").String("", "light map");
    f.Int(0, "ambient light").Int(0, "custom light count").Int(0, "dynamic light count");
    f.Int(0, "custom light entries").Int(0, "bone modifier count").Int(0, "fog index");
}

// The calls here pass seven counts, in the order cameras, fogs, splines, null objects, entities,
// lights, effects. Tests address them by position, so the order and number must stay.
void AppendHead(ExpectedChunks& f, const std::string& szName, int32_t iType,
                std::initializer_list<int32_t> counts)
{
    f.Begin("HEAD").Float(1.3f, "version").String(szName, "scene name").Int(iType, "chunk type");
    for (int32_t iCount : counts)
        f.Int(iCount);
    f.End();
}

namespace
{
// The 'CAMS' chunk of the sample: a perspective camera, and an orthographic one bound to a
// bone and to a spline.
void AppendSampleCameras(ExpectedChunks& f)
{
    // The whole chunk is 264 bytes long, and the verifier test finds its end token from that
    // number; a longer name or another binding here moves it.
    f.Begin("CAMS");
    f.String("main").UInt(perspCam).Floats({45, 1.33333337f}).Float(0.5f).Float(1000);
    TranslationMatrix(f, 0, 5, -10).UInt(bindTypeNone).UInt(bindTypeNone).UInt(bindTypeNone);
    f.String("top").UInt(orthoCam).Floats({10, -10, -20, 20}).Float(1).Float(500);
    TranslationMatrix(f, 0, 100, 0);
    // Each camera ends in three binding slots. An unbound slot is the type word alone, while a
    // bone or spline slot adds its names and three floats.
    f.UInt(bindTypeBone).String("level").String("crate").String("Bip01 Head").Floats({0, 2, 0});
    f.UInt(bindTypeSpline).String("level").String("ab").Floats({0, 0, 1});
    f.UInt(bindTypeNone);
    f.End();
}

// 'FOGS' (the first fog without colour, the second with an empty name), 'SPLN' and 'NULO'.
void AppendSampleFogsSplinesAndNulls(ExpectedChunks& f)
{
    f.Begin("FOGS");
    f.String("haze").Int(0).UInt(fogTypeLinear).Float(10).Float(200).UInt(0);
    f.String("").Int(1).UInt(fogTypeExp2).Float(5).Float(50).UInt(1);
    f.UInt(0).UInt(0).UInt(0).UInt(255);
    f.String("mist").Int(2).UInt(fogTypeExp).Float(1).Float(80).UInt(1);
    f.UInt(48).UInt(128).UInt(160).UInt(255);
    f.End();
    // The token made of 'a' and 'b' is the name "ab" that the second camera's spline binding
    // refers to.
    f.Begin("SPLN").UInt(MakeToken('a', 'b', 0, 0)).String("paths/ab.spl").End();
    f.Begin("NULO").String("anchor").Floats({2, 2, 2});
    TranslationMatrix(f, 1, 2, 3).End();
}

// A model with every optional block.
void AppendFullModel(ExpectedChunks& f)
{
    f.Begin("ENTY").UInt(entityTypeModel).UInt(1);
    f.String("crate").Floats({1, 1, 1});
    TranslationMatrix(f, 4, 0, 4).Floats({-1, 0, -1}).Floats({1, 2, 1});
    // An object link of 1 is followed by three strings; the common block of the other entities
    // writes 0 and no strings.
    f.UInt(7).UInt(0x25).Int(1).String("none").String("truck").String("Bip01");
    // Level count 3 covers the model file plus the two further levels below, each a float, a file
    // name and a level word.
    f.String("models/crate.mdl").UInt(20).UInt(3);
    f.Float(50).String("models/crate_lod2.mdl").UInt(20);
    f.Float(120).String("models/crate_lod3.mdl").UInt(20);
    f.UInt(2).Floats({-1, -1}).Floats({10, 20});
    f.String("anims/crate.anm").Float(1.5f).Float(0.25f);
    f.UInt(2).String("wod1wod2met1met2").String("maps/crate_lm.tex");
    // The ambient flag 1 brings the name "amb". The custom light count is 2, but the entry count
    // after the dynamic light count is 1, so a single name, "lamp", follows.
    f.Int(1).String("amb").Int(2).Int(1).Int(1).String("lamp");
    f.Int(2).String("Bip01 L Hand").Int(boneModNoFix).String("Bip01 R Hand").Int(boneModYFixed);
    f.Int(1);
    f.End();
}

// The lights and the effect after the model, with a 'STOP' between the first two.
void AppendSampleLightsAndEffect(ExpectedChunks& f)
{
    // A point light with colour and distance attenuation.
    f.Begin("ENTY").UInt(entityTypePointLight).UInt(1);
    // This is the second 'ENTY' of the 'OBJS', so its path ends in ENTY[1]. The 'STOP' after it
    // has a token of its own and does not shift the numbers of later entities.
    AppendCommonBlock(f, "lamp", {0, 0, 0}, {0, 0, 0});
    f.UInt(255).UInt(240).UInt(200).UInt(255).Float(100).UInt(0);
    f.UInt(distAttenSteep).Float(5).Float(0.5f);
    f.End();
    f.Empty("STOP");
    // A spot light with only the angle attenuation of its optional blocks.
    f.Begin("ENTY").UInt(entityTypeSpotLight).UInt(1);
    AppendCommonBlock(f, "spot", {0, 0, 0}, {0, 0, 0});
    f.Float(-1).UInt(1).UInt(angleAttenRing2).Float(30);
    f.End();
    f.Begin("ENTY").UInt(entityTypeEffect).UInt(1);
    AppendCommonBlock(f, "smoke", {0, 0, 0}, {0, 0, 0});
    f.String("fx/smoke.arc").String("fx/smoke.tex").String("smoke_big");
    f.Float(2.5f).UInt(1).UInt(0).Floats({2, 1});
    f.End();
    f.Begin("ENTY").UInt(entityTypeAmbLight).UInt(1);
    AppendCommonBlock(f, "amb", {0, 0, 0}, {0, 0, 0});
    f.UInt(40).UInt(40).UInt(48).UInt(255);
    f.End();
    f.Begin("ENTY").UInt(entityTypeDirLight).UInt(1);
    AppendCommonBlock(f, "sun", {0, 0, 0}, {0, 0, 0});
    f.End();
}

// --- the dynamic part of the main scene
void AppendSampleDynamicScene(ExpectedChunks& f)
{
    f.Begin("SCEN");
    // The counts match what follows: two cameras, three fogs, one spline, one null object, four
    // lights (point, spot, ambient, directional) and one effect.
    AppendHead(f, "level", sceneChunkMainDynamic, {2, 3, 1, 1, 4, 4, 1});
    AppendSampleCameras(f);
    AppendSampleFogsSplinesAndNulls(f);
    f.Begin("OBJS");
    AppendFullModel(f);
    AppendSampleLightsAndEffect(f);
    f.End(); // OBJS
    f.Empty("FSTM");
    f.Begin("DFLT").UInt(1).String("main").UInt(1).String("haze").End();
    f.End();
}

// --- the static part: the tree splits on x at 3.5; "barn" touches the plane and lies in
// both leaves.
void AppendSampleStaticScene(ExpectedChunks& f)
{
    f.Begin("SCEN");
    // The fifth count is 8 although six models follow, and the verifier test expects the file to
    // pass with it. The camera, fog, spline and null object counts must be 0 in a main static
    // chunk.
    AppendHead(f, "level", sceneChunkMainStatic, {0, 0, 0, 0, 8, 0, 0});
    f.Begin("OBJS");
    AppendStaticModel(f, "rock", {0, 0, 0}, {1, 1, 1});
    AppendStaticModel(f, "tree", {1, 0, 0}, {2, 1, 1});
    AppendStaticModel(f, "house", {2, 0, 0}, {3, 1, 1});
    AppendStaticModel(f, "well", {5, 0, 0}, {6, 1, 1});
    AppendStaticModel(f, "fence", {6, 0, 0}, {7, 1, 1});
    AppendStaticModel(f, "barn", {3.5f, 0, 0}, {4.5f, 1, 1});
    f.End();
    // The box encloses all six models, and its middle on x, (0 + 7) / 2 = 3.5, is the splitting
    // plane.
    f.Begin("BSTR").Floats({7, 1, 1}, "box max").Floats({0, 0, 0}, "box min");
    f.UInt(1, "inner-node count").UInt(2, "leaf count").UInt(7, "index count");
    f.UInt(52, "table size");
    // Node 0 is the inner node, with children 1 and 2, the two leaves. Each leaf is a count and a
    // first entry: 4 from entry 0 gives models 0, 1, 2, 5, and 3 from entry 4 gives 3, 4, 5. The
    // size is 8 + 16 + 28 = 52 bytes.
    f.Begin("BSPD").Int(1).Int(2).UInt(4).UInt(0).UInt(3).UInt(4);
    for (uint32_t uiIndex : {0, 1, 2, 5, 3, 4, 5})
        f.UInt(uiIndex);
    f.End();
    f.End();
    f.Begin("DFLT").UInt(1).String("main").UInt(1).String("haze").End();
    f.End();
}

// --- a background scene
void AppendSampleBackgroundScene(ExpectedChunks& f)
{
    f.Begin("SCEN");
    AppendHead(f, "sky", sceneChunkBackground, {0, 0, 0, 0, 1, 0, 0});
    f.Begin("OBJS").Begin("ENTY").UInt(entityTypeModel).UInt(1);
    AppendCommonBlock(f, "dome", {-100, 0, -100}, {100, 50, 100});
    AppendMinimalModel(f);
    f.End().End();
    f.Empty("NOCL");
    f.Begin("DFLT").UInt(0).UInt(0).End();
    f.End();
}
} // namespace

// The order of the scenes fixes their paths: SCEN, SCEN[1], SCEN[2]. 'XTRA' takes 32 bytes, and
// the truncation test depends on that much lying between the last scene and the root's end token.
std::vector<uint8_t> SampleSceneFile()
{
    ExpectedChunks f = ExpectedChunks::File();
    AppendSampleDynamicScene(f);
    AppendSampleStaticScene(f);
    AppendSampleBackgroundScene(f);
    // A chunk no part of the tool knows.
    f.Begin("XTRA").UInt(0xDEADBEEFu).String("extension").End();
    f.End();
    return f.Bytes();
}

std::vector<uint8_t> SampleObjectFile()
{
    ExpectedChunks f = ExpectedChunks::File();
    // An object file has its version directly in the root, without a 'HEAD'.
    f.Float(1.3f, "version");
    f.Begin("ENTY").UInt(entityTypeEffect).UInt(1);
    AppendCommonBlock(f, "spark", {0, 0, 0}, {0, 0, 0});
    f.String("fx/spark.arc").String("fx/spark.tex").String("spark");
    f.Float(-1).UInt(0).UInt(1).Floats({1, 1});
    f.End();
    f.End();
    return f.Bytes();
}

std::vector<uint8_t> SampleOctreeFile()
{
    ExpectedChunks f = ExpectedChunks::File();
    f.Begin("SCEN");
    AppendHead(f, "octants", sceneChunkMainStatic, {0, 0, 0, 0, 6, 0, 0});
    f.Begin("OBJS");
    AppendStaticModel(f, "o0", {0.5f, 0.5f, 0.5f}, {0.6f, 0.6f, 0.6f});
    AppendStaticModel(f, "o1", {1.5f, 0.5f, 0.5f}, {1.6f, 0.6f, 0.6f});
    AppendStaticModel(f, "o2", {1.5f, 0.5f, 1.5f}, {1.6f, 0.6f, 1.6f});
    AppendStaticModel(f, "o3", {0.5f, 0.5f, 1.5f}, {0.6f, 0.6f, 1.6f});
    AppendStaticModel(f, "o4", {0.5f, 1.5f, 0.5f}, {0.6f, 1.6f, 0.6f});
    AppendStaticModel(f, "o5", {1.5f, 1.5f, 0.5f}, {1.6f, 1.6f, 0.6f});
    f.End();
    // One inner node, six leaves and six index entries take 8 * 4 + 6 * 8 + 6 * 4 = 104 bytes.
    f.Begin("OCTR").Floats({2, 2, 2}).Floats({0, 0, 0}).UInt(1).UInt(6).UInt(6).UInt(104);
    f.Begin("OCTD");
    // Slots 6 and 7 have no child, written as -1. The other slots name nodes 1 to 6, which are
    // leaves 0 to 5, each holding the one model with the same number.
    for (int32_t iChild : {1, 2, 3, 4, 5, 6, -1, -1})
        f.Int(iChild);
    for (uint32_t i = 0; i < 6; ++i)
        f.UInt(1).UInt(i);
    for (uint32_t i = 0; i < 6; ++i)
        f.UInt(i);
    f.End();
    f.End();
    f.Begin("DFLT").UInt(0).UInt(0).End();
    f.End();
    f.End();
    return f.Bytes();
}

// A missing chunk fails the test without stopping it, since a fatal assertion cannot be used in a
// function that returns a value. The caller then goes on with offset 0.
uint64_t ChunkOffset(const std::vector<uint8_t>& bytes, const std::string& szPath)
{
    DumpFile file = DecodeChunkFile(bytes);
    const DumpChunk* pChunk = file.bHasRoot ? FindChunk(file.root, szPath) : nullptr;
    EXPECT_TRUE(pChunk) << "no chunk " << szPath;
    return pChunk ? pChunk->uiOffset : 0;
}

uint64_t FieldOffset(const std::vector<uint8_t>& bytes, const std::string& szChunkPath,
                     const std::string& szFieldPath)
{
    DumpFile file = DecodeChunkFile(bytes);
    const DumpChunk* pChunk = file.bHasRoot ? FindChunk(file.root, szChunkPath) : nullptr;
    const DumpField* pField = pChunk ? pChunk->Find(szFieldPath) : nullptr;
    EXPECT_TRUE(pField) << "no field " << szFieldPath << " in " << szChunkPath;
    return pField ? pField->uiOffset : 0;
}

// The bytes are widened before shifting so that a high first byte does not overflow a signed int.
// An offset past the end throws from at().
uint32_t GetWord(const std::vector<uint8_t>& bytes, uint64_t uiOffset)
{
    return (uint32_t(bytes.at(uiOffset)) << 24) | (uint32_t(bytes.at(uiOffset + 1)) << 16) |
           (uint32_t(bytes.at(uiOffset + 2)) << 8) | bytes.at(uiOffset + 3);
}

void SetWord(std::vector<uint8_t>& bytes, uint64_t uiOffset, uint32_t uiValue)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(uiOffset + uint64_t(i)) = uint8_t(uiValue >> (24 - 8 * i));
}

std::string GoldenPath(const std::string& szName)
{
    return FixturePath("chunkdump/" + szName);
}

::testing::AssertionResult MatchesGolden(const std::string& szText, const std::string& szGolden)
{
    return MatchesGoldenFile(szText, GoldenPath(szGolden));
}

::testing::AssertionResult MatchesGoldenFile(const std::string& szText, const std::string& szPath)
{
    // Only the presence of the variable counts, so setting it to 0 rewrites the file as well.
    if (std::getenv("CHUNKDUMP_UPDATE_GOLDEN"))
    {
        WriteFileBytes(szPath, std::vector<uint8_t>(szText.begin(), szText.end()));
        return ::testing::AssertionSuccess() << "updated " << szPath;
    }
    if (!FileExists(szPath))
        return ::testing::AssertionFailure()
               << "golden file " << szPath
               << " is missing; run the test with CHUNKDUMP_UPDATE_GOLDEN=1 to write it";
    std::string szExpected = ReadFileText(szPath);
    if (szExpected == szText)
        return ::testing::AssertionSuccess();
    // Name the first line that differs.
    std::istringstream expected(szExpected), actual(szText);
    std::string szExpectedLine, szActualLine;
    for (int iLine = 1;; ++iLine)
    {
        // Both lines are read before either result is tested, which keeps the two streams in step.
        // When one text ends early, the line number is the first line it lacks.
        bool bExpected = bool(std::getline(expected, szExpectedLine));
        bool bActual = bool(std::getline(actual, szActualLine));
        if (!bExpected && !bActual)
            break;
        if (!bExpected || !bActual || szExpectedLine != szActualLine)
            return ::testing::AssertionFailure()
                   << szPath << " differs at line " << iLine
                   << "\n  expected: " << (bExpected ? szExpectedLine : "<end of file>")
                   << "\n  actual:   " << (bActual ? szActualLine : "<end of output>")
                   << "\n(CHUNKDUMP_UPDATE_GOLDEN=1 rewrites the golden file)";
    }
    // Reached when all lines agree but the texts do not, which happens when just one of them has a
    // newline after its last line.
    return ::testing::AssertionFailure() << szPath << " differs in its line ends";
}

ToolRun Chunkdump(std::vector<std::string> lsArgs)
{
    // The name has to go in before the pointers are taken, because inserting moves the strings
    // that argv points into.
    lsArgs.insert(lsArgs.begin(), "chunkdump");
    std::vector<const char*> argv;
    for (const std::string& szArg : lsArgs)
        argv.push_back(szArg.c_str());
    std::ostringstream out, err;
    int iStatus = RunChunkdump(int(argv.size()), argv.data(), out, err);
    return {iStatus, out.str(), err.str()};
}

std::string HtmlPageOf(const std::vector<uint8_t>& bytes, const std::string& szSource)
{
    DumpFile file = DecodeChunkFile(bytes);
    file.szSource = szSource;
    std::ostringstream out;
    std::string szError;
    EXPECT_TRUE(RenderHtml(file, out, szError)) << szError;
    return out.str();
}

} // namespace veltrask
