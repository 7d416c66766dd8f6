// The command line and document conversion: modes, messages, exit statuses, the object
// file frame, and that no failure ever damages or leaves behind an output file.
#include "chunkexpect.h"
#include "testfiles.h"
#include "veltrask/veltrask.h"

#include <algorithm>
#include <clocale>
#include <csignal>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#include <tinyxml.h>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace veltrask;

namespace
{
// The literal opens with a line break, so the start tag put before it stands alone on its line. It
// ends without one, which is why ObjectDocument adds its own before the end tag.
const char* const szTransformation = R"(
    <TRANSFORMATION>
        <TRANSLATION x="1.5" y="0.25" z="-3.75"/>
        <ROTATION x="0" y="30" z="0"/>
        <SCALING x="1" y="1" z="1"/>
    </TRANSFORMATION>)";

// Puts szAttributes into the start tag as given, so a case can leave out type or static or give
// either a wrong value while the rest of the document stays the same. A difference in the result
// then comes from the attributes alone.
std::string ObjectDocument(const std::string& szAttributes)
{
    return "<ENTITY name=\"crate\" " + szAttributes + ">" + szTransformation + "\n</ENTITY>\n";
}

const std::string szValidObject = ObjectDocument("type=\"model\" static=\"false\"");

// The 'Assertion failed' line of a requirement check, without file and line.
std::string AssertionCondition(const std::string& szErr)
{
    const std::string szPrefix = "Assertion failed: ";
    // Searches the whole text, because diagnostic lines may come before the line of the failed
    // check, as MessagesPointAtTheElement shows.
    size_t uiStart = szErr.find(szPrefix);
    if (uiStart == std::string::npos)
        return "(none)";
    uiStart += szPrefix.size();
    return szErr.substr(uiStart, szErr.find(", file ", uiStart) - uiStart);
}
} // namespace

// --- the object file frame ---

TEST(ObjectFile, FrameAroundTheEntityBlock)
{
    struct Case
    {
        const char* szAttributes;
        uint32_t uiEntityType;
    };
    // The rows with FALSE, Effect and EFFECT hold the rule that the case of these attribute values
    // does not matter. The first row holds the default for a missing type.
    const Case cases[] = {
        {"static=\"false\"", entityTypeModel}, // no type: a model
        {"type=\"model\" static=\"FALSE\"", entityTypeModel},
        {"type=\"Effect\" static=\"false\"", entityTypeEffect},
        {"type=\"EFFECT\" static=\"false\"", entityTypeEffect},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szAttributes);
        Conversion result = ConvertXml(ObjectDocument(c.szAttributes));
        ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
        const std::vector<uint8_t>& bytes = result.bytes;
        // Has to end the test on a short file: the subtraction below would wrap around, and the
        // iterators for head and tail would leave the vector.
        ASSERT_GE(bytes.size(), 48u);
        // 48 is the size of the frame: ten 4-byte words before the block (40) and two after it
        // (8).
        uint32_t uiBlock = uint32_t(bytes.size() - 48); // B, the entity block
        std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 40);
        // Both lengths count from an opening tag to the end of the matching closing tag. The file
        // has 48 + B bytes, and the outer length leaves out only the first word: 44 + B. The inner
        // tag starts at byte 20 and its closing tag ends at byte 44 + B, which makes 24 + B.
        EXPECT_EQ(head, BigEndian({0x43484E4B, 0x43484E4B, 44 + uiBlock, 0, 0x3FA66666, 0x454E5459,
                                   24 + uiBlock, 1, c.uiEntityType, 1}));
        // The closing tags come in reverse order of the opening ones, inner before outer, without
        // a length of their own.
        std::vector<uint8_t> tail(bytes.end() - 8, bytes.end());
        EXPECT_EQ(tail, BigEndian({0x454E5459, 0x43484E4B}));
    }
}

TEST(ObjectFile, InvalidDocuments)
{
    struct Case
    {
        const char* szName;
        std::string szXml;
        int iStatus;
        std::string szOut; // "%s" stands for the input path
        const char* szCondition;
    };
    // Two kinds of failure. A failed requirement check ends with status 3 and leaves its condition
    // on standard error. A document that does not load, or has no usable root, ends with status 1,
    // a message on standard output and no check, hence "(none)". The first two rows expect an
    // empty standard output.
    const Case cases[] = {
        {"unknown type", ObjectDocument("type=\"light\" static=\"false\""), 3, "", "false"},
        {"static missing", ObjectDocument("type=\"model\""), 3, "", "szEntityStatic"},
        {"static true", ObjectDocument("type=\"model\" static=\"true\""), 3,
         "Single Objects are only allowed to be dynamic! error in : %s \n", "false"},
        {"static neither", ObjectDocument("static=\"maybe\""), 3,
         "Single Objects are only allowed to be dynamic! error in : %s \n", "false"},
        {"root of another case", "<Scene name=\"a\" type=\"main\"/>", 1,
         "Could not find the scene node or entity node.", "(none)"},
        {"SCENE nested in another element", "<LEVEL><SCENE name=\"a\" type=\"main\"/></LEVEL>", 1,
         "Could not find the scene node or entity node.", "(none)"},
        {"not well-formed", "<ENTITY name=\"a\" static=\"false\">", 1,
         "Could not load scene or object file. Error='Error reading Element value.'. Exiting.\n",
         "(none)"},
        {"empty file", "", 1,
         "Could not load scene or object file. Error='Error document empty.'. Exiting.\n",
         "(none)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        std::string szInput = dir.Write("doc.xml", c.szXml);
        ProcessResult result = RunVeltraskProcess({szInput}, dir.Path());
        EXPECT_EQ(result.iStatus, c.iStatus);
        std::string szOut = c.szOut;
        // Rows without "%s" must skip the replacement, as replace throws when its position is
        // npos.
        if (szOut.find("%s") != std::string::npos)
            szOut.replace(szOut.find("%s"), 2, szInput);
        EXPECT_EQ(result.szOut, szOut);
        // Compares only the text of the condition, so the test does not depend on the source line
        // of the check.
        EXPECT_EQ(AssertionCondition(result.szErr), c.szCondition) << result.szErr;
        // Nothing but the input is left in the directory.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.xml"});
    }
}

TEST(Diagnostics, MessagesPointAtTheElement)
{
    Conversion result = ConvertXml("<?xml version=\"1.0\"?>\n\n" +
                                   ObjectDocument("type=\"model\" static=\"true\""));
    EXPECT_EQ(result.iStatus, 3);
    EXPECT_EQ(result.szOut, "Single Objects are only allowed to be dynamic! error in : " +
                                result.szInputPath + " \n");
    // Then, on standard error, the fault in plain words and the message, each as one line
    // where the fault lies, and the failed check.
    std::string szLocation = result.szInputPath +
                             ":3:1: error: static flag of an object \"true\" is not \"false\" "
                             "[ENTITY \"crate\"]\n" +
                             result.szInputPath +
                             ":3:1: error: Single Objects are only allowed to be dynamic! error "
                             "in : " +
                             result.szInputPath + " [ENTITY \"crate\"]\n";
    // Stops the test on a mismatch, because substr below throws if standard error is shorter than
    // the expected text.
    ASSERT_EQ(result.szErr.substr(0, szLocation.size()), szLocation) << result.szErr;
    std::string szReport = result.szErr.substr(szLocation.size());
    // rfind with position 0 can match only at the very start, so this tests a prefix. The line
    // number after it is left open.
    EXPECT_EQ(szReport.rfind("Assertion failed: false, file convertfile.cpp, line ", 0), 0u)
        << szReport;
    // A single line break means that the check's line is all that follows the two diagnostics.
    EXPECT_EQ(std::count(szReport.begin(), szReport.end(), '\n'), 1);
}

// --- loading ---

TEST(Loading, RefusesWhatWouldCrashOrStallTheParser)
{
    TempDir dir;
    std::string szDeep;
    // None of these elements is closed, so the document is not well-formed either. The expected
    // message is still the one about depth, so the nesting limit has to be noticed before the
    // missing end tags.
    for (int i = 0; i < 40000; ++i)
        szDeep += "<A>";
    dir.Write("deep.xml", "<ENTITY name=\"a\" static=\"false\">" + szDeep);
    ASSERT_TRUE(MakeFolder(dir.File("folder.xml")));

    struct Case
    {
        const char* szInput;
        const char* szOut;
    };
    // missing.xml is never written, and folder.xml is a directory. Each must fail with its own
    // description, not as an empty or malformed document.
    const Case cases[] = {
        {"deep.xml", "Could not load scene or object file. Error='Elements nested deeper than "
                     "1000 levels'. Exiting.\n"},
        {"folder.xml", "Could not load scene or object file. Error='Not a regular file'. "
                       "Exiting.\n"},
        {"missing.xml", "Could not load scene or object file. Error='Failed to open file'. "
                        "Exiting.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szInput);
        ProcessResult result = RunVeltraskProcess({c.szInput}, dir.Path());
        EXPECT_EQ(result.iStatus, 1);
        EXPECT_EQ(result.szOut, c.szOut);
    }
}

TEST(Loading, AcceptsTheDeepestAllowedNesting)
{
    // ENTITY, 998 nested unknown elements and an empty one innermost: 1000 levels, which
    // the writers ignore (an empty element counts as a level as an opened one does).
    std::string szOpen, szClose;
    // 1 for ENTITY, 998 here and 1 for the empty Y make exactly 1000. One more pass would reach
    // 1001 and be refused.
    for (int i = 0; i < 998; ++i)
    {
        szOpen += "<X a=\"&gt;\">";
        szClose += "</X>";
    }
    // The tags inside the leading comment must not count. If they did, the three unclosed A
    // elements would lift the depth to 1003, over the limit.
    std::string szXml = "<!-- <A><A><A> -->\n<ENTITY name=\"crate\" static=\"false\">" +
                        std::string(szTransformation) + szOpen + "<Y/>" + szClose + "</ENTITY>";
    Conversion result = ConvertXml(szXml);
    EXPECT_EQ(result.iStatus, 0) << result.szOut;
    EXPECT_TRUE(result.bOutputExists);
}

TEST(Loading, SameBytesUnderACommaDecimalLocale)
{
#ifdef _WIN32
    const char* szLocale = "German_Germany.1252";
#else
    const char* szLocale = "de_DE.UTF-8";
#endif
    const char* szPrevious = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied before the probe below changes the locale.
    std::string szSaved = szPrevious ? szPrevious : "C";
    // The probe asks for the decimal point as well as the name: a locale that is installed but
    // uses '.' would let the test pass without showing anything.
    if (!std::setlocale(LC_NUMERIC, szLocale) || std::localeconv()->decimal_point[0] != ',')
    {
        std::setlocale(LC_NUMERIC, szSaved.c_str());
        GTEST_SKIP() << szLocale << " is not installed (scripts/setup.sh generates it)";
    }
    // The probe must not leak into this process, where other tests run. The conversions get their
    // locale through LC_ALL instead.
    std::setlocale(LC_NUMERIC, szSaved.c_str());

    TempDir plain, comma;
    for (const TempDir* pDir : {&plain, &comma})
        for (const char* szName : {"harbour.xml", "crate.xml", "sparks.xml"})
            pDir->Write(szName, ReadFileText(ExamplePath(szName)));
    // With no arguments each run converts its whole directory. Numbers are the risk here: a reader
    // that follows the locale would stop at the '.' of "0.25" under a decimal comma and yield 0.
    ProcessResult resultC = RunVeltraskProcess({}, plain.Path(), {"LC_ALL=C"});
    ProcessResult resultDe =
        RunVeltraskProcess({}, comma.Path(), {std::string("LC_ALL=") + szLocale});
    ASSERT_EQ(resultC.iStatus, 0) << resultC.szOut;
    ASSERT_EQ(resultDe.iStatus, 0) << resultDe.szOut;
    EXPECT_EQ(resultC.szOut, resultDe.szOut);
    // harbour.xml becomes a .scene file, the other two .object files, so both output formats are
    // compared.
    for (const char* szName : {"harbour.scene", "crate.object", "sparks.object"})
    {
        SCOPED_TRACE(szName);
        EXPECT_TRUE(
            SameChunkBytes(ReadFileBytes(plain.File(szName)), ReadFileBytes(comma.File(szName))));
    }
}

// --- output names ---

TEST(OutputBaseName, StripsTheEndingOfTheFileNameOnly)
{
    struct Case
    {
        const char* szInput;
        const char* szBase;
    };
    // Only the last '.' after the last '/' starts an ending. "level.final.xml" loses just ".xml",
    // while "v1.2/level" keeps everything because its '.' belongs to the directory.
    const Case cases[] = {
        {"level.xml", "level"},
        {"level.final.xml", "level.final"},
        {"three.xml.bak", "three.xml"},
        {"maps/harbour.xml", "maps/harbour"},
        {"../dir/file", "../dir/file"}, // the only '.' lies in a directory name
        {"v1.2/level", "v1.2/level"},
        {"noending", "noending"},
        {"./a.xml", "./a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputBaseName(c.szInput), c.szBase) << c.szInput;
}

TEST(OutputBaseName, LongNamesAreNotCut)
{
    TempDir dir;
    // With ".object" the output name has 207 characters, still within the 255 that common file
    // systems allow for one name, so a failure would come from the program and not from the
    // system.
    std::string szName(200, 'n');
    dir.Write(szName + ".xml", szValidObject);
    ProcessResult result = RunVeltraskProcess({szName + ".xml"}, dir.Path());
    EXPECT_EQ(result.iStatus, 0) << result.szOut;
    EXPECT_TRUE(FileExists(dir.File(szName + ".object")));
}

// --- command-line modes ---

TEST(CommandLine, TwoOrMoreArgumentsPrintTheUsageTextAndFail)
{
    TempDir dir;
    dir.Write("a.xml", szValidObject);
    // a.xml exists and is valid, yet must stay unconverted: the number of arguments is judged
    // before any of them is used.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"a.xml", "b.xml"}, std::vector<std::string>{"x", "y", "z"}})
    {
        ProcessResult result = RunVeltraskProcess(args, dir.Path());
        EXPECT_EQ(result.iStatus, 2); // nothing converted is no success
        EXPECT_EQ(result.szOut,
                  "You have to specify a file to convert like: \n"
                  "Veltrask c:\\SampleDir\\SampleScene.xml \n"
                  "Or without parameter to convert all files in current directory : \n"
                  "Veltrask \n");
        EXPECT_EQ(result.szErr, "");
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.xml"});
    }
}

TEST(CommandLine, OneArgumentConvertsSilently)
{
    TempDir dir;
    dir.Write("crate.xml", szValidObject);
    ProcessResult result = RunVeltraskProcess({"crate.xml"}, dir.Path());
    EXPECT_EQ(result.iStatus, 0);
    // The "Try to convert" and "Converted" lines belong to batch mode alone.
    EXPECT_EQ(result.szOut, "");
    EXPECT_EQ(result.szErr, "");
    // The parentheses around the vector are needed: the preprocessor does not group by braces and
    // would split the macro's arguments at the comma.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"crate.object", "crate.xml"}));
}

TEST(CommandLine, BatchConvertsEveryXmlEntryOnceInNameOrder)
{
    TempDir dir;
    dir.Write("one.xml", szValidObject);
    dir.Write("three.xml.bak", szValidObject);
    dir.Write("level.final.xml", szValidObject);
    dir.Write("two.txt", "not xml");
    // Neither this text nor that of two.txt and old.xml.object is a document. An attempt to
    // convert one of them would end the run with an error, so status 0 also shows that they were
    // passed over.
    dir.Write("LEVEL.XML", "upper case ending: not converted");
    dir.Write("old.xml.object", "an output of an earlier run");

    // Every entry is announced, but only names that contain ".xml" in lower case and are not
    // outputs are converted. Upper case sorts first, by byte value. Outputs made during the run do
    // not appear, though three.xml.object would sort after three.xml.bak, so the list of entries
    // must be fixed before converting starts.
    const std::string szExpected = "Try to convert: LEVEL.XML\n"
                                   "Try to convert: level.final.xml\n"
                                   "Converted: level.final.xml\n"
                                   "Try to convert: old.xml.object\n"
                                   "Try to convert: one.xml\n"
                                   "Converted: one.xml\n"
                                   "Try to convert: three.xml.bak\n"
                                   "Converted: three.xml.bak\n"
                                   "Try to convert: two.txt\n";
    ProcessResult first = RunVeltraskProcess({}, dir.Path());
    EXPECT_EQ(first.iStatus, 0) << first.szErr;
    EXPECT_EQ(first.szOut, szExpected);
    const std::vector<std::string> lsAfter = {
        "LEVEL.XML", "level.final.object", "level.final.xml",  "old.xml.object", "one.object",
        "one.xml",   "three.xml.bak",      "three.xml.object", "two.txt"};
    EXPECT_EQ(dir.Entries(), lsAfter);
    EXPECT_EQ(ReadFileText(dir.File("old.xml.object")), "an output of an earlier run");

    // A second run meets the outputs of the first (three.xml.object among them) and
    // passes over them; it converts the same inputs to the same bytes.
    std::vector<uint8_t> firstOutput = ReadFileBytes(dir.File("three.xml.object"));
    ProcessResult second = RunVeltraskProcess({}, dir.Path());
    EXPECT_EQ(second.iStatus, 0) << second.szOut;
    // The three outputs of the first run now get an announcement but no "Converted" line. Each
    // insert searches for the entry that follows in name order, so the order of the three inserts
    // does not matter.
    std::string szSecond = szExpected;
    szSecond.insert(szSecond.find("Try to convert: two.txt"), "Try to convert: three.xml.object\n");
    szSecond.insert(szSecond.find("Try to convert: level.final.xml"),
                    "Try to convert: level.final.object\n");
    szSecond.insert(szSecond.find("Try to convert: one.xml\n"), "Try to convert: one.object\n");
    EXPECT_EQ(second.szOut, szSecond);
    EXPECT_EQ(dir.Entries(), lsAfter);
    EXPECT_EQ(ReadFileBytes(dir.File("three.xml.object")), firstOutput);
}

TEST(CommandLine, BatchStopsAtTheFirstInvalidDocument)
{
    TempDir dir;
    dir.Write("a.xml", szValidObject);
    dir.Write("b.xml", "<LEVEL/>");
    dir.Write("c.xml", szValidObject);
    ProcessResult result = RunVeltraskProcess({}, dir.Path());
    EXPECT_EQ(result.iStatus, 1);
    // c.xml is valid but neither announced nor converted, while a.object from before the failure
    // stays. The last message ends without a line break.
    EXPECT_EQ(result.szOut, "Try to convert: a.xml\n"
                            "Converted: a.xml\n"
                            "Try to convert: b.xml\n"
                            "Could not find the scene node or entity node.");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.object", "a.xml", "b.xml", "c.xml"}));
}

TEST(CommandLine, BatchMeetsADirectoryNamedLikeADocument)
{
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir.File("maps.xml")));
    // An entry is chosen by its name, not its kind, so the directory is tried and fails with
    // status 1 instead of being passed over.
    ProcessResult result = RunVeltraskProcess({}, dir.Path());
    EXPECT_EQ(result.iStatus, 1);
    EXPECT_EQ(result.szOut, "Try to convert: maps.xml\n"
                            "Could not load scene or object file. Error='Not a regular file'. "
                            "Exiting.\n");
}

TEST(CommandLine, EmptyDirectoryConvertsNothing)
{
    TempDir dir;
    ProcessResult result = RunVeltraskProcess({}, dir.Path());
    EXPECT_EQ(result.iStatus, 0);
    EXPECT_EQ(result.szOut, "");
}

// --- no damaged output ---

TEST(Output, FailedConversionKeepsTheExistingOutput)
{
    TempDir dir;
    dir.Write("crate.xml", szValidObject);
    ASSERT_EQ(RunVeltraskProcess({"crate.xml"}, dir.Path()).iStatus, 0);
    std::vector<uint8_t> good = ReadFileBytes(dir.File("crate.object"));

    // Overwrites the input only, so the second run would write to the same crate.object if it
    // succeeded.
    dir.Write("crate.xml", ObjectDocument("type=\"model\" static=\"true\""));
    ProcessResult result = RunVeltraskProcess({"crate.xml"}, dir.Path());
    EXPECT_EQ(result.iStatus, 3);
    EXPECT_EQ(ReadFileBytes(dir.File("crate.object")), good);
    // Also shows that no temporary file stays beside the kept output.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"crate.object", "crate.xml"}));
}

#ifndef _WIN32 // POSIX only: see the Windows tests beside them
TEST(Output, WriteFailureIsReportedAndLeavesNothingBehind)
{
    // A file size limit makes the output's write fail the way a full disk does.
    TempDir dir;
    std::string szPath = dir.Write("level.scene", "previous output");
    // The size limit applies to a whole process and a lowered hard limit cannot normally be raised
    // again, so only a child takes it on.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        // By default this signal ends the process. Ignored, it lets the write fail with "File too
        // large", which the code can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Stays 10 if the block below ends without an IoFailure.
        int iResult = 10;
        try
        {
            ChunkFile chunkFile;
            chunkFile.Open(szPath, false);
            // 50000 values of 4 bytes are 200000 bytes, far beyond the limit of 4096.
            for (int i = 0; i < 50000; ++i)
                chunkFile.WriteUInt(uint32_t(i));
            // Inside the try block because buffered data may reach the file only on closing, and
            // the failure with it.
            chunkFile.Close();
        }
        catch (const IoFailure& failure)
        {
            std::string szWhat = failure.what();
            // The message must name both the file and the reason.
            iResult = szWhat.find(szPath) != std::string::npos &&
                              szWhat.find("File too large") != std::string::npos
                          ? 0
                          : 11;
        }
        // Leaves without exit handlers or a flush of the output buffers copied by fork, and keeps
        // the child from going on with the remaining tests.
        _exit(iResult);
    }
    int iWaitStatus = 0;
    waitpid(pid, &iWaitStatus, 0);
    // WEXITSTATUS has a meaning only if the child exited by itself and was not ended by a signal.
    ASSERT_TRUE(WIFEXITED(iWaitStatus));
    EXPECT_EQ(WEXITSTATUS(iWaitStatus), 0) << "10: no failure reported, 11: unclear message";
    EXPECT_EQ(ReadFileText(szPath), "previous output");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"level.scene"});
}
#endif

#ifndef _WIN32 // POSIX only: see the Windows tests beside them
TEST(Output, WriteFailureOfTheCommandLine)
{
    TempDir dir;
    dir.Write("harbour.xml", ReadFileText(ExamplePath("harbour.xml")));
    // An ignored signal stays ignored across exec, so the program inherits the trap along with the
    // limit of one block. exec also makes the program's exit status that of the shell.
    ProcessResult result = RunProcess(
        "/bin/sh",
        {"-c", std::string("trap '' XFSZ; ulimit -f 1; exec ") + VELTRASK_EXE + " harbour.xml"},
        dir.Path());
    EXPECT_EQ(result.iStatus, 1);
    EXPECT_EQ(result.szOut,
              "ERROR: Unable to write to output file harbour.scene: File too large\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"harbour.xml"});
}
#endif
