// An output file that appears under its name only when it is complete.
//
// Create() makes a new temporary file beside the target (exclusively, under a unique
// name; on a thread with a StagingArea, in that thread's folder beside the target);
// Commit() closes it and renames it over the target; Discard() removes it. Until
// Commit() succeeds an existing file of the target name stays byte for byte as it was,
// so a failed or interrupted conversion never leaves a truncated output behind that a
// build system would take for up to date. While it exists the temporary file is known to
// the interrupt handler of interruptcleanup.h, which removes it on SIGINT, SIGTERM, SIGHUP.
//
// The output goes where its path points: a symbolic link is followed and the file it
// leads to is replaced (the temporary file lives beside that file, so the rename stays
// atomic and the link stays a link). A path that leads to something other than a regular
// file or a directory (a character device such as /dev/null, a FIFO, a socket) is never
// replaced: the bytes are kept in memory and written to it by Commit(), which opens it
// then. CreateStream() does the same for an open descriptor (standard output).
//
// Every system call is checked; failures throw IoFailure with a message naming the file.
// Objects share no state: threads may each create, write and commit their own at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace veltrask
{

// The file a path leads to after its symbolic links (up to 40 of them, relative ones read
// from the link's folder); the path itself when it is no link or does not exist.
std::string FollowLinks(const std::string& szPath);

// The identity of the file a path leads to (links followed): its device and inode.
struct FileIdentity
{
    uint64_t uiDevice = 0;
    uint64_t uiInode = 0;
    bool operator<(const FileIdentity& other) const
    {
        return uiDevice != other.uiDevice ? uiDevice < other.uiDevice : uiInode < other.uiInode;
    }
};
// False when szPath leads to nothing.
bool IdentifyFile(const std::string& szPath, FileIdentity& identity);

// Folders for the temporary files one thread makes, one in each directory it writes into
// (".partial-XXXXXX", made on first use, mode 0700). Creating a file takes the lock of its
// directory, as does every rename into it: with many small outputs in one directory and
// several threads, the creations and the renames into place queue behind each other. A
// temporary file in its thread's own folder is created under that folder's lock only, and
// the rename that puts it in place moves it out of the folder. While a StagingScope with an
// area lives on a thread, AtomicFile::Create on that thread puts its temporary file there.
// The folders are known to the interrupt handler, which removes them after the files.
// An area is used by one thread at a time; its files may be committed by any thread.
//
// When a folder is made, the area also lists the names in its directory. Create() asks
// for the target's file only when its name was there: looking up a name that is not there
// takes the directory's lock as well, and with the renames of other threads holding that
// lock, each such look queues behind them. A name the listing lacks is a new file to this
// thread (another thread's output of the same name is refused by the caller, which checks
// that no two outputs of a run share a path; a link or FIFO another program makes there
// later is replaced like a file).
class StagingArea
{
public:
    StagingArea() = default;
    ~StagingArea(); // removes its folders; their files must be committed or discarded first
    StagingArea(const StagingArea&) = delete;
    StagingArea& operator=(const StagingArea&) = delete;

    // The folder (ending in '/') for the temporary files of szDir (a directory path ending
    // in '/', or "" for the working directory); "" when the file is better made in szDir
    // itself: the first time this thread writes there (one output alone in a directory
    // gains nothing from a folder of its own), or when no folder can be made.
    const std::string& FolderIn(const std::string& szDir);
    // Whether szDir (as for FolderIn) may hold an entry szName: false only when this
    // thread listed szDir and found no such name.
    bool MayHold(const std::string& szDir, const std::string& szName) const;

private:
    struct Folder
    {
        std::string szPath; // "" until made, and when it could not be made
        int iCleanupSlot = -1;
        bool bTried = false;
        bool bListed = false; // setNames holds every name of the directory
        std::unordered_set<std::string> setNames;
    };
    std::map<std::string, Folder> m_lsFolders; // by directory
};

class StagingScope
{
public:
    explicit StagingScope(StagingArea* pArea);
    ~StagingScope();
    StagingScope(const StagingScope&) = delete;
    StagingScope& operator=(const StagingScope&) = delete;

private:
    StagingArea* m_pPrevious;
};

class AtomicFile
{
public:
    AtomicFile() = default;
    ~AtomicFile(); // discards an uncommitted file
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Returns false (and sets errno) when the temporary file cannot be created.
    bool Create(const std::string& szTargetPath);
    // The output goes to the open descriptor iFd (not closed by Commit); szName names it
    // in messages.
    void CreateStream(int iFd, const std::string& szName);
    void Write(const uint8_t* pData, size_t uiSize);                      // appends at the end
    void WriteAt(uint64_t uiOffset, const uint8_t* pData, size_t uiSize); // overwrites
    // Ends the writing: closes the temporary file's descriptor, so that a finished output
    // that waits for its commit holds none. Commit() calls it when it was not called.
    void Close();
    void Commit();
    // Commit(), except when the file in place is a regular file with exactly the new
    // bytes: it is then left as it is (its time stamp too) and the new one removed.
    // Returns whether the file in place was replaced.
    bool CommitUnlessUnchanged();
    void Discard() noexcept;

    bool IsOpen() const { return m_iFd >= 0 || m_bInMemory; }
    const std::string& TargetPath() const { return m_szTargetPath; }
    // The file the target path led to (links followed) when Create() looked at it, as
    // IdentifyFile gives it; false when it led to nothing (the output is a new file) or
    // for CreateStream(). Create() has looked anyway, so the caller needs no stat of its own.
    bool TargetIdentity(FileIdentity& identity) const
    {
        identity = m_target;
        return m_bTargetFound;
    }
    // Number of write system calls issued so far (appends and positioned writes).
    uint64_t WriteCalls() const { return m_uiWriteCalls; }
    // The size of what was written so far: the end of the furthest write.
    uint64_t Size() const { return m_uiSize; }

private:
    void WriteAll(const uint8_t* pData, size_t uiSize, uint64_t* pOffset);
    void WriteToMemory(const uint8_t* pData, size_t uiSize, uint64_t* pOffset);
    void CommitFromMemory();
    [[noreturn]] void Fail(const char* szWhat, int iErrno);
    void ForgetTempPath() noexcept;

    int m_iFd = -1;
    std::string m_szTargetPath;
    std::string m_szTempPath;
    int m_iCleanupSlot = -1; // the temporary file's entry for interrupts (interruptcleanup.h)
    bool m_bTargetFound = false;
    FileIdentity m_target;
    uint64_t m_uiWriteCalls = 0;
    uint64_t m_uiSize = 0;
    // Output to something that is not a regular file: the bytes until Commit, and where
    // they go (m_szDirectPath opened then, or the descriptor m_iStreamFd).
    bool m_bInMemory = false;
    std::vector<uint8_t> m_lsBytes;
    std::string m_szDirectPath;
    int m_iStreamFd = -1;
};

} // namespace veltrask
