// chunkdump as a process: "-" reads standard input through a pipe, --svg - and --html -
// write to a pipe, and --svg FILE goes through an AtomicFile (links followed, FIFOs and
// devices written directly, nothing left behind by a failed run).
#include "chunkdump.h"
#include "samplefiles.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace veltrask;

namespace
{
std::string Svg(const std::vector<uint8_t>& bytes)
{
    std::ostringstream out;
    std::string szError;
    EXPECT_TRUE(RenderSvg(DecodeChunkFile(bytes), -1, SvgPlane::XZ, out, szError)) << szError;
    return out.str();
}

std::string Text(const std::vector<uint8_t>& bytes)
{
    std::ostringstream out;
    RenderText(DecodeChunkFile(bytes), out);
    return out.str();
}

std::string Json(const std::vector<uint8_t>& bytes, const std::string& szSource)
{
    DumpFile file = DecodeChunkFile(bytes);
    file.szSource = szSource;
    std::ostringstream out;
    RenderJson(file, out);
    return out.str();
}

std::string AsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST(ChunkdumpStandardStreams, PipesLinksFifosAndFailedRuns)
{
    TempDir dir;
    const std::vector<uint8_t> scene = SampleSceneFile();
    std::vector<uint8_t> damaged = scene;
    damaged.resize(damaged.size() - 4);
    WriteFileBytes(dir.File("level.scene"), scene);
    WriteFileBytes(dir.File("cut.scene"), damaged);
    dir.Write("real.svg", "old picture");
    dir.Write("kept.svg", "kept picture");
    const std::string szProblem = "offset 8, CHNK: length " + std::to_string(damaged.size()) +
                                  " but the file holds only " + std::to_string(damaged.size() - 4) +
                                  " bytes after the magic";

    struct Case
    {
        const char* szShell; // run by bash in the folder (a pipe fails when one side fails); $CD is
                             // chunkdump
        int iStatus;
        std::string szOut, szErr;
        const char* szFile;      // a file to look at afterwards, or null
        std::string szFileBytes; // what it must hold
    };
    const Case aCases[] = {
        {"cat level.scene | \"$CD\" -", 0, Text(scene), "", nullptr, ""},
        {"\"$CD\" --json - < cut.scene", 1, Json(damaged, "-"), "", nullptr, ""},
        // Standard input from a file that was partly read already: the rest is the input.
        {"{ head -c 4 > /dev/null; \"$CD\" -; } < level.scene", 1,
         Text(std::vector<uint8_t>(scene.begin() + 4, scene.end())), "", nullptr, ""},
        {"cat cut.scene | \"$CD\" --verify - level.scene", 1,
         "-: " + szProblem + "\n-: 1 problem\nlevel.scene: sound\n", "", nullptr, ""},
        {"\"$CD\" --svg - level.scene | cat", 0, Svg(scene), "", nullptr, ""},
        {"cat level.scene | \"$CD\" --html - - | cat", 0, HtmlPageOf(scene, "-"), "", nullptr, ""},
        // The problems of a drawn file go to standard error, the picture to the pipe.
        {"cat cut.scene | \"$CD\" --svg - - | cat", 1, Svg(damaged),
         "chunkdump: -: " + szProblem + "\n", nullptr, ""},
        // A link is followed: the file it leads to gets the picture, the link stays.
        {"ln -s real.svg link.svg && \"$CD\" --svg link.svg level.scene && test -L link.svg", 0, "",
         "", "real.svg", Svg(scene)},
        // A FIFO is written, not replaced.
        {"mkfifo fifo.svg && { cat fifo.svg > got.svg & \"$CD\" --svg fifo.svg level.scene; "
         "s=$?; wait; test -p fifo.svg && exit $s; }",
         0, "", "", "got.svg", Svg(scene)},
        // Nothing to draw: the file in place stays as it was, and nothing else is left.
        {"\"$CD\" --svg kept.svg --scene 0 level.scene; s=$?; ls; exit $s", 1,
         "cut.scene\nfifo.svg\ngot.svg\nkept.svg\nlevel.scene\nlink.svg\nreal.svg\n",
         "chunkdump: level.scene: scene chunk 0 (CHNK/SCEN) holds no tree\n", "kept.svg",
         "kept picture"},
        // A device that fails to take the picture: an error and status 1.
        {"\"$CD\" --svg /dev/full level.scene", 1, "",
         "chunkdump: Unable to write to output file /dev/full: No space left on device\n", nullptr,
         ""},
        // No folder to write into: the message of a picture names no reason.
        {"\"$CD\" --svg missing/level.svg level.scene", 1, "",
         "chunkdump: cannot write missing/level.svg\n", nullptr, ""},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szShell);
        ProcessResult run = RunProcess("/bin/bash", {"-o", "pipefail", "-c", c.szShell}, dir.Path(),
                                       {"CD=" CHUNKDUMP_EXE});
        EXPECT_EQ(run.iStatus, c.iStatus);
        EXPECT_EQ(run.szOut, c.szOut);
        EXPECT_EQ(run.szErr, c.szErr);
        if (c.szFile)
        {
            EXPECT_EQ(AsText(ReadFileBytes(dir.File(c.szFile))), c.szFileBytes);
        }
    }
}
