#include "veltrask/atomicfile.h"

#include "veltrask/failure.h"
#include "veltrask/interruptcleanup.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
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
} // namespace

AtomicFile::~AtomicFile()
{
    Discard();
}

bool AtomicFile::Create(const std::string& szTargetPath)
{
    Discard();
    m_szTargetPath = szTargetPath;

    // The temporary file lives in the target's directory so that the final rename
    // never crosses file systems. Its name does not contain the target's name: a file
    // left by a killed run must never look like an input ("*.xml*") to a later batch.
    std::string::size_type uiSlash = szTargetPath.rfind('/');
    std::string szDir = uiSlash == std::string::npos ? "" : szTargetPath.substr(0, uiSlash + 1);
    // open() with O_EXCL under a fresh random name instead of mkostemp: the kernel then
    // gives the file the permissions any other newly created file gets (0666 less the
    // umask) without reading the process-wide umask, which is not safe while other
    // threads create files. The file is entered in the table of files an interrupt
    // removes before any interrupt can see it exist unregistered.
    int iFd = -1;
    std::string szTempPath;
    {
        interruptcleanup::CreationGuard guard;
        for (int iAttempt = 0; iAttempt < 100 && iFd < 0; ++iAttempt)
        {
            szTempPath = szDir + ".partial-" + RandomSuffix();
            iFd = ::open(szTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (iFd < 0 && errno != EEXIST)
                return false;
        }
        if (iFd < 0)
            return false;
        m_iCleanupSlot = interruptcleanup::Register(szTempPath.c_str());
    }

    m_iFd = iFd;
    m_szTempPath = szTempPath;
    m_uiWriteCalls = 0;
    return true;
}

void AtomicFile::Write(const uint8_t* pData, size_t uiSize)
{
    WriteAll(pData, uiSize, nullptr);
}

void AtomicFile::WriteAt(uint64_t uiOffset, const uint8_t* pData, size_t uiSize)
{
    WriteAll(pData, uiSize, &uiOffset);
}

void AtomicFile::WriteAll(const uint8_t* pData, size_t uiSize, uint64_t* pOffset)
{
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

void AtomicFile::Commit()
{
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
    if (std::rename(m_szTempPath.c_str(), m_szTargetPath.c_str()) != 0)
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

void AtomicFile::Discard() noexcept
{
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
