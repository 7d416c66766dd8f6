// The operating system as the tools use it: files by UTF-8 path, descriptors, the standard
// streams and the process.
//
// Every path in the program is UTF-8, whatever the system: on POSIX systems the bytes are
// passed through unchanged, on Windows they are converted to the system's UTF-16 at this
// boundary (so file names outside ASCII work in every form, independent of the console's
// code page). Failures are errno values (the Windows errors mapped onto them), worded by
// ErrorText. system_posix.cpp and system_windows.cpp hold the two implementations; each
// compiles to nothing on the other system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace veltrask
{

namespace sys
{
// What a path names. A symbolic link is reported as such only by StatLink.
enum class FileKind
{
    regular,
    directory,
    link,
    other, // a device, a FIFO, a socket, the console
};

struct FileStatus
{
    FileKind eKind = FileKind::other;
    uint64_t uiSize = 0;
    // Together they tell the same file reached by two paths (links, "..", another
    // spelling of the same folder).
    uint64_t uiDevice = 0;
    uint64_t uiInode = 0;
};

// Opening modes of Open; a descriptor is never inherited by a child process.
enum OpenMode
{
    openRead,            // an existing file, for reading
    openReadNonBlocking, // the same, not waiting for the writer of a FIFO
    openWriteExisting,   // an existing file (or device), for writing, not truncated
    openCreateExclusive, // a new file, for writing; fails with EEXIST if the name is taken
};

// A descriptor, or -1 with errno set.
int Open(const std::string& szPath, OpenMode eMode);
// 0, or -1 with errno set.
int Close(int iFd);
// As read(2) and write(2): the count, or -1 with errno set (EINTR included).
std::ptrdiff_t Read(int iFd, void* pData, size_t uiSize);
std::ptrdiff_t Write(int iFd, const void* pData, size_t uiSize);
// Writes at uiOffset, not moving the file position used by Write where the system can.
std::ptrdiff_t WriteAt(int iFd, const void* pData, size_t uiSize, uint64_t uiOffset);

// A C stream of the file szPath, or null with errno set.
std::FILE* OpenStream(const std::string& szPath, const char* szMode);
// Moves the stream to the byte uiOffset (past 2 GiB too); false with errno set.
bool SeekStream(std::FILE* pFile, uint64_t uiOffset);

// The status of what szPath names, following links; false with errno set.
bool Stat(const std::string& szPath, FileStatus& status);
// The same for the link itself where szPath is a symbolic link.
bool StatLink(const std::string& szPath, FileStatus& status);
bool StatDescriptor(int iFd, FileStatus& status);
// The target of the symbolic link szPath as stored; false when it is none.
bool ReadLink(const std::string& szPath, std::string& szTarget);

// Renames szFrom to szTo, replacing a file szTo in one step; 0, or an errno value
// (EBUSY: szTo is open in a program that does not let it be replaced).
int Replace(const std::string& szFrom, const std::string& szTo);
// Removes a file; 0 or -1 with errno set. Safe in an interrupt handler on POSIX systems.
int Remove(const char* szPath) noexcept;

// Makes the folder szPath, open to its owner only; 0, or -1 with errno set (EEXIST when the
// name is taken).
int MakePrivateFolder(const std::string& szPath);
// Removes an empty folder; 0 or -1 with errno set. Safe in an interrupt handler on POSIX
// systems.
int RemoveFolder(const char* szPath) noexcept;
// The names of the entries of the folder szFolder ("" for the working directory), "." and
// ".." left out, into lsNames; false when it cannot be read or holds more than uiMaxNames.
// Always false on Windows, whose file systems match names without regard to case: a name
// missing from a listing there may still be taken.
bool ListFolderNames(const std::string& szFolder, size_t uiMaxNames,
                     std::vector<std::string>& lsNames);

// The system's words for an errno value.
std::string ErrorText(int iErrno);

// Where the folder part of szPath ends: one past its last separator ('/', and on Windows
// '\\' and the ':' of a drive), or 0 when it has none.
size_t FolderPartLength(const std::string& szPath);
// szName inside the folder szFolder: joined with '/' (which Windows takes too), so that
// the paths the tools make are spelled alike on every system; either may be empty.
std::string JoinPath(const std::string& szFolder, const std::string& szName);
// Whether szPath starts at a root ("/x"; on Windows also "c:\x", "\\server\x", "\x").
bool IsAbsolute(const std::string& szPath);

// std::filesystem paths from and to UTF-8 (the narrow path type is the system's code page
// on Windows, never UTF-8).
std::filesystem::path PathFromUtf8(const std::string& szPath);
std::string Utf8FromPath(const std::filesystem::path& path);
// The same with '/' as the separator on every system.
std::string Utf8FromPathWithSlashes(const std::filesystem::path& path);

// The standard streams as the tools use them: bytes written as they are (no "\r\n" for
// "\n" on Windows, binary output through "-o -"), and UTF-8 text shown as such on a
// console. Called once at the start of main.
void PrepareStandardStreams();
// Whether the stream is a terminal that shows ANSI colour sequences.
bool IsColourTerminal(std::FILE* pStream);
// How many descriptors the process may have open at once (the soft limit).
size_t OpenFileLimit();
unsigned ProcessId();
// How many processors the process may run on (its affinity), at least 1.
unsigned ProcessorsAvailable();

#ifdef _WIN32
// UTF-8 from and to the system's UTF-16.
std::wstring Widen(const std::string& szText);
std::string Narrow(const std::wstring& szWide);
// Runs fnMain with the wide command line of wmain as UTF-8 arguments.
int RunWithUtf8Arguments(int argc, wchar_t** argv, int (*fnMain)(int, char**));
#endif
} // namespace sys

} // namespace veltrask
