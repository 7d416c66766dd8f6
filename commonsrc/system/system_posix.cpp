// The system layer on POSIX systems: paths are bytes, passed through unchanged.
#ifndef _WIN32

#include "veltrask/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltrask
{

namespace sys
{
namespace
{
// Shared by the three status calls, so they classify alike; only what the system call before it
// reported differs, which is how lstat leads to a link here and stat to its target.
void Fill(const struct stat& info, FileStatus& status)
{
    status.eKind = S_ISREG(info.st_mode)   ? FileKind::regular
                   : S_ISDIR(info.st_mode) ? FileKind::directory
                   : S_ISLNK(info.st_mode) ? FileKind::link
                                           : FileKind::other;
    // st_size is signed, and a negative value cast directly would turn into an enormous size.
    status.uiSize = info.st_size > 0 ? uint64_t(info.st_size) : 0;
    status.uiDevice = uint64_t(info.st_dev);
    status.uiInode = uint64_t(info.st_ino);
}
} // namespace

int Open(const std::string& szPath, OpenMode eMode)
{
    switch (eMode)
    {
    case openRead:
        return ::open(szPath.c_str(), O_RDONLY | O_CLOEXEC);
    // O_NONBLOCK stays set on the descriptor, so a later Read of a FIFO can fail with EAGAIN while
    // a writer has sent nothing yet.
    case openReadNonBlocking:
        return ::open(szPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    case openWriteExisting:
        return ::open(szPath.c_str(), O_WRONLY | O_CLOEXEC);
    case openCreateExclusive:
        // 0666 less the umask, applied by the kernel: the permissions any new file gets.
        return ::open(szPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    // Reached only by a value outside the enumerators; errno is set so that -1 still comes with a
    // reason.
    errno = EINVAL;
    return -1;
}

int Close(int iFd)
{
    return ::close(iFd);
}

// The count may be less than uiSize, and 0 means the end of the file, so a caller that needs every
// byte has to loop.
std::ptrdiff_t Read(int iFd, void* pData, size_t uiSize)
{
    return ::read(iFd, pData, uiSize);
}

std::ptrdiff_t Write(int iFd, const void* pData, size_t uiSize)
{
    return ::write(iFd, pData, uiSize);
}

// pwrite needs a seekable file: on a pipe it fails with ESPIPE.
std::ptrdiff_t WriteAt(int iFd, const void* pData, size_t uiSize, uint64_t uiOffset)
{
    return ::pwrite(iFd, pData, uiSize, off_t(uiOffset));
}

std::FILE* OpenStream(const std::string& szPath, const char* szMode)
{
    return std::fopen(szPath.c_str(), szMode);
}

bool SeekStream(std::FILE* pFile, uint64_t uiOffset)
{
    return ::fseeko(pFile, off_t(uiOffset), SEEK_SET) == 0;
}

bool Stat(const std::string& szPath, FileStatus& status)
{
    struct stat info;
    if (::stat(szPath.c_str(), &info) != 0)
        return false;
    Fill(info, status);
    return true;
}

bool StatLink(const std::string& szPath, FileStatus& status)
{
    struct stat info;
    if (::lstat(szPath.c_str(), &info) != 0)
        return false;
    Fill(info, status);
    return true;
}

bool StatDescriptor(int iFd, FileStatus& status)
{
    struct stat info;
    if (::fstat(iFd, &info) != 0)
        return false;
    Fill(info, status);
    return true;
}

bool ReadLink(const std::string& szPath, std::string& szTarget)
{
    struct stat info;
    if (::lstat(szPath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return false;
    // Some links, such as those under /proc on Linux, report size 0, hence the 256 bytes. readlink
    // adds no terminator, so its count sets the final length: a target "a/b" gives 3.
    std::string szLink(size_t(info.st_size > 0 ? info.st_size : 256), '\0');
    ssize_t iLength = ::readlink(szPath.c_str(), szLink.data(), szLink.size());
    if (iLength <= 0)
        return false;
    szLink.resize(size_t(iLength));
    szTarget = szLink;
    return true;
}

// rename works only within one file system (EXDEV otherwise), so szFrom has to be made on the same
// one as szTo.
int Replace(const std::string& szFrom, const std::string& szTo)
{
    return std::rename(szFrom.c_str(), szTo.c_str()) == 0 ? 0 : errno;
}

// Takes a plain pointer: building a std::string could allocate, which a signal handler must not
// do.
int Remove(const char* szPath) noexcept
{
    return ::unlink(szPath);
}

int MakePrivateFolder(const std::string& szPath)
{
    return ::mkdir(szPath.c_str(), 0700);
}

int RemoveFolder(const char* szPath) noexcept
{
    return ::rmdir(szPath);
}

// After false, lsNames may hold the names read so far, so its content counts only with true.
bool ListFolderNames(const std::string& szFolder, size_t uiMaxNames,
                     std::vector<std::string>& lsNames)
{
    lsNames.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> pFolder(
        ::opendir(szFolder.empty() ? "." : szFolder.c_str()), ::closedir);
    if (!pFolder)
        return false;
    for (;;)
    {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end;
        // clearing it before each call keeps an older error from looking like a failed read.
        errno = 0;
        const dirent* pEntry = ::readdir(pFolder.get());
        if (!pEntry)
            return errno == 0; // the end, or a failure part way
        const char* szName = pEntry->d_name;
        if (szName[0] == '.' && (szName[1] == 0 || (szName[1] == '.' && szName[2] == 0)))
            continue;
        // Tested before adding, so exactly uiMaxNames entries still succeed: with a limit of 2,
        // the third name gives false.
        if (lsNames.size() == uiMaxNames)
            return false;
        lsNames.emplace_back(szName);
    }
}

std::string ErrorText(int iErrno)
{
    return std::strerror(iErrno);
}

// "a/b.xml" gives 2 and "b.xml" gives 0. For "out/" the result equals the size, which is how
// JoinPath knows that no separator is needed.
size_t FolderPartLength(const std::string& szPath)
{
    std::string::size_type uiSlash = szPath.rfind('/');
    return uiSlash == std::string::npos ? 0 : uiSlash + 1;
}

bool IsAbsolute(const std::string& szPath)
{
    return !szPath.empty() && szPath[0] == '/';
}

std::filesystem::path PathFromUtf8(const std::string& szPath)
{
    return std::filesystem::path(szPath);
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    return path.string();
}

std::string Utf8FromPathWithSlashes(const std::filesystem::path& path)
{
    return path.generic_string();
}

// POSIX streams make no difference between text and binary, so there is nothing to switch.
void PrepareStandardStreams() {}

bool IsColourTerminal(std::FILE* pStream)
{
    return ::isatty(::fileno(pStream)) != 0;
}

size_t OpenFileLimit()
{
    rlimit limit;
    // An unlimited or unknown limit becomes SIZE_MAX, so adding to the result can wrap around.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return size_t(limit.rlim_cur);
}

unsigned ProcessId()
{
    return unsigned(::getpid());
}

unsigned ProcessorsAvailable()
{
#if defined(__linux__)
    // Counts the processors in the affinity mask: a process confined to 2 of 16 gets 2. If the
    // call fails, the general count below is used.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
#endif
    // hardware_concurrency may return 0 when the number is unknown; max keeps the promised minimum
    // of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}
} // namespace sys

} // namespace veltrask

#endif
