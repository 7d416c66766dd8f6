// -j N where documents finish out of input order: slow documents among quick ones, with
// warnings and failures mixed. The threads commit in input order whichever thread
// finished what, so the run must print, write and exit exactly as -j 1: the same
// standard output and error, the lines of each document together and in place when both
// streams go to one pipe, the same outputs and no temporary file.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace veltrask;
namespace fs = std::filesystem;

namespace
{
// An object whose conversion takes far longer than that of the others (an output of
// 8 MB): the documents after it finish first.
std::string SlowDocument()
{
    ObjectDocumentXml doc;
    doc.szName = "grid";
    doc.szChildren = "  <LOD_SUBMESH meshCount=\"1000000\"><LODLEVEL index=\"0\" start=\"0\" "
                     "end=\"10\"/></LOD_SUBMESH>\n";
    return doc.Text();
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
