// Where an output goes when its path is not a plain file: through a symbolic link to the
// file it names, straight into a FIFO or a device, never replacing any of them; and a
// device that refuses the bytes fails the run without leaving anything behind.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace veltrask;

namespace
{
const std::string szObject = ObjectDocumentXml().Text();

// The bytes the converter writes for szObject into a plain new file.
std::vector<uint8_t> PlainOutput(const TempDir& dir)
{
    ProcessResult run = RunVeltraskProcess({"-q", "-o", "plain.object", "crate.xml"}, dir.Path());
    EXPECT_EQ(run.iStatus, 0) << run.szErr;
    return ReadFileBytes(dir.File("plain.object"));
}

mode_t FileType(const std::string& szPath)
{
    struct stat info;
    return ::lstat(szPath.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

std::string LinkTarget(const std::string& szPath)
{
    char szTarget[4096];
    ssize_t iLength = ::readlink(szPath.c_str(), szTarget, sizeof szTarget);
    return iLength < 0 ? std::string() : std::string(szTarget, size_t(iLength));
}
} // namespace

TEST(OutputTarget, SymbolicLinksAreFollowedAndStayLinks)
{
    struct Case
    {
        const char* szName;
        const char* szLink;   // what the link says
        const char* szTarget; // the file that gets the bytes, relative to the test folder
        bool bTargetExists;
    };
    const Case lsCases[] = {
        {"to an existing file", "old.object", "old.object", true},
        {"to a file not there yet", "new.object", "new.object", false},
        {"through a second link", "hop.object", "old.object", true},
        {"into another folder", "sub/deep.object", "sub/deep.object", true},
    };
    for (const Case& c : lsCases)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        dir.Write("crate.xml", szObject);
        ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
        if (c.bTargetExists)
            dir.Write(c.szTarget, "previous content");
        ASSERT_EQ(::symlink("old.object", dir.File("hop.object").c_str()), 0);
        ASSERT_EQ(::symlink(c.szLink, dir.File("link.object").c_str()), 0);

        ProcessResult run =
            RunVeltraskProcess({"-q", "-o", "link.object", "crate.xml"}, dir.Path());
        ASSERT_EQ(run.iStatus, 0) << run.szErr;
        EXPECT_EQ(FileType(dir.File("link.object")), S_IFLNK);
        EXPECT_EQ(LinkTarget(dir.File("link.object")), c.szLink);
        EXPECT_EQ(FileType(dir.File(c.szTarget)), S_IFREG);
        EXPECT_EQ(ReadFileBytes(dir.File(c.szTarget)), PlainOutput(dir));
    }
}

// With several threads each thread lists an output folder once it writes there again and
// looks only at the targets the listing holds: what the folder held before the run (a link,
// a link to an input, a plain file) is still found and treated as with one thread.
TEST(OutputTarget, WhatTheFolderHeldIsFoundWithManyJobs)
{
    TempDir dir;
    for (const char* szFolder : {"docs", "kept"})
        ASSERT_TRUE(MakeFolder(dir.File(szFolder)));
    for (int i = 10; i < 34; ++i)
        dir.Write("docs/d" + std::to_string(i) + ".xml", szObject);
    for (const char* szJobs : {"1", "2"})
    {
        SCOPED_TRACE(std::string("-j ") + szJobs);
        ASSERT_TRUE(MakeFolder(dir.File("out")));
        dir.Write("kept/d15.object", "previous content");
        ASSERT_EQ(::symlink("../kept/d15.object", dir.File("out/d15.object").c_str()), 0);
        ASSERT_EQ(::symlink("../docs/d20.xml", dir.File("out/d20.object").c_str()), 0);
        dir.Write("out/d25.object", "previous content");

        ProcessResult run =
            RunVeltraskProcess({"-q", "-k", "-j", szJobs, "-d", "out", "docs"}, dir.Path());
        EXPECT_EQ(run.iStatus, 1);
        EXPECT_EQ(run.szErr, "docs/d20.xml: error: output out/d20.object is the input "
                             "docs/d20.xml; it is not replaced\n23 converted, 1 failed\n");
        const std::vector<uint8_t> lsConverted = ReadFileBytes(dir.File("out/d10.object"));
        ASSERT_FALSE(lsConverted.empty());
        EXPECT_EQ(LinkTarget(dir.File("out/d15.object")), "../kept/d15.object");
        EXPECT_EQ(ReadFileBytes(dir.File("kept/d15.object")), lsConverted);
        EXPECT_EQ(LinkTarget(dir.File("out/d20.object")), "../docs/d20.xml");
        EXPECT_EQ(ReadFileText(dir.File("docs/d20.xml")), szObject);
        EXPECT_EQ(FileType(dir.File("out/d25.object")), S_IFREG);
        EXPECT_EQ(ReadFileBytes(dir.File("out/d25.object")), lsConverted);
        EXPECT_EQ(ReadFileBytes(dir.File("out/d33.object")), lsConverted);
        std::filesystem::remove_all(dir.File("out"));
    }
}

TEST(OutputTarget, FifoGetsTheBytesAndStaysAFifo)
{
    TempDir dir;
    dir.Write("crate.xml", szObject);
    const std::string szFifo = dir.File("pipe.object");
    ASSERT_EQ(::mkfifo(szFifo.c_str(), 0644), 0);

    std::vector<uint8_t> lsRead;
    std::thread reader(
        [&]
        {
            int iFd = ::open(szFifo.c_str(), O_RDONLY);
            uint8_t buffer[4096];
            ssize_t iCount;
            while (iFd >= 0 && (iCount = ::read(iFd, buffer, sizeof buffer)) > 0)
                lsRead.insert(lsRead.end(), buffer, buffer + iCount);
            if (iFd >= 0)
                ::close(iFd);
        });
    ProcessResult run = RunVeltraskProcess({"-q", "-o", "pipe.object", "crate.xml"}, dir.Path());
    reader.join();
    ASSERT_EQ(run.iStatus, 0) << run.szErr;
    EXPECT_EQ(FileType(szFifo), S_IFIFO);
    EXPECT_EQ(lsRead, PlainOutput(dir));
}

// Device nodes are made in the test's own folder (as /dev/null and /dev/full are), never
// on the machine's /dev; making them needs the right to, which only root has.
TEST(OutputTarget, DevicesAreWrittenNeverReplaced)
{
    struct Case
    {
        const char* szNode;
        unsigned uiMinor; // of the memory devices, major 1: 3 is null, 7 is full
        int iStatus;
        const char* szError; // in standard error when the run fails
    };
    const Case lsCases[] = {
        {"null", 3, 0, nullptr},
        {"full", 7, 1, "Unable to write to output file full: No space left on device"},
    };
    for (const Case& c : lsCases)
    {
        SCOPED_TRACE(c.szNode);
        TempDir dir;
        dir.Write("crate.xml", szObject);
        if (::mknod(dir.File(c.szNode).c_str(), S_IFCHR | 0666, makedev(1, c.uiMinor)) != 0)
            GTEST_SKIP() << "cannot make device nodes here (needs root)";
        struct stat before;
        ASSERT_EQ(::stat(dir.File(c.szNode).c_str(), &before), 0);

        ProcessResult run = RunVeltraskProcess({"-o", c.szNode, "crate.xml"}, dir.Path());
        EXPECT_EQ(run.iStatus, c.iStatus) << run.szErr;
        if (c.szError)
        {
            EXPECT_NE(run.szErr.find(c.szError), std::string::npos) << run.szErr;
            EXPECT_EQ(run.szOut, "");
        }
        struct stat after;
        ASSERT_EQ(::stat(dir.File(c.szNode).c_str(), &after), 0);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(after.st_ino, before.st_ino);
        // Nothing else in the folder: no temporary file, no stray output.
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"crate.xml", c.szNode}));
    }
}
