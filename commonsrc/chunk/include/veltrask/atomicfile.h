// An output file that appears under its name only when it is complete.
//
// Create() makes a new temporary file beside the target (exclusively, under a unique
// name); Commit() closes it and renames it over the target; Discard() removes it. Until
// Commit() succeeds an existing file of the target name stays byte for byte as it was,
// so a failed or interrupted conversion never leaves a truncated output behind that a
// build system would take for up to date. While it exists the temporary file is known to
// the interrupt handler of interruptcleanup.h, which removes it on SIGINT, SIGTERM, SIGHUP.
//
// Every system call is checked; failures throw IoFailure with a message naming the file.
// Objects share no state: threads may each create, write and commit their own at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrask
{

class AtomicFile
{
public:
    AtomicFile() = default;
    ~AtomicFile(); // discards an uncommitted file
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Returns false (and sets errno) when the temporary file cannot be created.
    bool Create(const std::string& szTargetPath);
    void Write(const uint8_t* pData, size_t uiSize);                      // appends at the end
    void WriteAt(uint64_t uiOffset, const uint8_t* pData, size_t uiSize); // overwrites
    void Commit();
    void Discard() noexcept;

    bool IsOpen() const { return m_iFd >= 0; }
    const std::string& TargetPath() const { return m_szTargetPath; }
    // Number of write system calls issued so far (appends and positioned writes).
    uint64_t WriteCalls() const { return m_uiWriteCalls; }

private:
    void WriteAll(const uint8_t* pData, size_t uiSize, uint64_t* pOffset);
    [[noreturn]] void Fail(const char* szWhat, int iErrno);
    void ForgetTempPath() noexcept;

    int m_iFd = -1;
    std::string m_szTargetPath;
    std::string m_szTempPath;
    int m_iCleanupSlot = -1; // the temporary file's entry for interrupts (interruptcleanup.h)
    uint64_t m_uiWriteCalls = 0;
};

} // namespace veltrask
