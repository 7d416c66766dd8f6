// The decoder on its own: optional blocks told apart by size, records that cannot be read
// to their end, unknown chunks, little-endian files, truncated files, the float text and
// the regions of tree nodes.
#include "chunkdump.h"
#include "samplefiles.h"
#include "veltrask/sceneformat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

using namespace veltrask;

namespace
{
// No problems give an empty string, so comparing with "" both demands a clean decode and prints
// the unexpected problems when it fails.
std::string ProblemLines(const std::vector<DumpProblem>& lsProblems)
{
    std::string szLines;
    for (const DumpProblem& problem : lsProblems)
        szLines += problem.Text() + "\n";
    return szLines;
}

std::string DumpText(const DumpFile& file)
{
    std::ostringstream out;
    RenderText(file, out);
    return out.str();
}

// A scene chunk "t" with the given 'HEAD' counts and the chunks body() writes between
// 'HEAD' and the closing chunk ('NOCL', or 'FSTM' for a main dynamic chunk).
std::vector<uint8_t> SceneChunk(int32_t iType, std::initializer_list<int32_t> counts,
                                const std::function<void(ExpectedChunks&)>& body)
{
    // File() leaves the root chunk open and body() must close whatever it opens, because the two
    // End() calls at the bottom close SCEN and then the root. A chunk left open in body() would
    // shift both.
    ExpectedChunks f = ExpectedChunks::File();
    f.Begin("SCEN");
    AppendHead(f, "t", iType, counts);
    body(f);
    f.Empty(iType == sceneChunkMainDynamic ? "FSTM" : "NOCL");
    f.Begin("DFLT").UInt(0).UInt(0).End();
    f.End().End();
    return f.Bytes();
}

std::vector<uint8_t> BackgroundScene(std::initializer_list<int32_t> counts,
                                     const std::function<void(ExpectedChunks&)>& body)
{
    return SceneChunk(sceneChunkBackground, counts, body);
}

// A main dynamic chunk whose 'OBJS' holds one entity: the common block of "e", then
// extra(). A light counts as one.
std::vector<uint8_t> SceneWithEntity(uint32_t uiType,
                                     const std::function<void(ExpectedChunks&)>& extra)
{
    // The test relies on the light types having consecutive values from the ambient to the spot
    // light. The result goes into the sixth 'HEAD' count, while the fifth counts the entity
    // itself.
    bool bLight = uiType >= entityTypeAmbLight && uiType <= entityTypeSpotLight;
    return SceneChunk(sceneChunkMainDynamic, {0, 0, 0, 0, 1, bLight ? 1 : 0, 0},
                      [&](ExpectedChunks& f)
                      {
                          f.Begin("OBJS").Begin("ENTY").UInt(uiType).UInt(1);
                          AppendCommonBlock(f, "e", {0, 0, 0}, {0, 0, 0});
                          extra(f);
                          f.End().End();
                      });
}

// The common block of "e" ends this far into its 'ENTY' chunk.
constexpr uint64_t uiCommonEnd = 12 + 8 + 4 + 12 + 48 + 24 + 12;

// A missing group gives the same "" as an empty one, which is what a light without optional blocks
// expects. The conditional yields a temporary copy of the list, which the range-based loop keeps
// alive until it ends.
std::string FieldNames(const DumpField* pGroup)
{
    std::string szNames;
    for (const DumpField& field : pGroup ? pGroup->lsChildren : std::vector<DumpField>())
        szNames += (szNames.empty() ? "" : ", ") + field.szName;
    return szNames;
}
} // namespace

// Every combination of a light's optional blocks has a size of its own after the common
// block; each is decoded into exactly the blocks that were written.
TEST(ChunkdumpDecode, LightBlocksAreToldApartByTheirSize)
{
    struct Case
    {
        uint32_t uiType;
        // The range block has no flag here because it depends on the type: point and spot lights
        // have it, the others do not.
        bool bColour, bDistance, bAngle;
        const char* szFields;
    };
    // Colour takes 16 bytes, range squared with disposable 8, distance attenuation 12 and angle
    // attenuation 8. For a spot light the sums 8, 16, 20, 24, 28, 32, 36 and 44 are all different,
    // so the size alone names the blocks. A new block or a changed size must keep these sums
    // apart.
    const Case aCases[] = {
        {entityTypeAmbLight, false, false, false, ""},
        {entityTypeAmbLight, true, false, false, "colour"},
        {entityTypeDirLight, true, false, false, "colour"},
        {entityTypePointLight, false, false, false, "range squared, disposable"},
        {entityTypePointLight, true, false, false, "colour, range squared, disposable"},
        {entityTypePointLight, false, true, false,
         "range squared, disposable, distance attenuation"},
        {entityTypePointLight, true, true, false,
         "colour, range squared, disposable, distance attenuation"},
        {entityTypeSpotLight, false, false, false, "range squared, disposable"},
        {entityTypeSpotLight, false, false, true, "range squared, disposable, angle attenuation"},
        {entityTypeSpotLight, true, false, true,
         "colour, range squared, disposable, angle attenuation"},
        {entityTypeSpotLight, false, true, true,
         "range squared, disposable, distance attenuation, angle attenuation"},
        {entityTypeSpotLight, true, true, false,
         "colour, range squared, disposable, distance attenuation"},
        {entityTypeSpotLight, true, true, true,
         "colour, range squared, disposable, distance attenuation, angle attenuation"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szFields);
        // Lights live in main dynamic chunks; the layout does not depend on the chunk type.
        ExpectedChunks f = ExpectedChunks::File();
        f.Begin("SCEN");
        AppendHead(f, "t", sceneChunkMainDynamic, {0, 0, 0, 0, 1, 1, 0});
        f.Begin("OBJS").Begin("ENTY").UInt(c.uiType).UInt(1);
        AppendCommonBlock(f, "e", {0, 0, 0}, {0, 0, 0});
        // The blocks have to be written in this order: colour, range, distance, angle. The size
        // tells which are present, not where they stand. Four different words let the check below
        // see that the last component is read from the last word.
        if (c.bColour)
            f.UInt(1).UInt(2).UInt(3).UInt(4);
        if (c.uiType == entityTypePointLight || c.uiType == entityTypeSpotLight)
            f.Float(100).UInt(1);
        if (c.bDistance)
            f.UInt(distAttenGentle).Float(5).Float(1);
        if (c.bAngle)
            f.UInt(angleAttenCos).Float(45);
        f.End().End();
        f.Empty("FSTM");
        f.Begin("DFLT").UInt(0).UInt(0).End();
        f.End().End();
        DumpFile file = DecodeChunkFile(f.Bytes());
        EXPECT_EQ(ProblemLines(file.lsProblems), "");
        // Under the root, child 0 is SCEN; in it child 0 is 'HEAD' and child 1 is 'OBJS', whose
        // first child is the entity.
        const DumpChunk& entity = file.root.lsChildren.at(0).lsChildren.at(1).lsChildren.at(0);
        EXPECT_EQ(FieldNames(entity.Find("light")), c.szFields);
        if (c.bColour)
        {
            EXPECT_EQ(entity.Find("light/colour/[3]")->uiBits, 4u);
        }
        if (c.bAngle)
        {
            // 45 has an exact 32-bit float form, so comparing for equality is sound.
            EXPECT_EQ(entity.Find("light/angle attenuation/cut-off")->AsFloat(), 45.0f);
        }
    }
}

// Records that end before their last field, and values that leave a record unreadable:
// each is reported once, at the place where reading stopped.
TEST(ChunkdumpDecode, UnreadableRecordsAreReportedWhereReadingStops)
{
    struct Case
    {
        const char* szName;
        std::vector<uint8_t> bytes;
        std::string szChunk; // the chunk of the problem
        int64_t iWhere; // where in it: from its start, or (0 and below) back from its end token
        std::string szMessage;
    };
    // Offsets for the entity cases build on uiCommonEnd, which is 120: a 12-byte chunk header, 8
    // bytes for the two leading values, 4 for the name "e" with its NUL and padding, and 96 for
    // the rest of the common block.
    const Case aCases[] = {
        {"a camera without its up binding",
         BackgroundScene({1, 0, 0, 0, 0, 0, 0},
                         [](ExpectedChunks& f)
                         {
                             // Two bindings of one zero word each follow the twelve floats and the
                             // third is left out. Reading therefore stops exactly at the end
                             // token, which is distance 0.
                             f.Begin("CAMS").String("cam").UInt(perspCam).Floats({45, 1, 1, 100});
                             f.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}).UInt(0).UInt(0).End();
                         }),
         "CHNK/SCEN/CAMS", 0, "camera[0]: 'type' needs 4 bytes but 0 are left"},
        {"a camera of an unknown type",
         BackgroundScene({1, 0, 0, 0, 0, 0, 0},
                         [](ExpectedChunks& f) {
                             // The bad type is reported just after its own word: 12 bytes of
                             // header, 8 for "cam" with its NUL and padding, and 4 for the type
                             // give offset 24. The floats behind it are not interpreted, as their
                             // layout depends on the type.
                             f.Begin("CAMS").String("cam").UInt(7).Floats({45, 1, 1, 100}).End();
                         }),
         "CHNK/SCEN/CAMS", 12 + 8 + 4,
         "camera[0]: 'type' 7 is not a known value; the rest of the chunk cannot be read"},
        {"a fog whose colour is cut short",
         BackgroundScene({0, 1, 0, 0, 0, 0, 0},
                         [](ExpectedChunks& f)
                         {
                             // The last zero word starts the part that ends in the colour, of
                             // which two words out of four are present. The problem lies where the
                             // colour starts, 8 bytes before the end token.
                             f.Begin("FOGS").String("f").Int(0).UInt(0).Float(1).Float(2).UInt(0);
                             f.UInt(5).UInt(6).End();
                         }),
         "CHNK/SCEN/FOGS", -8, "fog[0]: 'colour' needs 16 bytes but 8 are left"},
        {"a point light with 12 bytes after its common block",
         SceneWithEntity(entityTypePointLight,
                         [](ExpectedChunks& f) { f.Float(1).UInt(1).UInt(0); }),
         "CHNK/SCEN/OBJS/ENTY", int64_t(uiCommonEnd),
         "12 bytes after the common block fit no layout of a point light"},
        {"a model whose submesh count exceeds the chunk",
         SceneWithEntity(entityTypeModel,
                         [](ExpectedChunks& f) {
                             // The name "m" takes 4 bytes and the three words 12, so the count has
                             // been read at uiCommonEnd + 16. At 8 bytes or more for a submesh,
                             // 1000000 of them need 8000000, and the two floats supply 8. The
                             // count has to be refused before it is used to read or reserve
                             // anything of that size.
                             f.String("m").UInt(20).UInt(1).UInt(1000000).Floats({1, 2});
                         }),
         "CHNK/SCEN/OBJS/ENTY", int64_t(uiCommonEnd) + 16,
         "'submesh count' 1000000 needs at least 8000000 bytes but 8 are left"},
        {"a 'HEAD' with a value too many",
         []
         {
             // 'HEAD' has seven counts; the loop writes eight, which leaves one 4-byte word
             // between the last decoded value and the end token.
             ExpectedChunks f = ExpectedChunks::File();
             f.Begin("SCEN").Begin("HEAD").Float(1.3f).String("t").Int(1);
             for (int i = 0; i < 8; ++i)
                 f.Int(0);
             f.End().Empty("NOCL").Begin("DFLT").UInt(0).UInt(0).End().End().End();
             return f.Bytes();
         }(),
         "CHNK/SCEN/HEAD", -4, "4 bytes after the decoded values"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        uint64_t uiChunk = ChunkOffset(c.bytes, c.szChunk);
        // The second word of a chunk is its full length, counting the 12-byte header and the
        // 4-byte end token. A chunk at 100 with length 60 ends at 160, so its end token is at 156.
        uint64_t uiEndToken = uiChunk + GetWord(c.bytes, uiChunk + 4) - 4;
        // The sum is made in signed arithmetic because iWhere may be negative here: with the end
        // token at 156, -8 gives 148.
        uint64_t uiOffset =
            c.iWhere > 0 ? uiChunk + uint64_t(c.iWhere) : uint64_t(int64_t(uiEndToken) + c.iWhere);
        // Comparing the whole list, not searching in it, also proves that no second problem
        // follows from the first.
        EXPECT_EQ(ProblemLines(DecodeChunkFile(c.bytes).lsProblems),
                  "offset " + std::to_string(uiOffset) + ", " + c.szChunk + ": " + c.szMessage +
                      "\n");
    }

    // A name that runs into the end of its chunk: every byte after the entity's two leading
    // values is made non-zero, so no NUL is left.
    std::vector<uint8_t> bytes =
        SceneWithEntity(entityTypeModel, [](ExpectedChunks& f) { AppendMinimalModel(f); });
    uint64_t uiEntity = ChunkOffset(bytes, "CHNK/SCEN/OBJS/ENTY");
    uint64_t uiEnd = uiEntity + GetWord(bytes, uiEntity + 4) - 4;
    // The loop stops before the end token, so the chunk itself stays well formed and the missing
    // NUL is the one thing wrong. Zero bytes in later fields are overwritten too, since any of
    // them would end the name.
    for (uint64_t i = uiEntity + 20; i < uiEnd; ++i)
        bytes[i] = 'x';
    EXPECT_EQ(ProblemLines(DecodeChunkFile(bytes).lsProblems),
              "offset " + std::to_string(uiEntity + 20) +
                  ", CHNK/SCEN/OBJS/ENTY: string 'name' has no terminating NUL before the "
                  "chunk's end\n");
}

// A chunk the tool does not know is shown with its size and payload, wherever it is, and
// is no problem.
TEST(ChunkdumpDecode, UnknownChunksAreShownNotReported)
{
    std::vector<uint8_t> bytes =
        BackgroundScene({0, 0, 0, 0, 1, 0, 0},
                        [](ExpectedChunks& f)
                        {
                            // The unknown chunk stands before the entity, so the decoder must step
                            // over it by its length and go on with 'ENTY'.
                            f.Begin("OBJS").Begin("NEWC").UInt(0x01020304).End();
                            f.Begin("ENTY").UInt(entityTypeModel).UInt(1);
                            AppendCommonBlock(f, "e", {0, 0, 0}, {0, 0, 0});
                            AppendMinimalModel(f);
                            f.End().End();
                            f.Begin("SCEX").End();
                        });
    DumpFile file = DecodeChunkFile(bytes);
    EXPECT_EQ(ProblemLines(file.lsProblems), "");
    std::string szText = DumpText(file);
    std::string szNew = std::to_string(ChunkOffset(bytes, "CHNK/SCEN/OBJS/NEWC"));
    std::string szScex = std::to_string(ChunkOffset(bytes, "CHNK/SCEN/SCEX"));
    // Length 20 is 12 bytes of header, 4 of payload and 4 of end token. The depth counts from the
    // root at 0: CHNK, SCEN, OBJS, then NEWC at 3.
    EXPECT_NE(szText.find("      NEWC  offset " + szNew +
                          ", length 20, depth 3  (not decoded)\n"
                          "          payload size: 4\n"
                          "          payload: 01 02 03 04\n"),
              std::string::npos)
        << szText;
    // An empty chunk still has its header and end token, hence length 16, and its payload line
    // ends in a space with nothing after it.
    EXPECT_NE(szText.find("    SCEX  offset " + szScex +
                          ", length 16, depth 2  (not decoded)\n"
                          "        payload size: 0\n"
                          "        payload: \n"),
              std::string::npos)
        << szText;
}

namespace
{
// The same content in either byte order: values and headers in that order, strings as
// they are.
class OrderedChunks
{
public:
    // The magic is written as text in the chosen order, not through Put(). The root chunk is
    // opened at once, so it starts at offset 4 and callers add chunks inside it.
    explicit OrderedChunks(bool bBigEndian) : m_bBigEndian(bBigEndian)
    {
        const char* szMagic = bBigEndian ? "CHNK" : "KNHC";
        m_bytes.assign(szMagic, szMagic + 4);
        Begin(tokenChunkFile);
    }
    OrderedChunks& Begin(uint32_t uiToken)
    {
        // The start is noted before the header is written, since lengths count from the chunk's
        // first byte. The zero written as the length is a placeholder that End() fills in, and the
        // depth is the number of chunks around this one.
        m_lsOpen.push_back({uiToken, m_bytes.size()});
        UInt(uiToken).UInt(0).UInt(uint32_t(m_lsOpen.size() - 1));
        return *this;
    }
    OrderedChunks& End()
    {
        auto open = m_lsOpen.back();
        m_lsOpen.pop_back();
        // The closing token must be written before the length is taken, because the length
        // includes it. Each End() needs an open chunk: back() on an empty list is undefined.
        UInt(open.first);
        uint32_t uiLength = uint32_t(m_bytes.size() - open.second);
        Put(open.second + 4, uiLength);
        return *this;
    }
    OrderedChunks& UInt(uint32_t uiValue)
    {
        m_bytes.resize(m_bytes.size() + 4);
        Put(m_bytes.size() - 4, uiValue);
        return *this;
    }
    OrderedChunks& Float(float fValue)
    {
        uint32_t uiBits;
        std::memcpy(&uiBits, &fValue, 4);
        return UInt(uiBits);
    }
    OrderedChunks& String(const std::string& szValue)
    {
        size_t n = szValue.size() + 1;
        m_bytes.insert(m_bytes.end(), szValue.begin(), szValue.end());
        m_bytes.push_back(0);
        // The padding is one to four '0' characters, never none. "cam" and its NUL fill 4 bytes
        // and still get 4 more, making 8, while "sp" takes 3 and gets 1.
        m_bytes.insert(m_bytes.end(), 4 - n % 4, uint8_t('0'));
        return *this;
    }
    // Closes the root, so it may be called once, after all inner chunks have been closed.
    std::vector<uint8_t> Bytes() { return End().m_bytes; }

private:
    void Put(size_t uiOffset, uint32_t uiValue)
    {
        // For 0x01020304 the big-endian shifts 24, 16, 8, 0 give 01 02 03 04, and the
        // little-endian shifts 0, 8, 16, 24 give 04 03 02 01. The four bytes must exist already;
        // UInt() grows the buffer first.
        for (int i = 0; i < 4; ++i)
            m_bytes[uiOffset + size_t(i)] = uint8_t(uiValue >> (m_bBigEndian ? 24 - 8 * i : 8 * i));
    }

    bool m_bBigEndian;
    std::vector<uint8_t> m_bytes;
    // The token and start offset of each chunk still open, innermost last.
    std::vector<std::pair<uint32_t, size_t>> m_lsOpen;
};

std::vector<uint8_t> OrderedScene(bool bBigEndian)
{
    OrderedChunks f(bBigEndian);
    f.Begin(tokenScene).Begin(tokenHeader).Float(1.3f).String("order").UInt(4);
    // One camera, one spline and one entity, to match the chunks written below; the dump of this
    // scene must also pass the verifier.
    for (uint32_t uiCount : {1, 0, 1, 0, 1, 0, 0})
        f.UInt(uiCount);
    f.End();
    f.Begin(tokenCameras).String("cam").UInt(orthoCam);
    for (float fValue : {1.0f, -1.0f, -2.0f, 2.0f, 0.25f, 300.0f})
        f.Float(fValue);
    for (float fValue : {1.0f, 0.0f, 0.0f, -7.5f, 0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f, 3.0f})
        f.Float(fValue);
    // The first of the three bindings follows a spline; the other two are a single zero word each.
    f.UInt(bindTypeSpline).String("order").String("sp").Float(0).Float(1).Float(0);
    f.UInt(0).UInt(0).End();
    // The spline's short name is packed into a word, so its bytes are reversed in a little-endian
    // file, unlike those of the strings. The test looks for "sp" in the dump for this reason.
    f.Begin(tokenSplines).UInt(MakeToken('s', 'p', 0, 0)).String("sp.spl").End();
    f.Begin(tokenObjects).Begin(tokenEntity).UInt(entityTypeModel).UInt(1).String("box");
    // These 21 floats and the three words after them make up the 96 bytes of the common block
    // behind the name; the model's own part starts at "box.mdl".
    for (int i = 0; i < 15 + 6; ++i)
        f.Float(float(i) * 0.5f);
    f.UInt(1).UInt(0x09).UInt(0).String("box.mdl").UInt(20).UInt(1).UInt(0).String("");
    f.Float(0).Float(0).UInt(0).String("").String("");
    for (int i = 0; i < 6; ++i)
        f.UInt(0);
    f.End().End();
    f.Begin(tokenNoCollision).End();
    f.Begin(tokenDefaults).UInt(1).String("cam").UInt(0).End();
    f.End();
    return f.Bytes();
}
} // namespace

// The magic decides the byte order of every value: the same content written little-endian
// decodes to the same dump, and both are sound.
TEST(ChunkdumpDecode, LittleEndianFilesDecodeLikeBigEndianOnes)
{
    DumpFile big = DecodeChunkFile(OrderedScene(true));
    DumpFile little = DecodeChunkFile(OrderedScene(false));
    std::string szBig = DumpText(big), szLittle = DumpText(little);
    std::string szSize = std::to_string(OrderedScene(true).size());
    EXPECT_EQ(szBig.substr(0, szBig.find('\n')), "scene file, " + szSize + " bytes, big-endian");
    EXPECT_EQ(szLittle.substr(0, szLittle.find('\n')),
              "scene file, " + szSize + " bytes, little-endian");
    // The first line names the byte order and so must differ; from its line break on, the two
    // dumps have to be identical, offsets included.
    EXPECT_EQ(szBig.substr(szBig.find('\n')), szLittle.substr(szLittle.find('\n')));
    EXPECT_NE(szLittle.find("name: \"sp\""), std::string::npos) << szLittle;
    EXPECT_NE(szLittle.find("right: 2\n"), std::string::npos) << szLittle;
    EXPECT_EQ(ProblemLines(big.lsProblems), "");
    EXPECT_EQ(ProblemLines(VerifyChunkFile(OrderedScene(false))), "");
}

// A file cut short still shows every chunk before the cut, decoded as in the whole file.
TEST(ChunkdumpDecode, TruncatedFilesShowEverythingBeforeTheCut)
{
    std::vector<uint8_t> whole = SampleSceneFile();
    uint64_t uiSky = ChunkOffset(whole, "CHNK/SCEN[2]");
    // The cut falls 100 bytes into the third scene chunk, so its line can still be shown while the
    // chunk itself is incomplete.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(uiSky + 100));
    std::string szWhole = DumpText(DecodeChunkFile(whole));
    std::string szCut = DumpText(DecodeChunkFile(cut));
    std::string szSkyLine = "  SCEN  offset " + std::to_string(uiSky);
    size_t uiFirstLine = szWhole.find('\n') + 1;
    size_t uiWholeSky = szWhole.find(szSkyLine), uiCutSky = szCut.find(szSkyLine);
    ASSERT_NE(uiCutSky, std::string::npos) << szCut;
    // Everything after the file line up to the cut chunk, except the root's own line.
    size_t uiAfterRoot = szWhole.find('\n', uiFirstLine) + 1;
    // One start offset, found in the whole dump, serves both texts, so the file line and the
    // root's line must be equally long in each. A sample whose size loses a digit through the cut
    // would break this comparison.
    EXPECT_EQ(szCut.substr(uiAfterRoot, uiCutSky - uiAfterRoot),
              szWhole.substr(uiAfterRoot, uiWholeSky - uiAfterRoot));
}

TEST(ChunkdumpDecode, FloatsReadBackToTheSameBits)
{
    struct Case
    {
        uint32_t uiBits;
        const char* szText;
    };
    // The rows cover both signs of zero, the smallest and largest magnitudes, the change between
    // plain and exponent notation, and the infinities. The default NaN is plain "nan"; one with
    // other bits shows them, as its value alone would not tell the two apart.
    const Case aCases[] = {
        {0x3FA66666u, "1.3"},
        {0x00000000u, "0"},
        {0x80000000u, "-0"},
        {0x447A0000u, "1000"},
        {0x3E800000u, "0.25"},
        {0x3DCCCCCDu, "0.1"},
        {0x4B189680u, "10000000"},
        {0x501502F9u, "1e+10"},
        {0x3727C5ACu, "0.00001"},
        {0x00000001u, "1e-45"},
        {0x7F7FFFFFu, "3.4028235e+38"},
        {0xC61C4000u, "-10000"},
        {0x7F800000u, "inf"},
        {0xFF800000u, "-inf"},
        {0x7FC00000u, "nan"},
        {0x7FC00001u, "nan(0x7fc00001)"},
        {0x3F2AAAABu, "0.6666667"},
        {0x3EAAAAABu, "0.33333334"},
    };
    for (const Case& c : aCases)
    {
        float fValue;
        std::memcpy(&fValue, &c.uiBits, 4);
        EXPECT_EQ(FormatFloat(fValue), c.szText) << std::hex << c.uiBits;
    }
    // Every finite pattern of a sample spread over the whole range reads back exactly.
    for (uint64_t uiBits = 0; uiBits <= 0xFFFFFFFFu; uiBits += 65521)
    {
        // The loop counts in 64 bits because a 32-bit counter could never exceed 0xFFFFFFFF and
        // would not end. The step of 65521 gives some 65,000 patterns, and being odd it varies the
        // low bits as well as the high ones.
        uint32_t ui32 = uint32_t(uiBits);
        float fValue;
        std::memcpy(&fValue, &ui32, 4);
        if (!std::isfinite(fValue))
            continue;
        float fBack = std::strtof(FormatFloat(fValue).c_str(), nullptr);
        uint32_t uiBack;
        std::memcpy(&uiBack, &fBack, 4);
        // Bits are compared, not floats, because -0 and 0 are equal as floats and a lost sign
        // would go unseen.
        ASSERT_EQ(uiBack, ui32) << FormatFloat(fValue);
    }
}

// Node boxes follow from the tree's box: halves along the longest side (slot 0 is the
// upper half on y), nested splits, and a root that is its only leaf.
TEST(ChunkdumpDecode, TreeRegionsFollowTheHalvingRule)
{
    struct Case
    {
        const char* szName;
        float afMin[3], afMax[3];
        // Two slots for each node. A number below the node count is a node, a higher one is a leaf
        // counted from there, and -1 is an empty slot. In {1, 4, 2, 3} there are two nodes: node 0
        // holds node 1 and leaf 2, node 1 holds leaves 0 and 1.
        std::vector<int32_t> lsChildren;
        uint32_t uiLeaves;
        std::string szRegions;
    };
    // In the two-level case the box is 8 long on x: node 1 gets 0 to 4 and leaf 2 gets 4 to 8,
    // then node 1 is halved again into 0 to 2 and 2 to 4. On a tie, as in the cube, x is taken.
    // Regions are listed by leaf number, not by the order of the walk.
    const Case aCases[] = {
        {"a split on y puts the upper half in slot 0",
         {0, 0, 0},
         {1, 6, 1},
         {1, 2},
         2,
         "(0, 3, 0)-(1, 6, 1) (0, 0, 0)-(1, 3, 1)"},
        {"a cube splits on x",
         {0, 0, 0},
         {2, 2, 2},
         {1, 2},
         2,
         "(0, 0, 0)-(1, 2, 2) (1, 0, 0)-(2, 2, 2)"},
        {"the longest side is z", {0, 0, 0}, {1, 1, 4}, {-1, 1}, 1, "(0, 0, 2)-(1, 1, 4)"},
        {"two levels",
         {0, 0, 0},
         {8, 2, 2},
         {1, 4, 2, 3},
         3,
         "(0, 0, 0)-(2, 2, 2) (2, 0, 0)-(4, 2, 2) (4, 0, 0)-(8, 2, 2)"},
        {"the root as the only leaf", {-1, -2, -3}, {1, 2, 3}, {}, 1, "(-1, -2, -3)-(1, 2, 3)"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        DumpTree tree;
        std::memcpy(tree.afBoxMin, c.afMin, sizeof c.afMin);
        std::memcpy(tree.afBoxMax, c.afMax, sizeof c.afMax);
        tree.uiNodeCount = uint32_t(c.lsChildren.size() / 2);
        tree.uiLeafCount = c.uiLeaves;
        tree.lsChildren = c.lsChildren;
        // The leaves are left without contents, as the expected regions follow from the box and
        // the child slots alone.
        tree.lsLeafCount.assign(c.uiLeaves, 0);
        tree.lsLeafFirst.assign(c.uiLeaves, 0);
        DumpTreeRegions regions = ComputeTreeRegions(tree);
        std::string szRegions;
        for (size_t i = 0; i < regions.lsLeafBoxes.size(); ++i)
        {
            // A box means something only for a leaf that the walk from the root has reached.
            ASSERT_TRUE(regions.lsLeafReached[i]);
            const DumpBox& box = regions.lsLeafBoxes[i];
            szRegions += std::string(szRegions.empty() ? "" : " ") + "(" +
                         FormatFloat(box.afMin[0]) + ", " + FormatFloat(box.afMin[1]) + ", " +
                         FormatFloat(box.afMin[2]) + ")-(" + FormatFloat(box.afMax[0]) + ", " +
                         FormatFloat(box.afMax[1]) + ", " + FormatFloat(box.afMax[2]) + ")";
        }
        EXPECT_EQ(szRegions, c.szRegions);
    }
}

// The JSON dump holds 32-bit floats: each reads back (as a 32-bit float) to its bits.
TEST(ChunkdumpDecode, JsonFloatsReadBackToTheSameBits)
{
    // Nine values, three for each null object's scaling, picked at the edges of the format: the
    // smallest subnormal, the smallest normal and the largest float, negative zero, and fractions
    // without an exact binary form.
    const float afValues[] = {0.1f,        1.0f / 3.0f,     1e-45f,    3.4028235e38f, -0.0f,
                              16777216.0f, 1.17549435e-38f, -123.456f, 2.5e-7f};
    ExpectedChunks f = ExpectedChunks::File();
    f.Begin("SCEN");
    AppendHead(f, "t", sceneChunkBackground, {0, 0, 0, 3, 0, 0, 0});
    f.Begin("NULO");
    for (int i = 0; i < 3; ++i)
    {
        // The scaling comes straight after the name and is what gets compared; the twelve floats
        // that follow just complete the record.
        f.String("n").Floats({afValues[3 * i], afValues[3 * i + 1], afValues[3 * i + 2]});
        f.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    }
    f.End().Empty("NOCL").Begin("DFLT").UInt(0).UInt(0).End().End().End();
    std::ostringstream out;
    RenderJson(DecodeChunkFile(f.Bytes()), out);

    using FloatJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                           std::int64_t, std::uint64_t, float>;
    // The float type parameter makes the parser turn the text into a 32-bit value directly. The
    // library's default of double would round twice, once to double and once to float, and could
    // miss the last bit.
    FloatJson document = FloatJson::parse(out.str());
    const FloatJson& nulls = document["root"]["children"][0]["children"][1]["fields"];
    for (int i = 0; i < 9; ++i)
    {
        // Value 5, for example, is null_object_1, scaling 2, which is 16777216.
        float fBack =
            nulls["null_object_" + std::to_string(i / 3)]["scaling"][size_t(i % 3)].get<float>();
        uint32_t uiBack, uiBits;
        std::memcpy(&uiBack, &fBack, 4);
        std::memcpy(&uiBits, &afValues[i], 4);
        EXPECT_EQ(uiBack, uiBits) << FormatFloat(afValues[i]);
    }
}
