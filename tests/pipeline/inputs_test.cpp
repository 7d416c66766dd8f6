// What a run says about its inputs and the size of its outputs, as real processes: a
// folder below a directory input that cannot be read, a directory holding no document,
// an input that cannot be opened, empty option values, and --max-output-size.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <vector>

using namespace veltrask;

namespace
{
std::string ObjectDocument(const std::string& szChildren = "")
{
    ObjectDocumentXml doc;
    doc.szChildren = szChildren;
    return doc.Text();
}

#ifndef _WIN32
// veltrask with the arguments in dir, as the user nobody when the test runs as root (root
// reads every folder whatever its mode).
ProcessResult RunUnprivileged(const TempDir& dir, const std::vector<std::string>& lsArgs)
{
    if (geteuid() != 0)
        return RunVeltraskProcess(lsArgs, dir.Path());
    std::vector<std::string> lsSetpriv = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          VELTRASK_EXE};
    lsSetpriv.insert(lsSetpriv.end(), lsArgs.begin(), lsArgs.end());
    return RunProcess("/usr/bin/setpriv", lsSetpriv, dir.Path());
}
#endif

const char* const szCannotOpen =
    "Could not load scene or object file. Error='Failed to open file'. Exiting.";
} // namespace

#ifndef _WIN32 // POSIX only: see the Windows tests beside them
TEST(Inputs, UnreadableFolderIsNamedAndKeepGoingConvertsTheRest)
{
    if (!CanRunAsNobody())
        GTEST_SKIP() << "the user nobody cannot run this build's veltrask (its folder is not "
                        "reachable for other users)";
    TempDir dir;
    for (const char* szFolder : {"tree", "tree/a", "tree/locked"})
        ASSERT_TRUE(MakeFolder(dir.File(szFolder)));
    dir.Write("tree/a/x.xml", ObjectDocument());
    dir.Write("tree/locked/y.xml", ObjectDocument());
    dir.Write("tree/z.xml", ObjectDocument());
    // Writable by whoever runs the conversion; the locked folder readable by nobody.
    for (const char* szFolder : {"", "/tree", "/tree/a"})
        ASSERT_EQ(chmod((dir.Path() + szFolder).c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.File("tree/locked").c_str(), 0), 0);

    const std::string szLocked = "tree/locked: error: cannot read directory: Permission denied\n";
    struct Case
    {
        std::vector<std::string> lsArgs;
        std::string szOut, szErr;
        std::vector<std::string> lsMade; // the outputs, in the order of the documents
    };
    const Case cases[] = {
        {{"-k", "tree"},
         "Converted: tree/a/x.xml -> tree/a/x.object\nConverted: tree/z.xml -> tree/z.object\n",
         szLocked + "2 converted, 1 failed\n",
         {"tree/a/x.object", "tree/z.object"}},
        // Without -k the run stops there, as it does at an invalid document (-j 1: the
        // options mode, where one argument alone is the first form).
        {{"-j", "1", "tree"},
         "Converted: tree/a/x.xml -> tree/a/x.object\n",
         szLocked + "1 converted, 1 failed\n",
         {"tree/a/x.object"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lsArgs.size());
        ProcessResult run = RunUnprivileged(dir, c.lsArgs);
        EXPECT_EQ(run.iStatus, 1);
        EXPECT_EQ(run.szOut, c.szOut);
        EXPECT_EQ(run.szErr, c.szErr);
        for (const std::string& szMade : c.lsMade)
            EXPECT_TRUE(FileExists(dir.File(szMade))) << szMade;
        EXPECT_EQ(FileExists(dir.File("tree/z.object")), c.lsMade.size() == 2);
        std::remove(dir.File("tree/a/x.object").c_str());
        std::remove(dir.File("tree/z.object").c_str());
    }
    chmod(dir.File("tree/locked").c_str(), 0755); // so that the folder can be removed
}
#endif

#ifndef _WIN32 // POSIX only: see the Windows tests beside them
TEST(Inputs, InputThatCannotBeOpenedSaysWhy)
{
    if (!CanRunAsNobody())
        GTEST_SKIP() << "the user nobody cannot run this build's veltrask (its folder is not "
                        "reachable for other users)";
    TempDir dir;
    dir.Write("locked.xml", ObjectDocument());
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.File("locked.xml").c_str(), 0), 0);
    struct Case
    {
        std::vector<std::string> lsArgs;
        std::string szOut, szErr;
    };
    // The message is the parser's, on standard output as ever; the diagnostic adds why.
    const Case cases[] = {
        {{"missing.xml"},
         std::string(szCannotOpen) + "\n",
         "missing.xml: error: " + std::string(szCannotOpen) + " (No such file or directory)\n"},
        {{"locked.xml"},
         std::string(szCannotOpen) + "\n",
         "locked.xml: error: " + std::string(szCannotOpen) + " (Permission denied)\n"},
        {{"-k", "missing.xml", "locked.xml"},
         "",
         "missing.xml: error: " + std::string(szCannotOpen) +
             " (No such file or directory)\nlocked.xml: error: " + szCannotOpen +
             " (Permission denied)\n0 converted, 2 failed\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lsArgs.back());
        ProcessResult run = RunUnprivileged(dir, c.lsArgs);
        EXPECT_EQ(run.iStatus, 1);
        EXPECT_EQ(run.szOut, c.szOut);
        EXPECT_EQ(run.szErr, c.szErr);
    }
}
#endif

TEST(Inputs, EmptyValuesAndEmptyDirectoriesAreNotPassedInSilence)
{
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir.File("empty")));
    dir.Write("empty/notes.txt", "no document here");
    dir.Write("doc.xml", ObjectDocument());
    struct Case
    {
        std::vector<std::string> lsArgs;
        int iStatus;
        std::string szOut, szErr;
    };
    const Case cases[] = {
        {{"-j", "", "doc.xml"},
         2,
         "",
         "veltrask: error: --jobs: empty value, a number expected (see veltrask --help)\n"},
        {{"--max-output-size", "", "doc.xml"},
         2,
         "",
         "veltrask: error: --max-output-size: empty value, a size expected (see veltrask "
         "--help)\n"},
        {{"--max-output-size", "12x", "doc.xml"},
         2,
         "",
         "veltrask: error: --max-output-size: 12x is not a size (bytes, or a number with K, M or "
         "G) (see veltrask --help)\n"},
        {{"--max-output-size", "99999999999999999999", "doc.xml"},
         2,
         "",
         "veltrask: error: --max-output-size: 99999999999999999999 is not a size (bytes, or a "
         "number with K, M or G) (see veltrask --help)\n"},
        {{"-k", "empty"}, 0, "", "veltrask: warning: empty: no document (*.xml) below it\n"},
        {{"-k", "--diagnostics-format", "json", "empty"},
         0,
         "",
         "{\"file\":\"empty\",\"line\":null,\"column\":null,\"severity\":\"warning\",\"code\":null,"
         "\"message\":\"empty: no document (*.xml) below it\",\"element\":null,\"name\":null}\n"
         "{\"summary\":{\"converted\":0,\"failed\":0,\"not_converted\":0,\"documents\":[]}}\n"},
        {{"-w", "empty"}, 0, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lsArgs[0] + " " + c.lsArgs[1]);
        ProcessResult run = RunVeltraskProcess(c.lsArgs, dir.Path());
        EXPECT_EQ(run.iStatus, c.iStatus);
        EXPECT_EQ(run.szOut, c.szOut);
        EXPECT_EQ(run.szErr, c.szErr);
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"doc.xml", "empty"}));
    }
}

TEST(Inputs, MaxOutputSizeRefusesAnOutputPastIt)
{
    TempDir dir;
    // 300 bytes asking for 536,000,000 submesh ranges: 4.29 GB of output.
    dir.Write("huge.xml", ObjectDocument("  <LOD_SUBMESH meshCount=\"536000000\"><LODLEVEL "
                                         "index=\"0\" start=\"0\" end=\"1\"/></LOD_SUBMESH>\n"));
    dir.Write("harbour.xml", ReadFileText(ExamplePath("harbour.xml")));
    ProcessResult plain = RunVeltraskProcess({"-q", "-o", "-", "harbour.xml"}, dir.Path());
    ASSERT_EQ(plain.iStatus, 0) << plain.szErr;
    const std::string szSize = std::to_string(plain.szOut.size());
    const std::string szSmaller = std::to_string(plain.szOut.size() - 1);

    const std::string szHugeWarning =
        "huge.xml:8:3: warning: \"meshCount\" = \"536000000\" is read as 536000000, more than "
        "any model has (at most 1000000 expected) [-Wsuspicious-value]\n";
    auto Refusal =
        [](const std::string& szInput, const std::string& szOutput, const std::string& szLimit)
    {
        return szInput + ": error: output " + szOutput + " would be larger than " + szLimit +
               " bytes, the limit of --max-output-size (0: no limit); nothing is written\n";
    };
    struct Case
    {
        std::vector<std::string> lsArgs;
        int iStatus;
        std::string szErr;
        const char* szMade; // the output left, or null
    };
    const Case cases[] = {
        // The default: 1 GiB, refused before a byte of the ranges is written.
        {{"-q", "huge.xml"},
         1,
         szHugeWarning + Refusal("huge.xml", "huge.object", "1073741824"),
         nullptr},
        {{"-q", "-o", "-", "huge.xml"},
         1,
         szHugeWarning + Refusal("huge.xml", "standard output", "1073741824"),
         nullptr},
        // Found as the file is written: exactly the size passes, one byte less does not.
        {{"-q", "--max-output-size", szSize, "harbour.xml"}, 0, "", "harbour.scene"},
        {{"-q", "--max-output-size", szSmaller, "harbour.xml"},
         1,
         Refusal("harbour.xml", "harbour.scene", szSmaller),
         nullptr},
        {{"-q", "--max-output-size", "4k", "harbour.xml"},
         1,
         Refusal("harbour.xml", "harbour.scene", "4096"),
         nullptr},
        {{"-q", "--max-output-size", "1M", "harbour.xml"}, 0, "", "harbour.scene"},
        {{"-q", "--max-output-size", "0", "harbour.xml"}, 0, "", "harbour.scene"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lsArgs[c.lsArgs.size() - 2] + " " + c.lsArgs.back());
        ProcessResult run = RunVeltraskProcess(c.lsArgs, dir.Path());
        EXPECT_EQ(run.iStatus, c.iStatus);
        EXPECT_EQ(run.szErr, c.szErr);
        if (c.lsArgs[1] == "-o")
        {
            EXPECT_EQ(run.szOut, "");
        }
        std::vector<std::string> lsEntries = {"harbour.xml", "huge.xml"};
        if (c.szMade)
        {
            EXPECT_TRUE(ReadFileText(dir.File(c.szMade)) == plain.szOut);
            lsEntries.insert(lsEntries.begin(), c.szMade); // "harbour.scene" sorts first
        }
        EXPECT_EQ(dir.Entries(), lsEntries);
        std::remove(dir.File("harbour.scene").c_str());
    }
}
