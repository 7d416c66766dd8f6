#include "veltrask/atomicfile.h"

#include "veltrask/failure.h"
#include "veltrask/interruptcleanup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltrask
{

namespace
{
// Six characters from [A-Za-z0-9], from a generator of the calling thread.
std::string RandomSuffix()
{
    static const char szAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator(
        std::random_device{}() ^
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (uint64_t(::getpid()) << 32) ^ std::hash<std::thread::id>{}(std::this_thread::get_id()));
    std::string szSuffix(6, 'X');
    for (char& c : szSuffix)
        c = szAlphabet[generator() % (sizeof szAlphabet - 1)];
    return szSuffix;
}
// The staging area of the calling thread (StagingScope), or null.
thread_local StagingArea* g_pStagingArea = nullptr;

// Creates a new file under szDir + ".partial-" + a random suffix, exclusively, and enters
// it (or the folder, for bFolder) in the table of the interrupt handler before any
// interrupt can see it exist unregistered. Returns the descriptor (or 0 for a folder), or
// -1 with errno set.
int CreateTemporary(const std::string& szDir, bool bFolder, std::string& szPath, int& iSlot)
{
    // open() with O_EXCL under a fresh random name instead of mkostemp: the kernel then
    // gives the file the permissions any other newly created file gets (0666 less the
    // umask) without reading the process-wide umask, which is not safe while other
    // threads create files.
    interruptcleanup::CreationGuard guard;
    for (int iAttempt = 0; iAttempt < 100; ++iAttempt)
    {
        szPath = szDir + ".partial-" + RandomSuffix();
        int iFd = bFolder ? ::mkdir(szPath.c_str(), 0700)
                          : ::open(szPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (iFd >= 0)
        {
            iSlot = bFolder ? interruptcleanup::RegisterFolder(szPath.c_str())
                            : interruptcleanup::Register(szPath.c_str());
            return iFd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}
} // namespace

StagingArea::~StagingArea()
{
    for (auto& entry : m_lsFolders)
    {
        Folder& folder = entry.second;
        if (folder.szPath.empty())
            continue;
        ::rmdir(folder.szPath.c_str());
        interruptcleanup::Unregister(folder.iCleanupSlot);
    }
}

const std::string& StagingArea::FolderIn(const std::string& szDir)
{
    auto itFound = m_lsFolders.find(szDir);
    if (itFound == m_lsFolders.end())
        return m_lsFolders[szDir].szPath; // the first output there: none
    Folder& folder = itFound->second;
    if (!folder.bTried)
    {
        folder.bTried = true;
        if (CreateTemporary(szDir, true, folder.szPath, folder.iCleanupSlot) < 0)
            folder.szPath.clear();
        else
            folder.szPath += '/';
    }
    return folder.szPath;
}

StagingScope::StagingScope(StagingArea* pArea) : m_pPrevious(g_pStagingArea)
{
    g_pStagingArea = pArea;
}

StagingScope::~StagingScope()
{
    g_pStagingArea = m_pPrevious;
}

std::string FollowLinks(const std::string& szPath)
{
    std::string szCurrent = szPath;
    for (int iHop = 0; iHop < 40; ++iHop)
    {
        struct stat info;
        if (::lstat(szCurrent.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return szCurrent;
        std::string szLink(size_t(info.st_size > 0 ? info.st_size : 256), '\0');
        ssize_t iLength = ::readlink(szCurrent.c_str(), szLink.data(), szLink.size());
        if (iLength <= 0)
            return szCurrent;
        szLink.resize(size_t(iLength));
        if (szLink[0] != '/')
        {
            std::string::size_type uiSlash = szCurrent.rfind('/');
            if (uiSlash != std::string::npos)
                szLink = szCurrent.substr(0, uiSlash + 1) + szLink;
        }
        szCurrent = szLink;
    }
    return szCurrent; // a loop: the system's own error (ELOOP) comes when it is opened
}

bool IdentifyFile(const std::string& szPath, FileIdentity& identity)
{
    struct stat info;
    if (::stat(szPath.c_str(), &info) != 0)
        return false;
    identity.uiDevice = uint64_t(info.st_dev);
    identity.uiInode = uint64_t(info.st_ino);
    return true;
}

namespace
{
// Whether the regular files szA and szB hold the same bytes; false when either cannot be
// read (the caller then replaces the file, as without the comparison).
bool SameContent(const std::string& szA, const std::string& szB)
{
    struct stat infoA, infoB;
    if (::stat(szA.c_str(), &infoA) != 0 || ::stat(szB.c_str(), &infoB) != 0 ||
        !S_ISREG(infoA.st_mode) || !S_ISREG(infoB.st_mode) || infoA.st_size != infoB.st_size)
        return false;
    int iA = ::open(szA.c_str(), O_RDONLY | O_CLOEXEC);
    int iB = iA < 0 ? -1 : ::open(szB.c_str(), O_RDONLY | O_CLOEXEC);
    bool bSame = iA >= 0 && iB >= 0;
    std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
    while (bSame)
    {
        ssize_t iReadA = ::read(iA, bufferA.data(), bufferA.size());
        ssize_t iReadB = iReadA <= 0 ? iReadA : ::read(iB, bufferB.data(), size_t(iReadA));
        if (iReadA < 0 || iReadB != iReadA)
            bSame = false;
        else if (iReadA == 0)
            break;
        else
            bSame = std::equal(bufferA.begin(), bufferA.begin() + iReadA, bufferB.begin());
    }
    if (iA >= 0)
        ::close(iA);
    if (iB >= 0)
        ::close(iB);
    return bSame;
}
} // namespace

AtomicFile::~AtomicFile()
{
    Discard();
}

bool AtomicFile::Create(const std::string& szTargetPath)
{
    Discard();
    m_szTargetPath = szTargetPath;
    // One lstat for the usual target, a new name or a regular file; links are followed
    // to the file they lead to, which is then looked at itself.
    std::string szFinalPath = szTargetPath;
    struct stat info;
    bool bFound = ::lstat(szTargetPath.c_str(), &info) == 0;
    if (bFound && S_ISLNK(info.st_mode))
    {
        szFinalPath = FollowLinks(szTargetPath);
        bFound = ::stat(szFinalPath.c_str(), &info) == 0;
    }
    m_bTargetFound = bFound;
    m_target = bFound ? FileIdentity{uint64_t(info.st_dev), uint64_t(info.st_ino)} : FileIdentity();
    if (bFound && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    {
        m_bInMemory = true;
        m_szDirectPath = szFinalPath;
        m_uiWriteCalls = 0;
        return true;
    }

    // The temporary file lives in the target's directory (or in this thread's folder
    // there) so that the final rename never crosses file systems. Its name does not
    // contain the target's name: a file left by a killed run must never look like an input
    // ("*.xml*") to a later batch.
    std::string::size_type uiSlash = szFinalPath.rfind('/');
    std::string szDir = uiSlash == std::string::npos ? "" : szFinalPath.substr(0, uiSlash + 1);
    std::string szTempPath;
    int iFd = -1;
    if (g_pStagingArea)
    {
        const std::string& szFolder = g_pStagingArea->FolderIn(szDir);
        if (!szFolder.empty())
            iFd = CreateTemporary(szFolder, false, szTempPath, m_iCleanupSlot);
    }
    if (iFd < 0)
        iFd = CreateTemporary(szDir, false, szTempPath, m_iCleanupSlot);
    if (iFd < 0)
        return false;

    m_iFd = iFd;
    m_szTempPath = szTempPath;
    m_szDirectPath = szFinalPath; // renamed over at the commit
    m_uiWriteCalls = 0;
    return true;
}

void AtomicFile::CreateStream(int iFd, const std::string& szName)
{
    Discard();
    m_szTargetPath = szName;
    m_bTargetFound = false;
    m_bInMemory = true;
    m_iStreamFd = iFd;
    m_uiWriteCalls = 0;
}

void AtomicFile::Write(const uint8_t* pData, size_t uiSize)
{
    WriteAll(pData, uiSize, nullptr);
}

void AtomicFile::WriteAt(uint64_t uiOffset, const uint8_t* pData, size_t uiSize)
{
    WriteAll(pData, uiSize, &uiOffset);
}

void AtomicFile::WriteToMemory(const uint8_t* pData, size_t uiSize, uint64_t* pOffset)
{
    ++m_uiWriteCalls;
    uint64_t uiOffset = pOffset ? *pOffset : m_lsBytes.size();
    if (uiOffset + uiSize > m_lsBytes.size())
        m_lsBytes.resize(size_t(uiOffset + uiSize));
    std::copy(pData, pData + uiSize, m_lsBytes.begin() + ptrdiff_t(uiOffset));
}

void AtomicFile::WriteAll(const uint8_t* pData, size_t uiSize, uint64_t* pOffset)
{
    if (m_bInMemory)
        return WriteToMemory(pData, uiSize, pOffset);
    // write() and pwrite() may write less than asked (a signal, a nearly full disk):
    // go on until everything is written or the system reports why it cannot be.
    while (uiSize > 0)
    {
        ssize_t iWritten = pOffset ? ::pwrite(m_iFd, pData, uiSize, off_t(*pOffset))
                                   : ::write(m_iFd, pData, uiSize);
        ++m_uiWriteCalls;
        if (iWritten < 0)
        {
            if (errno == EINTR)
                continue;
            Fail("write to", errno);
        }
        if (iWritten == 0)
            Fail("write to", EIO);
        pData += iWritten;
        uiSize -= size_t(iWritten);
        if (pOffset)
            *pOffset += uint64_t(iWritten);
    }
}

void AtomicFile::CommitFromMemory()
{
    // Opened only now: a conversion that fails before its commit never touches the target,
    // and a FIFO is opened once there is something to give its reader.
    int iFd = m_iStreamFd;
    if (iFd < 0)
    {
        iFd = ::open(m_szDirectPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (iFd < 0)
            Fail("open", errno);
    }
    std::vector<uint8_t> lsBytes = std::move(m_lsBytes);
    m_bInMemory = false; // the writes below go to the descriptor
    m_iFd = iFd;
    const uint8_t* pData = lsBytes.data();
    size_t uiSize = lsBytes.size();
    while (uiSize > 0)
    {
        ssize_t iWritten = ::write(iFd, pData, uiSize);
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0)
        {
            int iErr = iWritten < 0 ? errno : EIO;
            if (m_iStreamFd >= 0)
                m_iFd = -1; // not ours to close
            Fail("write to", iErr);
        }
        pData += iWritten;
        uiSize -= size_t(iWritten);
    }
    m_iFd = -1;
    if (m_iStreamFd < 0 && ::close(iFd) != 0)
        throw IoFailure("Unable to close output file " + m_szTargetPath + ": " +
                        std::strerror(errno));
    m_iStreamFd = -1;
}

void AtomicFile::Close()
{
    if (m_iFd < 0 || m_bInMemory)
        return;
    int iFd = m_iFd;
    m_iFd = -1;
    if (::close(iFd) != 0)
    {
        int iErr = errno;
        interruptcleanup::WaitIfInterrupted();
        ::unlink(m_szTempPath.c_str());
        ForgetTempPath();
        throw IoFailure("Unable to close output file " + m_szTargetPath + ": " +
                        std::strerror(iErr));
    }
}

void AtomicFile::Commit()
{
    if (m_bInMemory)
        return CommitFromMemory();
    Close();
    if (std::rename(m_szTempPath.c_str(), m_szDirectPath.c_str()) != 0)
    {
        int iErr = errno;
        interruptcleanup::WaitIfInterrupted(); // the handler may have removed the file
        ::unlink(m_szTempPath.c_str());
        ForgetTempPath();
        throw IoFailure("Unable to replace output file " + m_szTargetPath + ": " +
                        std::strerror(iErr));
    }
    ForgetTempPath();
}

bool AtomicFile::CommitUnlessUnchanged()
{
    if (!m_bInMemory)
    {
        Close();
        if (SameContent(m_szTempPath, m_szDirectPath))
        {
            Discard();
            return false;
        }
    }
    Commit();
    return true;
}

void AtomicFile::Discard() noexcept
{
    m_bInMemory = false;
    m_lsBytes = std::vector<uint8_t>();
    m_iStreamFd = -1;
    if (m_iFd >= 0)
    {
        ::close(m_iFd);
        m_iFd = -1;
    }
    if (!m_szTempPath.empty())
    {
        ::unlink(m_szTempPath.c_str());
        ForgetTempPath();
    }
}

void AtomicFile::ForgetTempPath() noexcept
{
    // Only once the file is renamed or removed: until then an interrupt must find it.
    interruptcleanup::Unregister(m_iCleanupSlot);
    m_iCleanupSlot = -1;
    m_szTempPath.clear();
}

void AtomicFile::Fail(const char* szWhat, int iErrno)
{
    interruptcleanup::WaitIfInterrupted();
    Discard();
    throw IoFailure(std::string("Unable to ") + szWhat + " output file " + m_szTargetPath + ": " +
                    std::strerror(iErrno));
}

} // namespace veltrask
