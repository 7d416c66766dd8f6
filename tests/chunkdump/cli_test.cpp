// The command line: modes, exit statuses, what goes to which stream, and the errors the
// option parser gives for a wrong command line.
#include "chunkdump.h"
#include "samplefiles.h"
#include "testfiles.h"
#include "veltrask/veltrask_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace veltrask;

namespace
{
// The expected text comes from calling the decoder and the renderer directly, so the cases below
// test which stream and status a run gives, not the wording of a dump.
std::string TextDump(const std::vector<uint8_t>& bytes)
{
    std::ostringstream out;
    RenderText(DecodeChunkFile(bytes), out);
    return out.str();
}

// The decoder is given bytes alone, so the path has to be set before RenderJson runs, as the same
// string that is passed on the command line.
std::string JsonDump(const std::vector<uint8_t>& bytes, const std::string& szSource)
{
    std::ostringstream out;
    DumpFile file = DecodeChunkFile(bytes);
    file.szSource = szSource;
    RenderJson(file, out);
    return out.str();
}
} // namespace

TEST(ChunkdumpCommandLine, EachModeWritesItsOutputAndStatus)
{
    TempDir dir;
    std::string szSound = dir.File("level.scene");
    WriteFileBytes(szSound, SampleSceneFile());
    std::vector<uint8_t> damaged = SampleSceneFile();
    // Dropping the last four bytes leaves the root chunk's length word as it was. In a file of
    // 1000 bytes the root starts after the 4-byte magic and states 996; the cut file is 996 bytes
    // long and has 992 after the magic. That is why the expected message gives damaged.size() as
    // the stated length and damaged.size() - 4 as what is there.
    damaged.resize(damaged.size() - 4);
    std::string szDamaged = dir.File("cut.scene");
    WriteFileBytes(szDamaged, damaged);

    struct Case
    {
        std::vector<std::string> lsArgs;
        int iStatus;
        // Both streams are compared in full, so an empty szErr means that nothing at all may be
        // written there.
        std::string szOut, szErr;
    };
    // Problems inside a readable file go to standard output with status 1, and a damaged file is
    // still dumped; a file that cannot be read gets a line on standard error instead. The "==>
    // path <==" headings belong to a text dump of several files: one file has none, and neither
    // have JSON and --verify output.
    const Case aCases[] = {
        {{szSound}, 0, TextDump(SampleSceneFile()), ""},
        {{"--json", szSound}, 0, JsonDump(SampleSceneFile(), szSound), ""},
        {{"--verify", szSound}, 0, szSound + ": sound\n", ""},
        {{szDamaged}, 1, TextDump(damaged), ""},
        {{"--verify", szDamaged},
         1,
         szDamaged + ": offset 8, CHNK: length " + std::to_string(damaged.size()) +
             " but the file holds only " + std::to_string(damaged.size() - 4) +
             " bytes after the magic\n" + szDamaged + ": 1 problem\n",
         ""},
        {{dir.File("missing.scene")},
         1,
         "",
         "chunkdump: cannot read " + dir.File("missing.scene") + ": No such file or directory\n"},
        // A directory is refused in one line, not read.
        {{dir.Path()}, 1, "", "chunkdump: cannot read " + dir.Path() + ": is a directory\n"},
        // Several files: every one is handled, the status is the worst.
        {{"--verify", szSound, szDamaged, szSound},
         1,
         szSound + ": sound\n" + szDamaged + ": offset 8, CHNK: length " +
             std::to_string(damaged.size()) + " but the file holds only " +
             std::to_string(damaged.size() - 4) + " bytes after the magic\n" + szDamaged +
             ": 1 problem\n" + szSound + ": sound\n",
         ""},
        {{"--verify", szSound, dir.Path()},
         1,
         szSound + ": sound\n",
         "chunkdump: cannot read " + dir.Path() + ": is a directory\n"},
        {{szSound, szDamaged},
         1,
         "==> " + szSound + " <==\n" + TextDump(SampleSceneFile()) + "==> " + szDamaged + " <==\n" +
             TextDump(damaged),
         ""},
        {{"--json", szSound, szDamaged},
         1,
         JsonDump(SampleSceneFile(), szSound) + JsonDump(damaged, szDamaged),
         ""},
        {{"--version"}, 0, std::string("chunkdump ") + VELTRASK_VERSION + "\n", ""},
    };
    for (const Case& c : aCases)
    {
        // front() and back() need at least one argument, which each case here has; a lone argument
        // is shown twice.
        SCOPED_TRACE(c.lsArgs.front() + " " + c.lsArgs.back());
        ToolRun run = Chunkdump(c.lsArgs);
        EXPECT_EQ(run.iStatus, c.iStatus);
        EXPECT_EQ(run.szOut, c.szOut);
        EXPECT_EQ(run.szErr, c.szErr);
    }
}

TEST(ChunkdumpCommandLine, SvgModeWritesThePictureOfTheChosenPlane)
{
    TempDir dir;
    std::string szScene = dir.File("level.scene");
    WriteFileBytes(szScene, SampleSceneFile());
    DumpFile file = DecodeChunkFile(SampleSceneFile());
    for (const std::pair<const char*, SvgPlane>& plane :
         {std::make_pair("xz", SvgPlane::XZ), std::make_pair("xy", SvgPlane::XY),
          std::make_pair("yz", SvgPlane::YZ)})
    {
        SCOPED_TRACE(plane.first);
        // Each picture keeps its plane in its name, because level-xz.svg is read again after the
        // loop.
        std::string szSvg = dir.File(std::string("level-") + plane.first + ".svg");
        ToolRun run = Chunkdump({"--svg", szSvg, "--plane", plane.first, szScene});
        EXPECT_EQ(run.iStatus, 0) << run.szErr;
        std::ostringstream expected;
        std::string szError;
        // -1 stands for a run without --scene, which is how the tool was called above.
        ASSERT_TRUE(RenderSvg(file, -1, plane.second, expected, szError));
        EXPECT_EQ(ReadFileText(szSvg), expected.str());
    }
    // The default plane is xz; --scene picks a chunk by its position among the 'SCEN' chunks.
    std::string szDefault = dir.File("default.svg");
    // Index 1 must lead to the same chunk that is found without --scene, since the result is
    // compared with level-xz.svg.
    EXPECT_EQ(Chunkdump({"--svg", szDefault, "--scene", "1", szScene}).iStatus, 0);
    EXPECT_EQ(ReadFileText(szDefault), ReadFileText(dir.File("level-xz.svg")));

    // Chunk 0 exists in the sample but has no tree, so naming it fails instead of moving on to
    // chunk 1.
    ToolRun noTree = Chunkdump({"--svg", dir.File("none.svg"), "--scene", "0", szScene});
    EXPECT_EQ(noTree.iStatus, 1);
    EXPECT_EQ(noTree.szErr,
              "chunkdump: " + szScene + ": scene chunk 0 (CHNK/SCEN) holds no tree\n");
    // A refused picture must not leave an empty or partial file behind.
    EXPECT_FALSE(FileExists(dir.File("none.svg")));

    std::string szObject = dir.File("spark.object");
    WriteFileBytes(szObject, SampleObjectFile());
    // Without --scene the tool looks for a chunk that holds a tree. An object file offers none, so
    // the message speaks of the whole search and not of one index.
    ToolRun object = Chunkdump({"--svg", dir.File("object.svg"), szObject});
    EXPECT_EQ(object.iStatus, 1);
    EXPECT_EQ(object.szErr, "chunkdump: " + szObject +
                                ": no scene chunk holds a tree (only the static part of a main "
                                "scene has one)\n");
}

// Wrong command lines are refused by the option parser with its own message and status 2;
// --help prints the usage and succeeds.
TEST(ChunkdumpCommandLine, WrongCommandLinesAreRefused)
{
    TempDir dir;
    std::string szScene = dir.File("level.scene");
    // The file is real and readable, so a refusal comes from the options alone.
    WriteFileBytes(szScene, SampleSceneFile());
    struct Case
    {
        std::vector<std::string> lsArgs;
        const char* szMessage; // the start of the first line on standard error
    };
    const Case aCases[] = {
        {{}, "files is required"},
        {{"--frobnicate", szScene}, "The following argument was not expected: --frobnicate"},
        {{"--json", "--verify", szScene}, "--json excludes --verify"},
        {{"--verify", "--svg", "x.svg", szScene}, "--verify excludes --svg"},
        {{"--plane", "xz", szScene}, "--plane requires --svg"},
        {{"--svg", "x.svg", "--plane", "zx", szScene}, "--plane: zx not in {xz,xy,yz}"},
        {{"--svg", "x.svg", szScene, szScene}, "--svg: draws one file; 2 were given"},
        {{"--html", "x.html", szScene, szScene}, "--html: shows one file; 2 were given"},
        {{"--json", "--html", "x.html", szScene}, "--json excludes --html"},
        {{"--svg", "x.svg", "--html", "x.html", szScene}, "--svg excludes --html"},
        {{"--html", "x.html", "--plane", "xy", szScene}, "--plane requires --svg"},
    };
    for (const Case& c : aCases)
    {
        // The first case has no arguments, so the trace is joined in a loop; front() on its empty
        // list would be undefined.
        std::string szArgs;
        for (const std::string& szArg : c.lsArgs)
            szArgs += " " + szArg;
        SCOPED_TRACE(szArgs);
        ToolRun run = Chunkdump(c.lsArgs);
        EXPECT_EQ(run.iStatus, 2);
        EXPECT_EQ(run.szOut, "");
        // compare() looks at no more than the message's length, so whatever follows on the line is
        // free, while output shorter than the message fails.
        EXPECT_EQ(run.szErr.compare(0, std::strlen(c.szMessage), c.szMessage), 0) << run.szErr;
        EXPECT_NE(run.szErr.find("Run with --help for more information."), std::string::npos);
    }

    ToolRun help = Chunkdump({"--help"});
    EXPECT_EQ(help.iStatus, 0);
    EXPECT_EQ(help.szErr, "");
    for (const char* szOption :
         {"--json", "--verify", "--svg", "--html", "--plane", "--scene", "--version", "files"})
        EXPECT_NE(help.szOut.find(szOption), std::string::npos) << szOption;
}
