#include "atomicfile.h"

#include "failure.h"
#include "interruptcleanup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    std::string szTemplate = szDir + ".partial-XXXXXX";
    std::vector<char> buffer(szTemplate.begin(), szTemplate.end());
    buffer.push_back('\0');
    // The file is entered in the table of files an interrupt removes before any
    // interrupt can see it exist unregistered.
    int iFd = -1;
    {
        interruptcleanup::CreationGuard guard;
        iFd = mkostemp(buffer.data(), O_CLOEXEC);
        if (iFd < 0)
            return false;
        m_iCleanupSlot = interruptcleanup::Register(buffer.data());
    }

    // mkostemp creates the file for its owner only; give the output the permissions
    // any other newly created file would get.
    mode_t uiMask = umask(0);
    umask(uiMask);
    if (fchmod(iFd, 0666 & ~uiMask) != 0)
    {
        int iErr = errno;
        close(iFd);
        unlink(buffer.data());
        interruptcleanup::Unregister(m_iCleanupSlot);
        m_iCleanupSlot = -1;
        errno = iErr;
        return false;
    }

    m_iFd = iFd;
    m_szTempPath = buffer.data();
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
