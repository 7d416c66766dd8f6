// Removal of unfinished output files when the process is interrupted.
//
// Every temporary file of an AtomicFile is entered in a table of path slots for as long
// as it exists. InstallInterruptCleanup() (called by a program's main, never by
// the libraries) makes SIGINT, SIGTERM and SIGHUP remove every file in the table and
// then end the process by the same signal with its default action, so the shell sees
// the usual status 128 + signal number and no ".partial-*" file is left behind (the
// folders of temporary files of StagingArea, atomicfile.h, are entered too and removed
// after the files). Files already in place are never touched: an interrupted run leaves
// the previous output as it was.
//
// The table is lock-free: registration and removal are safe from any thread, and the
// signal handler itself reads the table with atomic loads only and calls nothing but
// unlink, signal and raise. Its first block of slots is static; when every slot is taken,
// a registration appends another block (kept to the end of the process), so the table
// holds every temporary file a run has at once, however many jobs it runs. Paths are kept
// as given (relative paths are taken against the working directory, which the converter
// never changes). A path longer than a slot is not registered (nor is any path when no
// memory is left for a new block); such a file is still removed on every other way out,
// just not on an interrupt.
#pragma once

#include <cstddef>
#ifndef _WIN32
#include <signal.h>
#endif

namespace veltrask
{

namespace interruptcleanup
{
constexpr size_t uiSlotCount = 256;     // slots of a block
constexpr size_t uiSlotPathSize = 4096; // including the terminating NUL

// Enters szPath; returns the slot, or -1 when the path cannot be registered.
int Register(const char* szPath) noexcept;
// Enters the folder szPath that holds temporary files: an interrupt removes it (rmdir)
// after every registered file.
int RegisterFolder(const char* szPath) noexcept;
// Frees a slot from Register (-1 is ignored). Call it after the file is renamed or removed.
void Unregister(int iSlot) noexcept;

// Creating a temporary file and registering it must not be split by an interrupt: while
// a guard lives the calling thread holds back the three signals, and a handler running
// on another thread waits until the registration is done. A guard made once an
// interrupt is being handled never returns: the thread waits for the end of the process
// instead of creating a file the handler could no longer see.
class CreationGuard
{
public:
    CreationGuard() noexcept;
    ~CreationGuard();
    CreationGuard(const CreationGuard&) = delete;
    CreationGuard& operator=(const CreationGuard&) = delete;

private:
#ifndef _WIN32
    sigset_t m_savedMask; // the thread's signal mask before the guard
#endif
};

// Never returns once an interrupt is being handled, else returns at once. For a thread
// about to report a failure of a temporary file: the handler may have removed the file
// under it, and the process ends by the signal rather than by that failure.
void WaitIfInterrupted() noexcept;

// Removes every registered file now (async-signal-safe).
void RemoveRegisteredFiles() noexcept;
} // namespace interruptcleanup

// Installs the handler for SIGINT, SIGTERM and SIGHUP. A signal that is ignored when the
// program starts (nohup, background jobs) stays ignored. On Windows the handler is a
// console control handler: Ctrl-C, Ctrl-Break and closing the console window remove the
// files and end the process with STATUS_CONTROL_C_EXIT, as Ctrl-C ends any console
// program there (the handler runs on a thread of its own, so it need not be
// async-signal-safe).
void InstallInterruptCleanup();

} // namespace veltrask
