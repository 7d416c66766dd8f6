// Warnings and plain-words errors of the real command line: standard error names the
// input as given on the command line, the exit status and the output are those of a
// conversion without the message.
#include "chunkexpect.h"
#include "testfiles.h"

#include <gtest/gtest.h>

using namespace veltrask;

namespace
{
std::string CameraScene(const char* szCamera, const char* szSettings)
{
    return std::string("<?xml version=\"1.0\"?>\n<SCENE name=\"s\" type=\"background\">\n"
                       "<CAMERASET>\n<CAMERA name=\"cam\"") +
           szCamera + "><SETTINGS " + szSettings +
           "/><TRANSFORMATION><TRANSLATION x=\"0\" y=\"0\" z=\"0\"/><ROTATION x=\"0\" y=\"0\" "
           "z=\"0\"/><SCALING x=\"1\" y=\"1\" z=\"1\"/></TRANSFORMATION></CAMERA>\n"
           "</CAMERASET>\n</SCENE>\n";
}
} // namespace

TEST(WarningProcess, WarnsOnStandardErrorAndWritesTheSameFile)
{
    // Two directories let both documents be called level.xml, so the runs differ in the numbers'
    // text and in nothing else on the command line.
    TempDir dir, twin;
    dir.Write("level.xml", CameraScene("", "fov=\"70,5\" ratio=\"1\" near=\"1\" far=\"1e3x\""));
    // The twin holds the numbers the warnings claim were read, 70 and 1e3, so equal chunks show
    // that the values really used are those the messages name.
    twin.Write("level.xml", CameraScene("", "fov=\"70\" ratio=\"1\" near=\"1\" far=\"1e3\""));
    ProcessResult result = RunVeltraskProcess({"level.xml"}, dir.Path());
    ProcessResult clean = RunVeltraskProcess({"level.xml"}, twin.Path());
    EXPECT_EQ(result.iStatus, 0);
    EXPECT_EQ(result.szOut, "");
    // The whole text is compared, so an extra message, a missing one or another order fails as
    // well.
    EXPECT_EQ(result.szErr,
              "level.xml:4:20: warning: \"fov\" = \"70,5\" is read as 70; the text \",5\" after "
              "the number is ignored [-Wnumber-suffix]\n"
              "level.xml:4:20: warning: \"far\" = \"1e3x\" is read as 1000; the text \"x\" after "
              "the number is ignored [-Wnumber-suffix]\n");
    // Without a successful twin run there is no file to compare with, so the test stops here.
    ASSERT_EQ(clean.iStatus, 0);
    EXPECT_EQ(clean.szErr, "");
    EXPECT_TRUE(SameChunkBytes(ReadFileBytes(twin.File("level.scene")),
                               ReadFileBytes(dir.File("level.scene"))));
}

TEST(WarningProcess, PlainWordsBeforeTheReport)
{
    TempDir dir;
    dir.Write("level.xml", CameraScene(" type=\"perspective\"",
                                       "fov=\"70\" ratio=\"1\" near=\"1\" far=\"100\""));
    ProcessResult result = RunVeltraskProcess({"level.xml"}, dir.Path());
    EXPECT_EQ(result.iStatus, 3);
    EXPECT_EQ(result.szOut, "");
    // The text ends just before the assertion's line number, so moving code within camera.cpp does
    // not break the test.
    const std::string szExpected =
        "level.xml:4:1: error: camera type \"perspective\" is neither \"persp\" nor \"ortho\" "
        "[CAMERA \"cam\"]\n"
        "Assertion failed: stricmp( szType , \"ortho\" ) == 0, file camera.cpp, line ";
    // substr shortens to what is there, so a shorter standard error fails the comparison instead
    // of throwing.
    EXPECT_EQ(result.szErr.substr(0, szExpected.size()), szExpected) << result.szErr;
    // The failed run must leave no level.scene behind, not even a partial one.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"level.xml"});
}

// A large document has its warnings found beside the writers, on a thread of its own; its
// run must read exactly as that of the same document small. The large one is the small one
// with a long comment after its last element, so every line and column stays the same.
TEST(WarningProcess, LargeDocumentReadsAsASmallOne)
{
    struct Case
    {
        const char* szLabel;
        std::string szXml;
        std::vector<std::string> lsOptions;
        // The status expected of the small run; the large run is compared with the small one.
        int iStatus;
    };
    const std::string szWarned =
        CameraScene(" zoom=\"2\"", "fov=\"70,5\" ratio=\"1\" near=\"1\" far=\"1e3x\"");
    const Case cases[] = {
        {"warnings only", szWarned, {}, 0},
        {"warnings, then an invalid value",
         CameraScene(" zoom=\"2\"", "fov=\"70,5\" ratio=\"1\" near=\"1\""),
         {},
         1},
        {"warnings, then a failed requirement check",
         CameraScene(" type=\"perspective\" zoom=\"2\"",
                     "fov=\"70\" ratio=\"1x\" near=\"1\" far=\"9\""),
         {},
         3},
        {"warnings as errors", szWarned, {"--werror", "-q"}, 1},
        {"warnings as JSON", szWarned, {"--diagnostics-format", "json", "-q"}, 0},
    };
    // 3 << 20 is 3,145,728 characters, which puts every padded document above 3 MiB.
    const std::string szPadding = "<!--" + std::string(3 << 20, 'x') + "-->\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        TempDir small, large;
        small.Write("level.xml", c.szXml);
        large.Write("level.xml", c.szXml + szPadding);
        std::vector<std::string> lsArgs = c.lsOptions;
        // The options come first and the file name last, the same for both runs.
        lsArgs.push_back("level.xml");
        ProcessResult smallRun = RunVeltraskProcess(lsArgs, small.Path());
        ProcessResult largeRun = RunVeltraskProcess(lsArgs, large.Path());
        EXPECT_EQ(smallRun.iStatus, c.iStatus) << smallRun.szOut << smallRun.szErr;
        // Every case carries a zoom attribute, so this shows that the warning came out even where
        // the run then fails; otherwise two silent runs would compare as equal.
        EXPECT_NE(smallRun.szErr.find("zoom"), std::string::npos) << smallRun.szErr;
        EXPECT_EQ(largeRun.iStatus, smallRun.iStatus);
        EXPECT_EQ(largeRun.szOut, smallRun.szOut);
        EXPECT_EQ(largeRun.szErr, smallRun.szErr);
        EXPECT_EQ(large.Entries(), small.Entries());
        // With another status there is no scene to read; the comparison of the directory entries
        // covers those cases.
        if (c.iStatus == 0)
        {
            EXPECT_TRUE(SameChunkBytes(ReadFileBytes(large.File("level.scene")),
                                       ReadFileBytes(small.File("level.scene"))));
        }
    }
}
