// The system layer on Windows: UTF-8 paths converted to UTF-16 for the system's wide
// functions, the C runtime's descriptors opened in binary mode and never inherited, and
// the Windows errors mapped onto errno values.
#ifdef _WIN32

#include "veltrask/system.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <vector>
#include <windows.h>

namespace veltrask
{

namespace sys
{
std::wstring Widen(const std::string& szText)
{
    if (szText.empty())
        return std::wstring();
    int iLength = ::MultiByteToWideChar(CP_UTF8, 0, szText.data(), int(szText.size()), nullptr, 0);
    std::wstring szWide(size_t(iLength > 0 ? iLength : 0), L'\0');
    if (iLength > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, szText.data(), int(szText.size()), szWide.data(),
                              iLength);
    return szWide;
}

std::string Narrow(const std::wstring& szWide)
{
    if (szWide.empty())
        return std::string();
    int iLength = ::WideCharToMultiByte(CP_UTF8, 0, szWide.data(), int(szWide.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string szText(size_t(iLength > 0 ? iLength : 0), '\0');
    if (iLength > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, szWide.data(), int(szWide.size()), szText.data(), iLength,
                              nullptr, nullptr);
    return szText;
}

int RunWithUtf8Arguments(int argc, wchar_t** argv, int (*fnMain)(int, char**))
{
    std::vector<std::string> lsArguments;
    for (int i = 0; i < argc; ++i)
        lsArguments.push_back(Narrow(argv[i]));
    std::vector<char*> lsPointers;
    for (std::string& szArgument : lsArguments)
        lsPointers.push_back(szArgument.data());
    lsPointers.push_back(nullptr);
    return fnMain(argc, lsPointers.data());
}

namespace
{
int ErrnoOf(DWORD dwError)
{
    switch (dwError)
    {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

// What the handle names; false with errno set.
bool StatHandle(HANDLE hFile, FileStatus& status)
{
    DWORD dwType = ::GetFileType(hFile);
    if (dwType != FILE_TYPE_DISK)
    {
        if (dwType == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
        {
            errno = ErrnoOf(::GetLastError());
            return false;
        }
        status = FileStatus();
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(hFile, &info))
    {
        errno = ErrnoOf(::GetLastError());
        return false;
    }
    status.eKind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::directory
                                                                      : FileKind::regular;
    status.uiSize = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.uiDevice = info.dwVolumeSerialNumber;
    status.uiInode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool StatPath(const std::string& szPath, FileStatus& status, DWORD dwFlags)
{
    // Only the attributes are asked for: a file another program holds open can be looked
    // at, and a directory too (backup semantics).
    HANDLE hFile = ::CreateFileW(Widen(szPath).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | dwFlags, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        errno = ErrnoOf(::GetLastError());
        return false;
    }
    bool bKnown = StatHandle(hFile, status);
    if (bKnown && (dwFlags & FILE_FLAG_OPEN_REPARSE_POINT))
    {
        FILE_ATTRIBUTE_TAG_INFO tag;
        if (::GetFileInformationByHandleEx(hFile, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            tag.ReparseTag == IO_REPARSE_TAG_SYMLINK)
            status.eKind = FileKind::link;
    }
    ::CloseHandle(hFile);
    return bKnown;
}

// The C runtime takes at most INT_MAX bytes a call.
unsigned Clamped(size_t uiSize)
{
    return unsigned(uiSize < (size_t(1) << 30) ? uiSize : (size_t(1) << 30));
}
} // namespace

int Open(const std::string& szPath, OpenMode eMode)
{
    // Through CreateFileW for the sharing: others may read, write, rename and remove the
    // file while it is open, as on POSIX systems (an interrupt removes a temporary file
    // that is still being written, and a document being read can be saved over).
    DWORD dwAccess = GENERIC_READ, dwDisposition = OPEN_EXISTING;
    int iFlags = _O_BINARY | _O_RDONLY;
    switch (eMode)
    {
    case openRead:
    case openReadNonBlocking: // no FIFOs to wait for: named pipes are not files here
        break;
    case openWriteExisting:
        dwAccess = GENERIC_WRITE;
        iFlags = _O_BINARY | _O_WRONLY;
        break;
    case openCreateExclusive:
        dwAccess = GENERIC_WRITE;
        dwDisposition = CREATE_NEW;
        iFlags = _O_BINARY | _O_WRONLY;
        break;
    }
    // Not inheritable (no security attributes): a child process never holds it.
    HANDLE hFile = ::CreateFileW(Widen(szPath).c_str(), dwAccess,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 dwDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        DWORD dwError = ::GetLastError();
        errno = dwError == ERROR_ACCESS_DENIED && eMode != openCreateExclusive &&
                        (::GetFileAttributesW(Widen(szPath).c_str()) & FILE_ATTRIBUTE_DIRECTORY)
                    ? EISDIR
                    : ErrnoOf(dwError);
        return -1;
    }
    int iFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(hFile), iFlags);
    if (iFd < 0)
        ::CloseHandle(hFile);
    return iFd;
}

int Close(int iFd)
{
    return ::_close(iFd);
}

std::ptrdiff_t Read(int iFd, void* pData, size_t uiSize)
{
    return ::_read(iFd, pData, Clamped(uiSize));
}

std::ptrdiff_t Write(int iFd, const void* pData, size_t uiSize)
{
    return ::_write(iFd, pData, Clamped(uiSize));
}

std::ptrdiff_t WriteAt(int iFd, const void* pData, size_t uiSize, uint64_t uiOffset)
{
    // No positioned write in the C runtime: the position is moved there and back, so that
    // the writes that follow go on where they were.
    long long iHere = ::_lseeki64(iFd, 0, SEEK_CUR);
    if (iHere < 0 || ::_lseeki64(iFd, (long long)uiOffset, SEEK_SET) < 0)
        return -1;
    int iWritten = ::_write(iFd, pData, Clamped(uiSize));
    int iErr = errno;
    if (::_lseeki64(iFd, iHere, SEEK_SET) < 0)
        return -1;
    errno = iErr;
    return iWritten;
}

std::FILE* OpenStream(const std::string& szPath, const char* szMode)
{
    return ::_wfopen(Widen(szPath).c_str(), Widen(szMode).c_str());
}

bool SeekStream(std::FILE* pFile, uint64_t uiOffset)
{
    return ::_fseeki64(pFile, (long long)uiOffset, SEEK_SET) == 0;
}

bool Stat(const std::string& szPath, FileStatus& status)
{
    return StatPath(szPath, status, 0);
}

bool StatLink(const std::string& szPath, FileStatus& status)
{
    return StatPath(szPath, status, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool StatDescriptor(int iFd, FileStatus& status)
{
    intptr_t hFile = ::_get_osfhandle(iFd);
    if (hFile == -1)
    {
        errno = EBADF;
        return false;
    }
    return StatHandle(reinterpret_cast<HANDLE>(hFile), status);
}

bool ReadLink(const std::string&, std::string&)
{
    // The system follows a link wherever a file is opened; replacing an output replaces
    // the link itself (links need a privilege here and are rare in content folders).
    return false;
}

int Replace(const std::string& szFrom, const std::string& szTo)
{
    const std::wstring szWideFrom = Widen(szFrom), szWideTo = Widen(szTo);
    // A virus scanner or an indexer may hold a fresh file for a moment: a few tries over
    // about a second before the target counts as held by another program.
    DWORD dwError = NO_ERROR;
    for (int iTry = 0; iTry < 6; ++iTry)
    {
        if (::MoveFileExW(szWideFrom.c_str(), szWideTo.c_str(), MOVEFILE_REPLACE_EXISTING))
            return 0;
        dwError = ::GetLastError();
        if (dwError != ERROR_ACCESS_DENIED && dwError != ERROR_SHARING_VIOLATION &&
            dwError != ERROR_LOCK_VIOLATION)
            break;
        ::Sleep(DWORD(20) << iTry);
    }
    if (dwError == ERROR_ACCESS_DENIED)
    {
        // A read-only target or a folder without write permission is refused as such; an
        // existing target that could otherwise be replaced is open in another program.
        DWORD dwAttributes = ::GetFileAttributesW(szWideTo.c_str());
        if (dwAttributes == INVALID_FILE_ATTRIBUTES ||
            (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            return EACCES;
        return EBUSY;
    }
    return ErrnoOf(dwError);
}

int Remove(const char* szPath) noexcept
{
    try
    {
        return ::_wunlink(Widen(szPath).c_str());
    }
    catch (...)
    {
        return -1;
    }
}

int MakePrivateFolder(const std::string& szPath)
{
    // Its permissions are those the parent folder gives new folders.
    return ::_wmkdir(Widen(szPath).c_str());
}

int RemoveFolder(const char* szPath) noexcept
{
    try
    {
        return ::_wrmdir(Widen(szPath).c_str());
    }
    catch (...)
    {
        return -1;
    }
}

bool ListFolderNames(const std::string&, size_t, std::vector<std::string>& lsNames)
{
    lsNames.clear();
    return false;
}

std::string ErrorText(int iErrno)
{
    if (iErrno == EBUSY)
        return "the file is in use by another program";
    return std::strerror(iErrno);
}

size_t FolderPartLength(const std::string& szPath)
{
    std::string::size_type uiSeparator = szPath.find_last_of("/\\");
    if (uiSeparator != std::string::npos)
        return uiSeparator + 1;
    // "c:file.xml": the file in drive c's current folder.
    if (szPath.size() >= 2 && szPath[1] == ':' && std::isalpha((unsigned char)szPath[0]))
        return 2;
    return 0;
}

bool IsAbsolute(const std::string& szPath)
{
    if (!szPath.empty() && (szPath[0] == '/' || szPath[0] == '\\'))
        return true;
    return szPath.size() >= 3 && std::isalpha((unsigned char)szPath[0]) && szPath[1] == ':' &&
           (szPath[2] == '/' || szPath[2] == '\\');
}

std::filesystem::path PathFromUtf8(const std::string& szPath)
{
    return std::filesystem::path(Widen(szPath));
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    return Narrow(path.wstring());
}

std::string Utf8FromPathWithSlashes(const std::filesystem::path& path)
{
    return Narrow(path.generic_wstring());
}

void PrepareStandardStreams()
{
    // The bytes the tools write are the bytes that arrive: a chunk file through "-o -", and
    // text with "\n" line ends as on every other system.
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    // Names and values outside ASCII are written as UTF-8; a console shows them as such.
    ::SetConsoleOutputCP(CP_UTF8);
}

bool IsColourTerminal(std::FILE* pStream)
{
    HANDLE hConsole = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(pStream)));
    DWORD dwMode = 0;
    if (hConsole == INVALID_HANDLE_VALUE || !::GetConsoleMode(hConsole, &dwMode))
        return false;                       // a file, a pipe or the NUL device
    const DWORD dwVirtualTerminal = 0x0004; // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    return (dwMode & dwVirtualTerminal) || ::SetConsoleMode(hConsole, dwMode | dwVirtualTerminal);
}

size_t OpenFileLimit()
{
    // The C runtime's table of descriptors.
    return 2048;
}

unsigned ProcessId()
{
    return unsigned(::GetCurrentProcessId());
}

unsigned ProcessorsAvailable()
{
    DWORD_PTR uiProcess = 0, uiSystem = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &uiProcess, &uiSystem) || !uiProcess)
        return 1;
    unsigned uiCount = 0;
    for (; uiProcess; uiProcess &= uiProcess - 1)
        ++uiCount;
    return uiCount;
}
} // namespace sys

} // namespace veltrask

#endif
