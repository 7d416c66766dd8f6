// -j N where documents finish out of input order: slow documents among quick ones, with
// warnings and failures mixed. The threads commit in input order whichever thread
// finished what, so the run must print, write and exit exactly as -j 1: the same
// standard output and error, the lines of each document together and in place when both
// streams go to one pipe, the same outputs and no temporary file.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace veltrask;
namespace fs = std::filesystem;

namespace
{
// An object of one submesh range table of szMeshCount entries (8 bytes each in the output).
std::string SubMeshObject(const char* szMeshCount)
{
    ObjectDocumentXml doc;
    doc.szName = "grid";
    doc.szChildren = std::string("  <LOD_SUBMESH meshCount=\"") + szMeshCount +
                     "\"><LODLEVEL index=\"0\" start=\"0\" end=\"10\"/></LOD_SUBMESH>\n";
    return doc.Text();
}

// An object whose conversion takes far longer than that of the others (an output of
// 8 MB): the documents after it finish first.
std::string SlowDocument()
{
    return SubMeshObject("1000000");
}

// Document i of the batch: slow ones at 0 and 20, the others converting with a warning,
// failing, failing after warnings, or converting cleanly. The first failure is at 3.
std::string MixedDocument(int i)
{
    ObjectDocumentXml doc;
    doc.szName = "crate" + std::to_string(i);
    doc.szX = std::to_string(i);
    if (i == 0 || i == 20)
        return SlowDocument();
    if (i % 7 == 3)
        return "<NOTHING/>\n";
    if (i % 9 == 5 || i % 4 == 1)
        doc.szX = std::to_string(i) + ",5"; // a warning: read as the number before the comma
    std::string szText = doc.Text();
    if (i % 9 == 5) // more warnings, then an error: MODEL has "file" but no "filename"
        szText.replace(szText.find("filename="), 9, "file=");
    return szText;
}

struct JobsRun
{
    ProcessResult result; // the streams apart
    std::string szMerged; // standard output and error through one pipe
    std::vector<std::string> lsEntries;
    std::vector<std::vector<uint8_t>> lsOutputs; // the bytes of each entry
};

// The entries below szFolder (their paths from it), hidden ones included, sorted, with the
// bytes of the files into pRun when given; the folder is removed.
std::vector<std::string> TakeEntries(const std::string& szFolder, JobsRun* pRun)
{
    std::vector<std::string> lsEntries;
    for (const auto& entry : fs::recursive_directory_iterator(szFolder))
        lsEntries.push_back(entry.path().lexically_relative(szFolder).string() +
                            (entry.is_directory() ? "/" : ""));
    std::sort(lsEntries.begin(), lsEntries.end());
    if (pRun)
        for (const std::string& szName : lsEntries)
            pRun->lsOutputs.push_back(szName.back() == '/'
                                          ? std::vector<uint8_t>()
                                          : ReadFileBytes(szFolder + "/" + szName));
    fs::remove_all(szFolder);
    return lsEntries;
}

// Converts docs/ into out/ with the options and -j szJobs, twice: the streams apart, then
// together through one pipe; the entries of out/ (temporary files included) and their bytes.
JobsRun RunJobs(const TempDir& dir, const std::vector<std::string>& lsOptions,
                const std::string& szJobs)
{
    JobsRun run;
    std::vector<std::string> lsArgs = lsOptions;
    std::string szCommand = std::string("exec ") + VELTRASK_EXE;
    for (const std::string& szOption : lsOptions)
        szCommand += " " + szOption;
    for (const char* szArg : {"-j", szJobs.c_str(), "-d", "out", "docs"})
    {
        lsArgs.push_back(szArg);
        szCommand += std::string(" ") + szArg;
    }
    run.result = RunVeltraskProcess(lsArgs, dir.Path());
    run.lsEntries = TakeEntries(dir.File("out"), &run);
#ifdef _WIN32
    // No shell to join the two streams into one pipe: the second run is a plain one.
    (void)szCommand;
    RunVeltraskProcess(lsArgs, dir.Path());
#else
    run.szMerged = RunProcess("/bin/sh", {"-c", szCommand + " 2>&1"}, dir.Path()).szOut;
#endif
    EXPECT_EQ(TakeEntries(dir.File("out"), nullptr), run.lsEntries)
        << "the two runs with -j " << szJobs << " left different files";
    return run;
}
} // namespace

TEST(Jobs, OrderKeptWhenLaterDocumentsFinishFirst)
{
    TempDir dir;
    // In two folders, which the outputs keep: each thread writes into both.
    for (const char* szFolder : {"docs", "docs/a", "docs/b"})
        ASSERT_TRUE(MakeFolder(dir.File(szFolder)));
    for (int i = 0; i < 40; ++i)
        dir.Write(std::string(i < 24 ? "docs/a/d" : "docs/b/d") + std::to_string(100 + i) + ".xml",
                  MixedDocument(i));
    const std::vector<std::vector<std::string>> lsCases = {
        {"-k"},
        {}, // stops at the first failure, with the documents after it converted ahead
        {"-k", "--diagnostics-format", "json"},
        {"-k", "-q", "-w"},
    };
    for (const std::vector<std::string>& lsOptions : lsCases)
    {
        std::string szLabel = "options:";
        for (const std::string& szOption : lsOptions)
            szLabel += " " + szOption;
        SCOPED_TRACE(szLabel);
        JobsRun one = RunJobs(dir, lsOptions, "1");
        ASSERT_EQ(one.result.iStatus, 1) << one.result.szErr;
        ASSERT_FALSE(one.lsEntries.empty());
        JobsRun many = RunJobs(dir, lsOptions, "8");
        EXPECT_EQ(many.result.iStatus, one.result.iStatus);
        EXPECT_EQ(many.result.szOut, one.result.szOut);
        EXPECT_EQ(many.result.szErr, one.result.szErr);
        EXPECT_EQ(many.szMerged, one.szMerged);
        ASSERT_EQ(many.lsEntries, one.lsEntries) << "a temporary file or an output differs";
        for (size_t i = 0; i < one.lsEntries.size(); ++i)
            EXPECT_TRUE(many.lsOutputs[i] == one.lsOutputs[i])
                << one.lsEntries[i] << " differs from -j 1's";
    }
}

#ifndef _WIN32 // a shell samples the output folder while the run goes on
// The documents converted ahead of a slow first one wait for their turn as temporary files:
// up to 64 per thread while their outputs are small, four per thread and what else fits
// below 64 MiB once they are large. The folder is sampled while the first document is still
// being written; the run is then stopped, which removes every temporary file.
TEST(Jobs, OutputsWaitingForTheirTurnStayWithinTheWindow)
{
    struct Case
    {
        const char* szName;
        const char* szMeshCount; // of the documents after the first
        int iDocuments;
        int iLeast; // temporary files seen at once
        int iMost;
    };
    const Case lsCases[] = {
        {"small outputs: 64 documents per thread", "10", 300, 100, 128},
        // 8 MB each: eight documents, then two more while they stay below 64 MiB.
        {"outputs of 8 MB: four documents per thread and two", "1000000", 40, 8, 10},
    };
    for (const Case& c : lsCases)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        for (const char* szFolder : {"docs", "out"})
            ASSERT_TRUE(MakeFolder(dir.File(szFolder)));
        dir.Write("docs/a.xml", SubMeshObject("100000000")); // 800 MB, written while the rest wait
        for (int i = 0; i < c.iDocuments; ++i)
            dir.Write("docs/b" + std::to_string(1000 + i) + ".xml", SubMeshObject(c.szMeshCount));
        // The most seen at once, once it has not grown for a second.
        const std::string szScript =
            std::string(VELTRASK_EXE) +
            " -q -j 2 -d out docs 2>/dev/null & pid=$!; most=0; same=0; i=0; "
            "while kill -0 $pid 2>/dev/null && [ $same -lt 100 ] && [ $i -lt 6000 ]; do "
            "n=$(find out -type f -name '.partial-*' | wc -l); "
            "if [ \"$n\" -gt \"$most\" ]; then most=$n; same=0; else same=$((same + 1)); fi; "
            "sleep 0.01; i=$((i + 1)); done; "
            "echo \"most $most\"; kill -TERM $pid 2>/dev/null; wait $pid; "
            "echo \"left $(find out -name '.partial-*' | wc -l)\"";
        ProcessResult result = RunProcess("/bin/sh", {"-c", szScript}, dir.Path());
        int iMost = -1;
        ASSERT_EQ(std::sscanf(result.szOut.c_str(), "most %d", &iMost), 1) << result.szOut;
        EXPECT_GE(iMost, c.iLeast) << result.szOut;
        EXPECT_LE(iMost, c.iMost) << result.szOut;
        EXPECT_NE(result.szOut.find("left 0\n"), std::string::npos) << result.szOut;
    }
}
#endif
