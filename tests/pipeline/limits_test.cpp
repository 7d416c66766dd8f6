// -j within the system's limits: whatever the open-file limit or a limit that keeps
// threads from starting, a run converts exactly what -j 1 converts, to the same bytes.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace veltrask;

namespace
{
std::string ObjectDocument(int i)
{
    ObjectDocumentXml doc;
    doc.szName = "crate" + std::to_string(i);
    doc.szX = std::to_string(i);
    return doc.Text();
}

// A folder docs/ of iCount documents in dir.
void WriteDocuments(const TempDir& dir, int iCount)
{
    ASSERT_EQ(mkdir(dir.File("docs").c_str(), 0755), 0);
    for (int i = 0; i < iCount; ++i)
        dir.Write("docs/d" + std::to_string(10000 + i) + ".xml", ObjectDocument(i));
}

// Converts docs/ with -j 1 and with szJobs under szLimits (prlimit's options); expects the
// same status, standard output and output files. As root with bAsNobody the second run is
// made as the user nobody (root is not held to some limits).
void ExpectSameAsOneJob(const TempDir& dir, const std::string& szLimits, const char* szJobs,
                        int iCount, bool bAsNobody = false)
{
    ProcessResult one = RunVeltraskProcess({"-k", "-j", "1", "-d", "out", "docs"}, dir.Path());
    ASSERT_EQ(one.iStatus, 0) << one.szErr.substr(0, 2000);
    ASSERT_EQ(std::rename(dir.File("out").c_str(), dir.File("one").c_str()), 0);
    std::string szScript =
        "exec prlimit " + szLimits + " " + VELTRASK_EXE + " -k -j " + szJobs + " -d out docs";
    // A limit of processes holds for all of the user's processes at once (the run of this
    // test with the other parser may hold it too), and LeakSanitizer's check at the exit
    // needs a thread it could then not start: in a sanitizer build leaks are checked by
    // the other tests, not under this limit.
    if (bAsNobody)
        szScript = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; export "
                   "ASAN_OPTIONS; " +
                   szScript;
    if (bAsNobody && geteuid() == 0)
        szScript = "exec setpriv --reuid=nobody --regid=nogroup --clear-groups /bin/sh -c '" +
                   szScript + "'";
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
    ExpectSameAsOneJob(dir, "--nofile=1024:1024", "1000", 3000);
}

TEST(Limits, ThreadsThatCannotStart)
{
    if (!CanRunAsNobody())
        GTEST_SKIP() << "the user nobody cannot run this build's veltrask (its folder is not "
                        "reachable for other users)";
    // Under a limit of 40 processes and threads most of 400 threads cannot start: the run
    // goes on with those that did.
    TempDir dir;
    WriteDocuments(dir, 600);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.File("docs").c_str(), 0777), 0);
    ExpectSameAsOneJob(dir, "--nproc=40:40", "400", 600, true);
}
