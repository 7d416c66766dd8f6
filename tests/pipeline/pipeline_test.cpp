// The conventions a build pipeline relies on, run as real processes in temporary folders:
// warning flags spelled as gcc spells them, -q, response files, -d keeping the folders of
// a directory input, --keep-unchanged, and no output ever replacing an input.
#include "testfiles.h"
#include "veltrask/system.h"
#include "veltrask/warningcodes.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace veltrask;

namespace
{
// An object document; with bWarning it holds an element the converter does not read.
std::string ObjectDocument(const std::string& szName, bool bWarning = false)
{
    // The name ends up in the converted bytes, so two documents with different names give
    // different outputs. Several tests use this to tell one output from another.
    ObjectDocumentXml doc;
    doc.szName = szName;
    // CUSTOM_NOTE is the single difference between the two variants, so a warning about it can be
    // traced to this flag.
    doc.szChildren = bWarning ? "  <CUSTOM_NOTE/>\n" : "";
    return doc.Text();
}

// Plain, case-sensitive substring search. An empty szPart is found in every text, so a caller that
// uses "" for "nothing to check" has to test for it first.
bool Contains(const std::string& szText, const std::string& szPart)
{
    return szText.find(szPart) != std::string::npos;
}

// The error code is dropped. On failure last_write_time returns file_time_type::min() instead of
// throwing, so a missing file shows as a time that differs from the expected one.
std::filesystem::file_time_type ModificationTime(const std::string& szPath)
{
    std::error_code ec;
    return std::filesystem::last_write_time(sys::PathFromUtf8(szPath), ec);
}
} // namespace

// Each row converts the same document, which has one unknown element, with its own flags placed
// before the -o option. The exit status, the text of standard error and the presence of the output
// are then checked together.
TEST(Pipeline, WarningFlagsAsGccSpellsThem)
{
    struct Case
    {
        std::vector<std::string> lsFlags;
        int iStatus;
        const char* szErrHas;    // in standard error ("" for nothing to look for)
        const char* szErrHasNot; // never in standard error
        bool bOutput;
    };
    // The "warning: " prefix is part of the text. In the -Werror rows its absence shows that the
    // message became an error and was not also printed as a warning.
    const char* szWarning = "warning: unknown element \"CUSTOM_NOTE\"";
    // Order counts: of -Wno-unknown-element and -Wunknown-element the later one wins, and
    // -Werror=unknown-element turns a code silenced before it back on as an error. Making
    // number-suffix an error leaves unknown-element a warning. A code that does not exist draws a
    // warning of its own and the conversion still succeeds.
    const Case lsCases[] = {
        {{}, 0, szWarning, "error:", true},
        {{"-Werror"}, 1, "[-Werror=unknown-element]", szWarning, false},
        {{"--werror"}, 1, "[-Werror=unknown-element]", szWarning, false},
        {{"-Werror=unknown-element"}, 1, "[-Werror=unknown-element]", szWarning, false},
        {{"-Werror=number-suffix"}, 0, szWarning, "error:", true},
        {{"-Wno-unknown-element"}, 0, "", "unknown element", true},
        {{"-Wno-unknown-element", "-Wunknown-element"}, 0, szWarning, "error:", true},
        {{"-Wunknown-element", "-Wno-unknown-element"}, 0, "", "unknown element", true},
        {{"-Wno-unknown-element", "-Werror=unknown-element"},
         1,
         "[-Werror=unknown-element]",
         "",
         false},
        {{"-Wno-no-such-code"},
         0,
         "veltrask: warning: -Wno-no-such-code: no warning has this code",
         "error:",
         true},
        {{"-Wno-such"}, 0, "veltrask: warning: -Wno-such: no warning has this code", "", true},
    };
    for (const Case& c : lsCases)
    {
        std::string szTrace;
        for (const std::string& szFlag : c.lsFlags)
            szTrace += szFlag + " ";
        SCOPED_TRACE(szTrace);
        // A new folder for each row, so a crate.object from an earlier row cannot decide the check
        // for the output.
        TempDir dir;
        dir.Write("crate.xml", ObjectDocument("crate", true));
        std::vector<std::string> lsArgs = c.lsFlags;
        lsArgs.insert(lsArgs.end(), {"-o", "crate.object", "crate.xml"});
        ProcessResult run = RunVeltraskProcess(lsArgs, dir.Path());
        EXPECT_EQ(run.iStatus, c.iStatus) << run.szErr;
        if (*c.szErrHas)
        {
            EXPECT_TRUE(Contains(run.szErr, c.szErrHas)) << run.szErr;
        }
        if (*c.szErrHasNot)
        {
            EXPECT_FALSE(Contains(run.szErr, c.szErrHasNot)) << run.szErr;
        }
        // A warning raised to an error must also leave no output behind, so a build cannot pick up
        // a file from a failed step.
        EXPECT_EQ(FileExists(dir.File("crate.object")), c.bOutput);
    }
}

TEST(Pipeline, HelpBeginsWithUsageAndListsEveryWarningCode)
{
    TempDir dir;
    ProcessResult run = RunVeltraskProcess({"--help"}, dir.Path());
    EXPECT_EQ(run.iStatus, 0);
    // rfind with position 0 can match at the very start only, which makes this a prefix test.
    EXPECT_EQ(run.szOut.rfind("Usage: veltrask", 0), 0u) << run.szOut.substr(0, 200);
    // The two spaces before the code and the one after it tie the match to a whole word in the
    // list. A code that is merely part of a longer one, or follows a single space in a sentence,
    // does not count.
    for (const WarningCode& code : lsWarningCodes)
        EXPECT_TRUE(Contains(run.szOut, std::string("  ") + code.szCode + " ")) << code.szCode;
}

TEST(Pipeline, QuietPrintsNothingOnSuccessOnly)
{
    TempDir dir;
    dir.Write("a.xml", ObjectDocument("a"));
    dir.Write("b.xml", ObjectDocument("b"));
    ProcessResult quiet = RunVeltraskProcess({"-q", "-d", "out", "a.xml", "b.xml"}, dir.Path());
    EXPECT_EQ(quiet.iStatus, 0);
    EXPECT_EQ(quiet.szOut, "");
    EXPECT_EQ(quiet.szErr, "");

    // The text ends inside its first tag, so it cannot be parsed as a document.
    dir.Write("c.xml", "<SCENE");
    // With one good and one broken input the run fails as a whole, and the count of both goes to
    // standard error in spite of -q. Standard output stays empty even though a.xml was converted.
    ProcessResult failed =
        RunVeltraskProcess({"-q", "-k", "-d", "out", "a.xml", "c.xml"}, dir.Path());
    EXPECT_EQ(failed.iStatus, 1);
    EXPECT_EQ(failed.szOut, "");
    EXPECT_TRUE(Contains(failed.szErr, "1 converted, 1 failed\n")) << failed.szErr;
}

TEST(Pipeline, ResponseFilesListTheInputs)
{
    TempDir dir;
    dir.Write("a.xml", ObjectDocument("a"));
    dir.Write("b b.xml", ObjectDocument("b"));
    // One name per line: the first line ends in CR LF, the second is empty and the third has a
    // space in its name. The two conversions expected below show that the CR is removed, the empty
    // line skipped and the space kept without quotes.
    dir.Write("list.txt", "a.xml\r\n\nb b.xml\n");
    ProcessResult run = RunVeltraskProcess({"-d", "out", "@list.txt"}, dir.Path());
    EXPECT_EQ(run.iStatus, 0) << run.szErr;
    // The folder out is not made by the test, so this also relies on -d creating it.
    EXPECT_EQ(run.szOut,
              "Converted: a.xml -> out/a.object\nConverted: b b.xml -> out/b b.object\n");

    ProcessResult missing = RunVeltraskProcess({"-d", "out", "@none.txt"}, dir.Path());
    EXPECT_EQ(missing.iStatus, 1);
    EXPECT_EQ(missing.szErr,
              "veltrask: error: cannot read response file none.txt: No such file or directory\n");
}

// Both folders hold a crate.xml, which would collide if -d put all outputs side by side. The part
// of the path below tree is kept and tree itself is dropped, while a file named directly lands at
// the top of out.
TEST(Pipeline, OutputDirectoryKeepsTheFoldersBelowADirectoryInput)
{
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir.File("tree")));
    ASSERT_TRUE(MakeFolder(dir.File("tree/a")));
    ASSERT_TRUE(MakeFolder(dir.File("tree/b")));
    dir.Write("tree/a/crate.xml", ObjectDocument("a"));
    dir.Write("tree/b/crate.xml", ObjectDocument("b"));
    dir.Write("tree/top.xml", ObjectDocument("top"));
    dir.Write("single.xml", ObjectDocument("single"));
    ProcessResult run = RunVeltraskProcess({"-d", "out", "tree", "single.xml"}, dir.Path());
    EXPECT_EQ(run.iStatus, 0) << run.szErr;
    // Compared as a whole, so the order matters too: the files of tree sorted by path, then
    // single.xml as the next argument.
    EXPECT_EQ(run.szOut, "Converted: tree/a/crate.xml -> out/a/crate.object\n"
                         "Converted: tree/b/crate.xml -> out/b/crate.object\n"
                         "Converted: tree/top.xml -> out/top.object\n"
                         "Converted: single.xml -> out/single.object\n");
    // The two documents differ in name, so equal bytes would mean that one source was converted
    // into both places.
    EXPECT_NE(ReadFileBytes(dir.File("out/a/crate.object")),
              ReadFileBytes(dir.File("out/b/crate.object")));
}

TEST(Pipeline, KeepUnchangedLeavesIdenticalOutputsAlone)
{
    TempDir dir;
    dir.Write("a.xml", ObjectDocument("a"));
    ASSERT_EQ(RunVeltraskProcess({"-q", "-o", "a.object", "a.xml"}, dir.Path()).iStatus, 0);
    const std::vector<uint8_t> first = ReadFileBytes(dir.File("a.object"));
    // A year back, so that a rewrite is visible even where file times are coarse. It is derived
    // from the file's own time stamp, which keeps a fraction of a second the file system can store
    // exactly for the comparisons below.
    const std::filesystem::file_time_type past =
        ModificationTime(dir.File("a.object")) - std::chrono::hours(24 * 365);
    std::error_code ec;
    std::filesystem::last_write_time(sys::PathFromUtf8(dir.File("a.object")), past, ec);
    // Fatal, because both time checks below compare with this stamp and would mean nothing if it
    // had not been set.
    ASSERT_FALSE(ec) << ec.message();

    // The same bytes: the file stays as it was, time stamp included.
    ProcessResult same =
        RunVeltraskProcess({"--keep-unchanged", "-o", "a.object", "a.xml"}, dir.Path());
    EXPECT_EQ(same.iStatus, 0) << same.szErr;
    // The line is printed even though the file was left alone, so a log reads the same either way.
    EXPECT_EQ(same.szOut, "Converted: a.xml -> a.object\n");
    EXPECT_EQ(ModificationTime(dir.File("a.object")), past);

    // Other bytes: replaced as always.
    dir.Write("a.xml", ObjectDocument("renamed"));
    ProcessResult changed =
        RunVeltraskProcess({"--keep-unchanged", "-q", "-o", "a.object", "a.xml"}, dir.Path());
    EXPECT_EQ(changed.iStatus, 0) << changed.szErr;
    EXPECT_NE(ModificationTime(dir.File("a.object")), past);
    EXPECT_NE(ReadFileBytes(dir.File("a.object")), first);
    // The exact listing also shows that no temporary file remains after either run.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.object", "a.xml"}));
}

// Every row must fail with the same message and leave both files byte for byte as they were.
TEST(Pipeline, NoOutputReplacesAnInput)
{
    struct Case
    {
        const char* szName;
        std::vector<std::string> lsArgs;
        const char* szLink; // made as link.object -> a.xml first when set
    };
    // The first three rows reach a.xml by its own name, through a symbolic link and by a detour,
    // so comparing the spelling of paths would not be enough. In the last row a.xml would be
    // converted to a.object, which is itself an input of the same run.
    const Case lsCases[] = {
        {"-o naming the input", {"-o", "a.xml", "a.xml"}, nullptr},
        {"-o through a link to the input", {"-o", "link.object", "a.xml"}, "a.xml"},
        {"-o by another path", {"-o", "./sub/../a.xml", "a.xml"}, nullptr},
        {"-d onto an input named like an output", {"-d", ".", "a.object", "a.xml"}, nullptr},
    };
    for (const Case& c : lsCases)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        // POSIX resolves ./sub/../a.xml through the folder sub, so it has to exist for that row.
        ASSERT_TRUE(MakeFolder(dir.File("sub")));
        const std::string szDocument = ObjectDocument("a");
        dir.Write("a.xml", szDocument);
        // Holds XML in spite of its name, so that it can serve as an input in the last row and be
        // compared with the same text as a.xml.
        dir.Write("a.object", szDocument);
        if (c.szLink)
        {
            std::error_code ec;
            // The target is relative and is resolved from the folder of the link, not from the
            // folder this test runs in.
            std::filesystem::create_symlink(c.szLink, sys::PathFromUtf8(dir.File("link.object")),
                                            ec);
            if (ec) // Windows without the privilege to make links
                continue;
        }
        ProcessResult run = RunVeltraskProcess(c.lsArgs, dir.Path());
        EXPECT_EQ(run.iStatus, 1) << run.szErr;
        EXPECT_TRUE(Contains(run.szErr, "; it is not replaced")) << run.szErr;
        EXPECT_EQ(ReadFileText(dir.File("a.xml")), szDocument);
        EXPECT_EQ(ReadFileText(dir.File("a.object")), szDocument);
    }
}

// A fault of the document or of a file is status 1 with an error line that says what is
// wrong (where the document is wrong, at its element), never the report of a check; in
// JSON mode every line of standard error is a JSON object, the last one the run's summary.
TEST(Pipeline, DocumentFaultsAreStatusOneWithAPlainError)
{
    const std::string szHarbour = ReadFileText(ExamplePath("harbour.xml"));
    // Returns a copy of the example with the first match of szOld changed. szOld has to occur in
    // it: if not, the expectation reports it and replace then throws std::out_of_range. The
    // positions expected below are those of the start of the element, so a new value of another
    // length does not move them.
    auto Replaced = [&szHarbour](const std::string& szOld, const std::string& szNew)
    {
        std::string szText = szHarbour;
        size_t uiAt = szText.find(szOld);
        EXPECT_NE(uiAt, std::string::npos) << szOld;
        return szText.replace(uiAt, szOld.size(), szNew);
    };
    struct Case
    {
        const char* szName;
        std::string szDocument;
        const char* szOutput;
        const char* szError; // in the text line
    };
    // An empty szError marks the row whose document is cut further down and whose message is not
    // pinned. In the last row the document is valid and the output path is at fault: -o does not
    // create missing folders, unlike -d.
    const Case lsCases[] = {
        {"an unknown word", Replaced("static=\"false\"", "static=\"maybe\""), "out.scene",
         ":15:9: error: Unknown static type should be true or false. [ENTITY \"skydome\"]"},
        {"an unknown camera type", Replaced("type=\"persp\"", "type=\"fisheye\""), "out.scene",
         ":5:9: error: camera type \"fisheye\" is neither \"persp\" nor \"ortho\" [CAMERA "
         "\"skycam\"]"},
        {"a missing required element", ObjectDocument("a"), "out.object", ""},
        {"an output folder that does not exist", szHarbour, "missing/out.scene",
         "doc.xml: error: Unable to create output file missing/out.scene: No such file or "
         "directory"},
    };
    for (const Case& c : lsCases)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        std::string szDocument = c.szDocument;
        if (*c.szError == '\0') // the object without its TRANSFORMATION
        {
            // Cuts from the start of TRANSFORMATION up to the start of MODEL, which leaves
            // well-formed XML. This relies on ObjectDocumentXml writing the two in that order,
            // each indented by two spaces.
            size_t uiStart = szDocument.find("  <TRANSFORMATION>");
            size_t uiEnd = szDocument.find("  <MODEL");
            szDocument.erase(uiStart, uiEnd - uiStart);
        }
        dir.Write("doc.xml", szDocument);
        // Both formats run in one folder. The listing checked after each run makes sure that the
        // first leaves nothing the second could find.
        for (const char* szFormat : {"text", "json"})
        {
            ProcessResult run = RunVeltraskProcess(
                {"--diagnostics-format", szFormat, "-o", c.szOutput, "doc.xml"}, dir.Path());
            EXPECT_EQ(run.iStatus, 1) << run.szErr;
            EXPECT_FALSE(Contains(run.szErr, "Assertion failed")) << run.szErr;
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.xml"});
            if (std::string(szFormat) == "text")
            {
                EXPECT_TRUE(Contains(run.szErr, "error: ")) << run.szErr;
                if (*c.szError)
                {
                    EXPECT_TRUE(Contains(run.szErr, c.szError)) << run.szErr;
                }
                continue;
            }
            std::vector<nlohmann::json> lsLines;
            size_t uiStart = 0;
            // Takes the text before each line break. For "{}\n{}\n", 6 characters long, uiStart
            // goes from 0 to 3 to 6 and so ends at the size. Text after the last break would not
            // be parsed, but it leaves uiStart short of the size and fails the check after the
            // loop.
            for (size_t uiEnd; (uiEnd = run.szErr.find('\n', uiStart)) != std::string::npos;
                 uiStart = uiEnd + 1)
            {
                // With exceptions turned off, a malformed line gives a discarded value, which is
                // not an object. It is then reported as a failed expectation together with its
                // text, and the remaining lines are still read.
                lsLines.push_back(nlohmann::json::parse(run.szErr.substr(uiStart, uiEnd - uiStart),
                                                        nullptr, false));
                EXPECT_TRUE(lsLines.back().is_object())
                    << run.szErr.substr(uiStart, uiEnd - uiStart);
            }
            EXPECT_EQ(uiStart, run.szErr.size()) << "standard error ends with a line break";
            // Fatal, because front and back need a line to refer to. Two lines are the least that
            // hold both an error and the summary.
            ASSERT_GE(lsLines.size(), 2u) << run.szErr;
            EXPECT_EQ(lsLines.front()["severity"], "error");
            EXPECT_EQ(lsLines.back()["summary"]["failed"], 1);
            EXPECT_EQ(lsLines.back()["summary"]["documents"][0]["status"], "failed");
        }
    }
}

#ifndef _WIN32 // POSIX only: see the Windows tests beside them
// Runs each command through the shell, since the result depends on where standard error goes: a
// pipe or a terminal. The exit status is not checked, as in the row ending in cat it would be that
// of cat.
TEST(Pipeline, ColourAsGccShowsIt)
{
    struct Case
    {
        const char* szName;
        std::string szCommand; // run by the shell in the test folder
        bool bColoured;
    };
    const std::string szRun = std::string(VELTRASK_EXE) + " -o a.object a.xml";
    // script(1) gives the converter a terminal as its standard error.
    auto OnTerminal = [](const std::string& szCommand)
    { return "script -qec '" + szCommand + "' /dev/null"; };
    const Case lsCases[] = {
        {"always", std::string(VELTRASK_EXE) + " --color=always -o a.object a.xml 2>&1", true},
        {"never on a terminal",
         OnTerminal(std::string(VELTRASK_EXE) + " --color=never -o a.object a.xml"), false},
        {"auto into a pipe", szRun + " 2>&1 | cat", false},
        {"auto on a terminal", OnTerminal(szRun), true},
        {"auto on a terminal with NO_COLOR", "NO_COLOR=1 " + OnTerminal(szRun), false},
    };
    for (const Case& c : lsCases)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        dir.Write("a.xml", ObjectDocument("a", true));
        ProcessResult run = RunProcess("/bin/sh", {"-c", c.szCommand}, dir.Path());
        // Shows that the warning was captured at all. Without this the rows that expect no colour
        // would pass on empty output.
        EXPECT_TRUE(Contains(run.szOut, "unknown element")) << run.szOut << run.szErr;
        // Compares in both directions: the sequence must be there in coloured rows and absent in
        // the others. It is bold magenta around "warning:", then a reset.
        EXPECT_EQ(Contains(run.szOut, "\x1b[01;35mwarning:\x1b[m"), c.bColoured) << run.szOut;
    }
}
#endif
