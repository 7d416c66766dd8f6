// -j within the system's limits: whatever the open-file limit or a limit that keeps
// threads from starting, a run converts exactly what -j 1 converts, to the same bytes.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace veltrask;

namespace
{
std::string ObjectDocument(int i)
{
    return "<ENTITY name=\"crate" + std::to_string(i) +
           "\" static=\"false\">\n"
           "  <TRANSFORMATION>\n"
           "    <TRANSLATION x=\"" +
           std::to_string(i) +
           "\" y=\"2\" z=\"3\"/>\n"
           "    <ROTATION x=\"0\" y=\"90\" z=\"0\"/>\n"
           "    <SCALING x=\"1\" y=\"1\" z=\"1\"/>\n"
           "  </TRANSFORMATION>\n"
           "  <MODEL filename=\"crate.mdl\"/>\n"
           "</ENTITY>\n";
}

// A folder docs/ of iCount documents in dir.
void WriteDocuments(const TempDir& dir, int iCount)
{
    ASSERT_EQ(mkdir(dir.File("docs").c_str(), 0755), 0);
    for (int i = 0; i < iCount; ++i)
        dir.Write("docs/d" + std::to_string(10000 + i) + ".xml", ObjectDocument(i));
}

// Converts docs/ with -j 1 and, under the shell limit szLimit, with szJobs; expects the
// same status, standard output and output files.
void ExpectSameAsOneJob(const TempDir& dir, const std::string& szLimit, const char* szJobs,
                        int iCount)
{
    ProcessResult one = RunVeltraskProcess({"-k", "-j", "1", "-d", "out", "docs"}, dir.Path());
    ASSERT_EQ(one.iStatus, 0) << one.szErr.substr(0, 2000);
    ASSERT_EQ(std::rename(dir.File("out").c_str(), dir.File("one").c_str()), 0);
    const std::string szScript =
        szLimit + "; exec " + VELTRASK_EXE + " -k -j " + szJobs + " -d out docs";
    ProcessResult many = RunProcess("/bin/sh", {"-c", szScript}, dir.Path());
    EXPECT_EQ(many.iStatus, 0) << many.szErr.substr(0, 2000);
    EXPECT_TRUE(many.szOut == one.szOut) << "standard output differs from -j 1's";
    for (int i = 0; i < iCount; ++i)
    {
        std::string szName = "/d" + std::to_string(10000 + i) + ".object";
        ASSERT_TRUE(ReadFileBytes(dir.File("out" + szName)) ==
                    ReadFileBytes(dir.File("one" + szName)))
            << szName << " differs from -j 1's";
    }
    // Every entry of the output folder is an output: no temporary file is left.
    ProcessResult listing =
        RunProcess("/bin/sh", {"-c", "ls -A out | grep -vc '\\.object$'"}, dir.Path());
    EXPECT_EQ(listing.szOut, "0\n");
}
} // namespace

TEST(Limits, ManyJobsWithinTheOpenFileLimit)
{
    // 1000 jobs under the common soft limit of 1024 descriptors: outputs waiting for their
    // commit keep none open, and no more documents are in work than the limit allows.
    TempDir dir;
    WriteDocuments(dir, 3000);
    ExpectSameAsOneJob(dir, "ulimit -n 1024", "1000", 3000);
}

TEST(Limits, ThreadsThatCannotStart)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer does not run under an address-space limit";
#else
    // Under a small address-space limit most of 400 threads cannot get their stacks: the run
    // goes on with those that started.
    TempDir dir;
    WriteDocuments(dir, 600);
    ExpectSameAsOneJob(dir, "ulimit -v 600000", "400", 600);
#endif
}
