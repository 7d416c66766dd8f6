#include "veltrask/atomicfile.h"

#include "veltrask/failure.h"
#include "veltrask/interruptcleanup.h"
#include "veltrask/system.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>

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
        (uint64_t(sys::ProcessId()) << 32) ^
        std::hash<std::thread::id>{}(std::this_thread::get_id()));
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
    // Opened exclusively under a fresh random name instead of mkostemp: the kernel then
    // gives the file the permissions any other newly created file gets (0666 less the
    // umask) without reading the process-wide umask, which is not safe while other
    // threads create files.
    interruptcleanup::CreationGuard guard;
    for (int iAttempt = 0; iAttempt < 100; ++iAttempt)
    {
        szPath = szDir + ".partial-" + RandomSuffix();
        int iFd =
            bFolder ? sys::MakePrivateFolder(szPath) : sys::Open(szPath, sys::openCreateExclusive);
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
        sys::RemoveFolder(folder.szPath.c_str());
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
        // Listed before this thread's folder is made there; the names of a directory of
        // very many are not kept (every target there is looked at).
        const size_t uiMaxNames = 65536;
        std::vector<std::string> lsNames;
        folder.bListed = sys::ListFolderNames(szDir, uiMaxNames, lsNames);
        if (folder.bListed)
            folder.setNames.insert(std::make_move_iterator(lsNames.begin()),
                                   std::make_move_iterator(lsNames.end()));
        if (CreateTemporary(szDir, true, folder.szPath, folder.iCleanupSlot) < 0)
            folder.szPath.clear();
        else
            folder.szPath += '/';
    }
    return folder.szPath;
}

bool StagingArea::MayHold(const std::string& szDir, const std::string& szName) const
{
    auto itFound = m_lsFolders.find(szDir);
    if (itFound == m_lsFolders.end() || !itFound->second.bListed)
        return true;
    return itFound->second.setNames.count(szName) != 0;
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
        std::string szLink;
        if (!sys::ReadLink(szCurrent, szLink))
            return szCurrent;
        if (!sys::IsAbsolute(szLink))
            szLink = szCurrent.substr(0, sys::FolderPartLength(szCurrent)) + szLink;
        szCurrent = szLink;
    }
    return szCurrent; // a loop: the system's own error (ELOOP) comes when it is opened
}

bool IdentifyFile(const std::string& szPath, FileIdentity& identity)
{
    sys::FileStatus status;
    if (!sys::Stat(szPath, status))
        return false;
    identity.uiDevice = status.uiDevice;
    identity.uiInode = status.uiInode;
    return true;
}

namespace
{
// Whether the regular files szA and szB hold the same bytes; false when either cannot be
// read (the caller then replaces the file, as without the comparison).
bool SameContent(const std::string& szA, const std::string& szB)
{
    sys::FileStatus statusA, statusB;
    if (!sys::Stat(szA, statusA) || !sys::Stat(szB, statusB) ||
        statusA.eKind != sys::FileKind::regular || statusB.eKind != sys::FileKind::regular ||
        statusA.uiSize != statusB.uiSize)
        return false;
    int iA = sys::Open(szA, sys::openRead);
    int iB = iA < 0 ? -1 : sys::Open(szB, sys::openRead);
    bool bSame = iA >= 0 && iB >= 0;
    std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
    while (bSame)
    {
        std::ptrdiff_t iReadA = sys::Read(iA, bufferA.data(), bufferA.size());
        std::ptrdiff_t iReadB =
            iReadA <= 0 ? iReadA : sys::Read(iB, bufferB.data(), size_t(iReadA));
        if (iReadA < 0 || iReadB != iReadA)
            bSame = false;
        else if (iReadA == 0)
            break;
        else
            bSame = std::equal(bufferA.begin(), bufferA.begin() + iReadA, bufferB.begin());
    }
    if (iA >= 0)
        sys::Close(iA);
    if (iB >= 0)
        sys::Close(iB);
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
    // One lstat for the usual target, a new name or a regular file (none for a name the
    // staging area's listing of its folder lacks); links are followed to the file they
    // lead to, which is then looked at itself.
    std::string szFinalPath = szTargetPath;
    sys::FileStatus info;
    const size_t uiFolderLength = sys::FolderPartLength(szTargetPath);
    bool bFound = false;
    if (!g_pStagingArea || g_pStagingArea->MayHold(szTargetPath.substr(0, uiFolderLength),
                                                   szTargetPath.substr(uiFolderLength)))
        bFound = sys::StatLink(szTargetPath, info);
    if (bFound && info.eKind == sys::FileKind::link)
    {
        szFinalPath = FollowLinks(szTargetPath);
        bFound = sys::Stat(szFinalPath, info);
    }
    m_bTargetFound = bFound;
    m_target = bFound ? FileIdentity{info.uiDevice, info.uiInode} : FileIdentity();
    if (bFound && info.eKind == sys::FileKind::other)
    {
        m_bInMemory = true;
        m_szDirectPath = szFinalPath;
        m_uiWriteCalls = 0;
        m_uiSize = 0;
        return true;
    }

    // The temporary file lives in the target's directory (or in this thread's folder
    // there) so that the final rename never crosses file systems. Its name does not
    // contain the target's name: a file left by a killed run must never look like an input
    // ("*.xml*") to a later batch.
    std::string szDir = szFinalPath.substr(0, sys::FolderPartLength(szFinalPath));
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
    m_uiSize = 0;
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
    m_uiSize = 0;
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
    m_uiSize = pOffset ? std::max(m_uiSize, *pOffset + uiSize) : m_uiSize + uiSize;
    if (m_bInMemory)
        return WriteToMemory(pData, uiSize, pOffset);
    // write() and pwrite() may write less than asked (a signal, a nearly full disk):
    // go on until everything is written or the system reports why it cannot be.
    while (uiSize > 0)
    {
        std::ptrdiff_t iWritten = pOffset ? sys::WriteAt(m_iFd, pData, uiSize, *pOffset)
                                          : sys::Write(m_iFd, pData, uiSize);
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
        iFd = sys::Open(m_szDirectPath, sys::openWriteExisting);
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
        std::ptrdiff_t iWritten = sys::Write(iFd, pData, uiSize);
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
    if (m_iStreamFd < 0 && sys::Close(iFd) != 0)
        throw IoFailure("Unable to close output file " + m_szTargetPath + ": " +
                        sys::ErrorText(errno));
    m_iStreamFd = -1;
}

void AtomicFile::Close()
{
    if (m_iFd < 0 || m_bInMemory)
        return;
    int iFd = m_iFd;
    m_iFd = -1;
    if (sys::Close(iFd) != 0)
    {
        int iErr = errno;
        interruptcleanup::WaitIfInterrupted();
        sys::Remove(m_szTempPath.c_str());
        ForgetTempPath();
        throw IoFailure("Unable to close output file " + m_szTargetPath + ": " +
                        sys::ErrorText(iErr));
    }
}

void AtomicFile::Commit()
{
    if (m_bInMemory)
        return CommitFromMemory();
    Close();
    if (int iErr = sys::Replace(m_szTempPath, m_szDirectPath))
    {
        interruptcleanup::WaitIfInterrupted(); // the handler may have removed the file
        sys::Remove(m_szTempPath.c_str());
        ForgetTempPath();
        throw IoFailure("Unable to replace output file " + m_szTargetPath + ": " +
                        sys::ErrorText(iErr));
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
        sys::Close(m_iFd);
        m_iFd = -1;
    }
    if (!m_szTempPath.empty())
    {
        sys::Remove(m_szTempPath.c_str());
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
                    sys::ErrorText(iErrno));
}

} // namespace veltrask
