// Interrupts: SIGINT, SIGTERM and SIGHUP remove every unfinished output, keep the outputs
// in place, and end the process by the signal.
#include "testfiles.h"
#include "veltrask/atomicfile.h"
#include "veltrask/interruptcleanup.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace veltrask;

namespace
{
// An object document whose output grows with meshCount by 8 bytes per submesh.
std::string SubMeshDocument(const char* szMeshCount)
{
    return std::string("<ENTITY name=\"grid\" static=\"false\">\n"
                       "  <TRANSFORMATION>\n"
                       "    <TRANSLATION x=\"0\" y=\"0\" z=\"0\"/>\n"
                       "    <ROTATION x=\"0\" y=\"0\" z=\"0\"/>\n"
                       "    <SCALING x=\"1\" y=\"1\" z=\"1\"/>\n"
                       "  </TRANSFORMATION>\n"
                       "  <LOD_SUBMESH meshCount=\"") +
           szMeshCount +
           "\"><LODLEVEL index=\"0\" start=\"0\" end=\"10\"/></LOD_SUBMESH>\n"
           "</ENTITY>\n";
}

std::vector<std::string> PartialFiles(const TempDir& dir)
{
    std::vector<std::string> lsFound;
    for (const std::string& szName : dir.Entries())
        if (szName.rfind(".partial-", 0) == 0)
            lsFound.push_back(szName);
    return lsFound;
}

off_t FileSize(const std::string& szPath)
{
    struct stat info;
    return stat(szPath.c_str(), &info) == 0 ? info.st_size : -1;
}

// Starts veltrask on szInput in szDir with the interrupt signals at their default
// disposition (a test runner may start us with some of them ignored, which the
// converter keeps). A file size limit guards the disk should the signal come too late.
pid_t StartVeltrask(const std::string& szDir, const std::string& szInput)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    for (int iSignal : {SIGINT, SIGTERM, SIGHUP})
        signal(iSignal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {rlim_t(1) << 30, rlim_t(1) << 30};
    setrlimit(RLIMIT_FSIZE, &limit);
    int iNull = open("/dev/null", O_RDWR);
    dup2(iNull, 0);
    dup2(iNull, 1);
    dup2(iNull, 2);
    if (chdir(szDir.c_str()) != 0)
        _exit(126);
    execl(VELTRASK_EXE, VELTRASK_EXE, szInput.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}
} // namespace

TEST(Interrupt, RunningConversionLeavesNoTemporaryFileAndKeepsThePreviousOutput)
{
    for (int iSignal : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE(strsignal(iSignal));
        TempDir dir;
        dir.Write("grid.xml", SubMeshDocument("2"));
        ASSERT_EQ(RunVeltraskProcess({"grid.xml"}, dir.Path()).iStatus, 0);
        const std::vector<uint8_t> previous = ReadFileBytes(dir.File("grid.object"));
        ASSERT_FALSE(previous.empty());

        // 500 million submeshes: a 4 GB output, interrupted while it is being written.
        dir.Write("grid.xml", SubMeshDocument("500000000"));
        pid_t pid = StartVeltrask(dir.Path(), "grid.xml");
        ASSERT_GT(pid, 0);
        bool bSignalled = false;
        off_t iLastSize = -1;
        int iWaitStatus = 0;
        bool bEnded = false;
        for (int iPoll = 0; iPoll < 60000 && !bSignalled; ++iPoll)
        {
            if (waitpid(pid, &iWaitStatus, WNOHANG) == pid)
            {
                bEnded = true;
                break;
            }
            std::vector<std::string> lsPartial = PartialFiles(dir);
            off_t iSize = lsPartial.size() == 1 ? FileSize(dir.File(lsPartial[0])) : -1;
            if (iLastSize > 0 && iSize > iLastSize)
            {
                kill(pid, iSignal); // the temporary file exists and grows
                bSignalled = true;
            }
            iLastSize = iSize;
            usleep(1000);
        }
        if (!bEnded)
        {
            if (!bSignalled)
                kill(pid, SIGKILL);
            waitpid(pid, &iWaitStatus, 0);
        }
        ASSERT_TRUE(bSignalled) << "the conversion ended before its output was seen growing";
        ASSERT_TRUE(WIFSIGNALED(iWaitStatus)) << "exit status " << WEXITSTATUS(iWaitStatus);
        EXPECT_EQ(WTERMSIG(iWaitStatus), iSignal);
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"grid.object", "grid.xml"}));
        EXPECT_EQ(ReadFileBytes(dir.File("grid.object")), previous);
    }
}

TEST(Interrupt, StatusSeenByAShellIs128PlusTheSignal)
{
    TempDir dir;
    dir.Write("grid.xml", SubMeshDocument("500000000"));
    // The shell starts the converter, lets it write, interrupts it and reports its status.
    const std::string szScript =
        std::string("trap '' XFSZ; ulimit -f 2097152; ") + VELTRASK_EXE +
        " grid.xml & pid=$!; "
        "i=0; while ! ls -a | grep -q '^\\.partial-' && [ $i -lt 3000 ]; do sleep 0.01; "
        "i=$((i + 1)); done; sleep 0.05; "
        "kill -TERM $pid; wait $pid; echo \"status $?\"";
    ProcessResult result = RunProcess("/bin/sh", {"-c", szScript}, dir.Path());
    EXPECT_EQ(result.szOut, "status 143\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"grid.xml"});
}

TEST(Interrupt, TemporaryFilesOfEveryThreadAreRemoved)
{
    // Threads create, fill, commit and discard outputs, as parallel conversions do (the
    // slots of the table are taken and freed again), then each holds one unfinished
    // output open until SIGTERM ends the process.
    constexpr int iThreads = 8;
    constexpr int iRounds = 50;
    constexpr size_t uiFileSize = 4 * 4096;
    TempDir dir;
    for (int i = 0; i < iThreads; ++i)
        dir.Write("out" + std::to_string(i), "previous output " + std::to_string(i));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        signal(SIGTERM, SIG_DFL);
        InstallInterruptCleanup();
        std::atomic<int> iHolding{0};
        for (int i = 0; i < iThreads; ++i)
            std::thread(
                [&dir, &iHolding, i]
                {
                    std::vector<uint8_t> buffer(4096, uint8_t('a' + i));
                    for (int iRound = 0;; ++iRound)
                    {
                        AtomicFile file;
                        if (!file.Create(dir.File("out" + std::to_string(i))))
                            _exit(20);
                        for (size_t uiDone = 0; uiDone < uiFileSize; uiDone += buffer.size())
                            file.Write(buffer.data(), buffer.size());
                        if (iRound == iRounds)
                        {
                            ++iHolding;
                            for (;;)
                                pause();
                        }
                        if (iRound % 2 == 1)
                            file.Commit();
                        else
                            file.Discard();
                    }
                })
                .detach();
        while (iHolding.load() < iThreads)
            usleep(100);
        kill(getpid(), SIGTERM);
        for (;;)
            pause();
    }
    int iWaitStatus = 0;
    waitpid(pid, &iWaitStatus, 0);
    ASSERT_TRUE(WIFSIGNALED(iWaitStatus)) << "exit status " << WEXITSTATUS(iWaitStatus);
    EXPECT_EQ(WTERMSIG(iWaitStatus), SIGTERM);
    std::vector<std::string> lsExpected;
    for (int i = 0; i < iThreads; ++i)
        lsExpected.push_back("out" + std::to_string(i));
    EXPECT_EQ(dir.Entries(), lsExpected);
    // Each output is the last one committed.
    for (int i = 0; i < iThreads; ++i)
        EXPECT_EQ(ReadFileText(dir.File("out" + std::to_string(i))),
                  std::string(uiFileSize, char('a' + i)))
            << "out" << i;
}

TEST(Interrupt, TableOfTemporaryFiles)
{
    // In a child: removing the registered files marks the process as interrupted.
    TempDir dir;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        int iFailure = 0;
        auto check = [&iFailure](bool bOk, int iCode)
        {
            if (!bOk && iFailure == 0)
                iFailure = iCode;
        };
        std::string szKept = dir.Write("kept", "x");
        std::string szGone = dir.Write("gone", "x");
        std::string szAlsoGone = dir.Write("also gone", "x");
        int iKept = interruptcleanup::Register(szKept.c_str());
        int iGone = interruptcleanup::Register(szGone.c_str());
        int iAlsoGone = interruptcleanup::Register(szAlsoGone.c_str());
        check(iKept >= 0 && iGone >= 0 && iAlsoGone >= 0, 10);
        check(iKept != iGone && iGone != iAlsoGone && iKept != iAlsoGone, 11);
        interruptcleanup::Unregister(iKept);
        // A path longer than a slot is refused, not cut.
        std::string szLong(interruptcleanup::uiSlotPathSize, 'p');
        check(interruptcleanup::Register(szLong.c_str()) == -1, 12);
        // The table grows past its first block: files of several blocks each get a slot
        // of their own and are all removed; a freed slot is taken again.
        std::vector<std::string> lsMany;
        std::set<int> lsSlots;
        for (size_t i = 0; i < 3 * interruptcleanup::uiSlotCount; ++i)
        {
            lsMany.push_back(dir.Write("many" + std::to_string(i), "x"));
            lsSlots.insert(interruptcleanup::Register(lsMany.back().c_str()));
        }
        check(lsSlots.size() == lsMany.size() && *lsSlots.begin() >= 0, 13);
        int iLast = *lsSlots.rbegin();
        interruptcleanup::Unregister(iLast);
        check(interruptcleanup::Register(lsMany.back().c_str()) == iLast, 14);

        interruptcleanup::RemoveRegisteredFiles();
        check(FileExists(szKept), 15);
        check(!FileExists(szGone) && !FileExists(szAlsoGone), 16);
        for (const std::string& szMany : lsMany)
            check(!FileExists(szMany), 17);
        _exit(iFailure);
    }
    int iWaitStatus = 0;
    waitpid(pid, &iWaitStatus, 0);
    ASSERT_TRUE(WIFEXITED(iWaitStatus));
    EXPECT_EQ(WEXITSTATUS(iWaitStatus), 0) << "the check with this number failed";
}

TEST(Interrupt, ManyJobsLeaveNoTemporaryFile)
{
    // With -j 300 a run holds far more unfinished outputs than the table's first block:
    // a slow first document keeps the finished outputs of the others waiting for their
    // turn. The signal comes once more than a block's worth of them exist. They are in the
    // threads' folders of temporary files, which must go as well.
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("docs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
    // The first one's 800 MB take long enough to write for the others to pile up behind it
    // even on a busy machine (the signal comes long before it is done).
    dir.Write("docs/a.xml", SubMeshDocument("100000000"));
    for (int i = 0; i < 600; ++i)
        dir.Write("docs/b" + std::to_string(1000 + i) + ".xml", SubMeshDocument("10"));
    // "held" is the count that let the signal go (a later count may be lower, once the
    // first document is done and the others are being committed).
    const std::string szScript =
        std::string("trap '' XFSZ; ulimit -f 2097152; ") + VELTRASK_EXE +
        " -q -j 300 -d out docs & pid=$!; "
        "i=0; while n=$(find out -type f -name '.partial-*' | wc -l); [ \"$n\" -le " +
        std::to_string(interruptcleanup::uiSlotCount) +
        " ] && kill -0 $pid 2>/dev/null && [ $i -lt 3000 ]; do sleep 0.01; i=$((i + 1)); done; "
        "echo \"held $n\"; "
        "kill -TERM $pid; wait $pid; echo \"status $?\"; "
        "echo \"left $(find out -name '.partial-*' | wc -l)\"";
    ProcessResult result = RunProcess("/bin/sh", {"-c", szScript}, dir.Path());
    int iHeld = -1;
    ASSERT_EQ(std::sscanf(result.szOut.c_str(), "held %d", &iHeld), 1) << result.szOut;
    ASSERT_GT(iHeld, int(interruptcleanup::uiSlotCount)) << result.szOut;
    EXPECT_NE(result.szOut.find("status 143\n"), std::string::npos) << result.szOut;
    EXPECT_NE(result.szOut.find("left 0\n"), std::string::npos) << result.szOut;
}

TEST(Interrupt, FileSizeLimitFailsTheWriteAndLeavesNothing)
{
    // Past `ulimit -f` the system sends SIGXFSZ, whose default kills the process with its
    // temporary file at the limit's size; the converter takes the failed write instead.
    TempDir dir;
    dir.Write("grid.xml", SubMeshDocument("1000000"));
    const std::string szScript = std::string("ulimit -f 100; ") + VELTRASK_EXE +
                                 " -o grid.object grid.xml; echo \"status $?\"";
    ProcessResult result = RunProcess("/bin/sh", {"-c", szScript}, dir.Path());
    EXPECT_EQ(result.szOut, "status 1\n");
    EXPECT_NE(result.szErr.find("Unable to write to output file grid.object: File too large"),
              std::string::npos)
        << result.szErr;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"grid.xml"});
}
