// The verifier: sound files pass, and every single damage of a table of mutations is
// reported with its offset, chunk path and message, and nothing else.
#include "chunkdump.h"
#include "samplefiles.h"
#include "veltrask/sceneformat.h"

#include <gtest/gtest.h>

#include <functional>

using namespace veltrask;

namespace
{
// Joins the findings into one string, so a single comparison checks their number, order and
// wording. No findings give an empty string.
std::string ProblemLines(const std::vector<DumpProblem>& lsProblems)
{
    std::string szLines;
    for (const DumpProblem& problem : lsProblems)
        szLines += problem.Text() + "\n";
    return szLines;
}

// Offsets in the sample scene, found by decoding the sound file.
struct SampleOffsets
{
    // Has to stay the first member: the initializers below run in order of declaration and decode
    // these bytes.
    std::vector<uint8_t> bytes = SampleSceneFile();
    uint64_t uiHead = ChunkOffset(bytes, "CHNK/SCEN/HEAD");
    uint64_t uiCameras = ChunkOffset(bytes, "CHNK/SCEN/CAMS");
    uint64_t uiLamp = ChunkOffset(bytes, "CHNK/SCEN/OBJS/ENTY[1]");
    uint64_t uiStaticHead = ChunkOffset(bytes, "CHNK/SCEN[1]/HEAD");
    uint64_t uiTree = ChunkOffset(bytes, "CHNK/SCEN[1]/BSTR");
    uint64_t uiTables = ChunkOffset(bytes, "CHNK/SCEN[1]/BSTR/BSPD");
    uint64_t uiSkyHead = ChunkOffset(bytes, "CHNK/SCEN[2]/HEAD");
    uint64_t uiSky = ChunkOffset(bytes, "CHNK/SCEN[2]");
    uint64_t uiMist = FieldOffset(bytes, "CHNK/SCEN/FOGS", "fog[2]");
};

// HEAD: token, length, depth, version, then the name "level" (8 bytes), type, counts.
uint64_t HeadCount(uint64_t uiHead, int iCount)
{
    // Count 0 lies 28 bytes into the chunk and count 6 at 52. The 8 name bytes hold for "sky" too,
    // because three-letter names also take 8 bytes here, so the helper serves all three headers of
    // the sample.
    return uiHead + 12 + 4 + 8 + 4 + 4 * uint64_t(iCount);
}

// One damage and the exact report it must cause. Both functions get the offsets of the sound file,
// so the expected text does not depend on the damaged bytes.
struct Mutation
{
    const char* szName;
    std::function<void(std::vector<uint8_t>&, const SampleOffsets&)> mutate;
    std::function<std::string(const SampleOffsets&)> expected;
};

// Ends the line as ProblemLines does, so a damage with several findings is written as a sum of
// calls.
std::string At(uint64_t uiOffset, const std::string& szRest)
{
    return "offset " + std::to_string(uiOffset) + ", " + szRest + "\n";
}

// Where one damage has several findings, they are listed in ascending order of offset, as the
// verifier must report them.
const Mutation aMutations[] = {
    {"a length off by 4",
     [](std::vector<uint8_t>& b, const SampleOffsets& o)
     { SetWord(b, o.uiHead + 4, GetWord(b, o.uiHead + 4) + 4); },
     [](const SampleOffsets& o)
     {
         // A length counts the whole chunk, from its token to the end of its end token. This
         // 'HEAD' is 12 + 44 + 4 = 60 bytes, so the end token stays at 56 when the length word
         // says 64.
         return At(o.uiHead + 4,
                   "CHNK/SCEN/HEAD: length 64 but its end token 'HEAD' is at offset " +
                       std::to_string(o.uiHead + 56) + " (length 60)");
     }},
    {"the last length of a chunk 4 too long",
     [](std::vector<uint8_t>& b, const SampleOffsets& o)
     {
         // 'DFLT' is the last chunk of the 324-byte sky scene: taking off the scene's end token
         // (4) and the chunk itself (24) puts it at 296.
         uint64_t uiDefaults = o.uiSky + 324 - 4 - 24;
         SetWord(b, uiDefaults + 4, 28);
     },
     [](const SampleOffsets& o)
     {
         // Two payload words after the 12-byte header put the end token at 20. A length of 28
         // would place it 4 bytes further, on the end token of the scene around it.
         uint64_t uiDefaults = o.uiSky + 324 - 4 - 24;
         return At(uiDefaults + 4, "CHNK/SCEN[2]/DFLT: length 28 but its end token 'DFLT' is at "
                                   "offset " +
                                       std::to_string(uiDefaults + 20) + " (length 24)");
     }},
    {"a wrong end token",
     [](std::vector<uint8_t>& b, const SampleOffsets& o)
     { SetWord(b, o.uiCameras + 264 - 4, MakeToken('C', 'A', 'M', 'X')); },
     [](const SampleOffsets& o)
     { return At(o.uiCameras + 260, "CHNK/SCEN/CAMS: end token 'CAMX' does not repeat 'CAMS'"); }},
    {"a wrong depth",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, o.uiLamp + 8, 4); },
     [](const SampleOffsets& o) {
         // Depth counts from 0 at the root: CHNK 0, SCEN 1, OBJS 2, ENTY 3.
         return At(o.uiLamp + 8,
                   "CHNK/SCEN/OBJS/ENTY[1]: depth 4 but the chunk is nested at depth 3");
     }},
    {"a pad byte not '0'",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { b[o.uiHead + 12 + 4 + 6] = '1'; },
     [](const SampleOffsets& o)
     { return At(o.uiHead + 22, "CHNK/SCEN/HEAD: pad byte 0x31 of 'scene name' is not '0'"); }},
    {"a truncated tail",
     [](std::vector<uint8_t>& b, const SampleOffsets&) { b.resize(b.size() - 40); },
     [](const SampleOffsets& o)
     {
         // The 40 bytes cut off are the root's end token (4), 'XTRA' (32) and the sky scene's end
         // token (4). That leaves 320 of the scene's 324 bytes, so both it and the root are
         // reported. The root's length leaves out the 4-byte magic.
         return At(8, "CHNK: length " + std::to_string(o.bytes.size() - 4) +
                          " but the file holds only " + std::to_string(o.bytes.size() - 44) +
                          " bytes after the magic") +
                At(o.uiSky + 4, "CHNK/SCEN[2]: length 324 reaches past the end of CHNK (" +
                                    std::to_string(o.bytes.size() - 40 - o.uiSky) + " bytes left)");
     }},
    {"a 'HEAD' camera count one too high",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, HeadCount(o.uiHead, 0), 3); },
     [](const SampleOffsets& o)
     {
         // The count is compared with the records decoded from 'CAMS', and the finding points at
         // the count in 'HEAD', not at the set.
         return At(HeadCount(o.uiHead, 0), "CHNK/SCEN/HEAD: camera count 3 but CAMS holds 2 "
                                           "records");
     }},
    {"a 'HEAD' null object count one too high",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, HeadCount(o.uiHead, 3), 2); },
     [](const SampleOffsets& o)
     {
         return At(HeadCount(o.uiHead, 3),
                   "CHNK/SCEN/HEAD: null object count 2 but NULO holds 1 records");
     }},
    {"a 'HEAD' effect count one too high",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, HeadCount(o.uiHead, 6), 2); },
     [](const SampleOffsets& o) {
         // Effects lie among the entities of 'OBJS', so the check has to pick them out by type.
         return At(HeadCount(o.uiHead, 6),
                   "CHNK/SCEN/HEAD: effect count 2 but OBJS holds 1 effects");
     }},
    {"a 'HEAD' light count one too high in a main dynamic chunk",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, HeadCount(o.uiHead, 5), 5); },
     [](const SampleOffsets& o)
     {
         // The four lights are the point, spot, ambient and directional one; the 'STOP' between
         // them does not count.
         return At(HeadCount(o.uiHead, 5), "CHNK/SCEN/HEAD: light count 5 but OBJS holds 4 "
                                           "lights");
     }},
    {"a 'HEAD' entity count one too high in a background chunk",
     [](std::vector<uint8_t>& b, const SampleOffsets& o)
     { SetWord(b, HeadCount(o.uiSkyHead, 4), 2); },
     [](const SampleOffsets& o)
     {
         // In a background chunk the light count is subtracted first: 2 - 0 = 2, against the one
         // model "dome".
         return At(HeadCount(o.uiSkyHead, 4), "CHNK/SCEN[2]/HEAD: entity count 2 less light "
                                              "count 0 leaves 2 but OBJS holds 1 entities");
     }},
    {"a 'HEAD' fog count in a main static chunk",
     [](std::vector<uint8_t>& b, const SampleOffsets& o)
     { SetWord(b, HeadCount(o.uiStaticHead, 1), 1); },
     [](const SampleOffsets& o)
     {
         // Here the count alone is the fault: a main static chunk holds no sets, so a 1 is
         // reported without any set to compare it with.
         return At(HeadCount(o.uiStaticHead, 1), "CHNK/SCEN[1]/HEAD: fog count 1 in a main "
                                                 "static scene chunk, which holds no sets");
     }},
    {"a tree child number out of range",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, o.uiTables + 12, 9); },
     [](const SampleOffsets& o)
     {
         // The first child slot follows the 12-byte header. Slot 0 was the only way to node 1, so
         // overwriting it also leaves leaf 0 unreached, which is a second finding at that leaf's
         // record.
         return At(o.uiTables + 12, "CHNK/SCEN[1]/BSTR/BSPD: inner node 0, slot 0: child number "
                                    "9 out of range (-1 or 1 to 2)") +
                At(o.uiTables + 20,
                   "CHNK/SCEN[1]/BSTR/BSPD: leaf 0 (node 1) is not reached from the root");
     }},
    {"a tree child number 0",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, o.uiTables + 16, 0); },
     [](const SampleOffsets& o)
     {
         // 0 is a node number, but the root cannot be a child, so it gets its own message. Slot 1
         // led to node 2, and leaf 1 is now unreached.
         return At(o.uiTables + 16, "CHNK/SCEN[1]/BSTR/BSPD: inner node 0, slot 1: child number "
                                    "0 is the root's number") +
                At(o.uiTables + 28,
                   "CHNK/SCEN[1]/BSTR/BSPD: leaf 1 (node 2) is not reached from the root");
     }},
    {"a leaf range past the index table",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, o.uiTables + 32, 5); },
     [](const SampleOffsets& o)
     {
         // The changed word is leaf 1's first entry, at 12 + 8 + 8 + 4 = 32. With its count of 3
         // it now covers entries 5, 6 and 7, while the last valid one is 6. The finding points at
         // the start of the leaf record, 4 bytes earlier.
         return At(o.uiTables + 28, "CHNK/SCEN[1]/BSTR/BSPD: leaf 1 (node 2): entries 5 to 7 "
                                    "reach past the 7 entries of the index table");
     }},
    {"an index beyond the entities beside the tree",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, o.uiTables + 36, 6); },
     [](const SampleOffsets& o)
     {
         // The index table starts after the two child slots and two leaf records, at 12 + 8 + 16 =
         // 36. Entities are numbered from 0, so 5 is the highest of the six.
         return At(o.uiTables + 36, "CHNK/SCEN[1]/BSTR/BSPD: index entry 0: entity 6 but the "
                                    "OBJS beside it holds 6 entities");
     }},
    {"a table size that differs from the tables",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, o.uiTree + 48, 48); },
     [](const SampleOffsets& o)
     {
         // The size is checked twice, against the counts beside it and against the real payload of
         // 'BSPD', so one wrong word gives two findings at the same offset.
         return At(o.uiTree + 48, "CHNK/SCEN[1]/BSTR: table size 48 but the counts give 52") +
                At(o.uiTree + 48, "CHNK/SCEN[1]/BSTR: table size 48 but BSPD payload is 52");
     }},
    {"a colour channel above 255",
     [](std::vector<uint8_t>& b, const SampleOffsets& o)
     {
         // fog[2]: "mist" (8 bytes), index, type, near, far, range adjustment, then r, g.
         SetWord(b, o.uiMist + 8 + 20 + 4, 300);
     },
     [](const SampleOffsets& o)
     { return At(o.uiMist + 32, "CHNK/SCEN/FOGS: fog[2]: colour channel 300 is above 255"); }},
    {"an unknown entity type",
     [](std::vector<uint8_t>& b, const SampleOffsets& o) { SetWord(b, o.uiLamp + 12, 9); },
     [](const SampleOffsets& o)
     {
         // The common block of "lamp" ends 124 bytes into the chunk; without its light the
         // chunk holds one light less than the header counts.
         return At(HeadCount(o.uiHead, 5), "CHNK/SCEN/HEAD: light count 4 but OBJS holds 3 "
                                           "lights") +
                At(o.uiLamp + 12, "CHNK/SCEN/OBJS/ENTY[1]: 'entity type' 9 is not a known value") +
                At(o.uiLamp + 124,
                   "CHNK/SCEN/OBJS/ENTY[1]: the block of entity type 9 cannot be read");
     }},
    {"a magic that is not 'CHNK'",
     [](std::vector<uint8_t>& b, const SampleOffsets&) { b[0] = 'X'; },
     [](const SampleOffsets&)
     { return At(0, "file: magic 58 48 4e 4b is neither byte order of 'CHNK'"); }},
};
} // namespace

// Guards the samples as well as the verifier: a count or table size in them that no longer fits
// its records shows up here.
TEST(ChunkdumpVerify, SoundFilesHaveNoProblem)
{
    for (auto build : {SampleSceneFile, SampleObjectFile, SampleOctreeFile})
        EXPECT_EQ(ProblemLines(VerifyChunkFile(build())), "");
}

// Comparing the whole report also fails on any extra finding, such as one that merely follows from
// the damage and is not in the table.
TEST(ChunkdumpVerify, EveryMutationIsReportedExactly)
{
    SampleOffsets offsets;
    for (const Mutation& mutation : aMutations)
    {
        SCOPED_TRACE(mutation.szName);
        // A fresh copy for each entry keeps the damages from adding up.
        std::vector<uint8_t> bytes = offsets.bytes;
        mutation.mutate(bytes, offsets);
        EXPECT_EQ(ProblemLines(VerifyChunkFile(bytes)), mutation.expected(offsets));
    }
}

// The decoder stops walking a chunk at its first damaged sub-chunk; the verifier's own
// walk goes on and finds the faults behind it too.
TEST(ChunkdumpVerify, FaultsBehindADamagedChunkAreFoundToo)
{
    // The damages lie in a header, in a later sibling of it and in a chunk one level deeper, so
    // the walk has to pass the first fault and still go down into 'OBJS'.
    SampleOffsets o;
    std::vector<uint8_t> bytes = o.bytes;
    SetWord(bytes, o.uiHead + 8, 7);                                  // HEAD depth
    SetWord(bytes, o.uiLamp + 8, 5);                                  // a later ENTY's depth
    SetWord(bytes, o.uiCameras + 260, MakeToken('C', 'A', 'M', 'X')); // CAMS end token
    std::vector<DumpProblem> lsDecoded = DecodeChunkFile(bytes).lsProblems;
    // The decoder gets no further than 'HEAD' in this scene, so the other two faults do not
    // appear.
    EXPECT_EQ(ProblemLines(lsDecoded),
              At(o.uiHead + 8, "CHNK/SCEN/HEAD: depth 7 but the chunk is nested at depth 2"));
    // The findings come in file order, cameras before the light, although the light was damaged
    // first.
    EXPECT_EQ(
        ProblemLines(VerifyChunkFile(bytes)),
        At(o.uiHead + 8, "CHNK/SCEN/HEAD: depth 7 but the chunk is nested at depth 2") +
            At(o.uiCameras + 260, "CHNK/SCEN/CAMS: end token 'CAMX' does not repeat 'CAMS'") +
            At(o.uiLamp + 8, "CHNK/SCEN/OBJS/ENTY[1]: depth 5 but the chunk is nested at depth 3"));
}
