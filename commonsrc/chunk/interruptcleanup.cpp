#include "veltrask/interruptcleanup.h"

#include "veltrask/system.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace veltrask
{

namespace interruptcleanup
{
namespace
{
// A slot's state word: a generation in the upper bits, the phase in the lowest two. The
// generation changes with every registration, so that the handler can tell that a path
// it copied still belongs to the same registration (the path is not one atomic value).
enum SlotPhase : uint32_t
{
    slotFree = 0,
    slotFilling = 1, // being registered: the path is not complete yet
    slotLive = 2,    // holds the path of an existing temporary file
};
constexpr uint32_t uiPhaseMask = 3;
constexpr uint32_t uiGenerationStep = 4;

struct Slot
{
    std::atomic<uint32_t> uiState;
    std::atomic<bool> bFolder; // a folder of temporary files, removed after the files
    std::atomic<char> szPath[uiSlotPathSize];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<char>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

// The table is a chain of blocks of slots: the first in zero-initialised static storage,
// more appended by Register when every slot is taken (never by the handler, never freed),
// so that the table holds every temporary file a run can have at once. The handler walks
// the chain with atomic loads only.
struct Block
{
    Slot slots[uiSlotCount];
    std::atomic<Block*> pNext;
};
static_assert(std::atomic<Block*>::is_always_lock_free, "the handler needs lock-free atomics");
Block g_firstBlock;

// The block after pBlock, appended if there is none yet; null when memory runs out.
Block* NextBlock(Block* pBlock) noexcept
{
    Block* pNext = pBlock->pNext.load(std::memory_order_acquire);
    if (pNext)
        return pNext;
    Block* pFresh = new (std::nothrow) Block(); // value-initialised: every slot free
    if (!pFresh)
        return nullptr;
    if (pBlock->pNext.compare_exchange_strong(pNext, pFresh, std::memory_order_acq_rel))
        return pFresh;
    delete pFresh; // another thread appended one first
    return pNext;
}

// The slot numbered iSlot by Register, or null.
Slot* FindSlot(int iSlot) noexcept
{
    if (iSlot < 0)
        return nullptr;
    Block* pBlock = &g_firstBlock;
    for (size_t uiBlock = size_t(iSlot) / uiSlotCount; pBlock && uiBlock > 0; --uiBlock)
        pBlock = pBlock->pNext.load(std::memory_order_acquire);
    return pBlock ? &pBlock->slots[size_t(iSlot) % uiSlotCount] : nullptr;
}
std::atomic<bool> g_bInterrupted{false};
std::atomic<int> g_iCreationsInProgress{0};

#ifdef _WIN32
BOOL WINAPI HandleConsoleEvent(DWORD dwEvent)
{
    switch (dwEvent)
    {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    RemoveRegisteredFiles();
    // The status of a console program ended by Ctrl-C.
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}
#else
const int g_lsSignals[] = {SIGINT, SIGTERM, SIGHUP};

void HandleInterrupt(int iSignal)
{
    RemoveRegisteredFiles();
    // End by the same signal with its default action: it is held back while this
    // handler runs and is delivered as soon as the handler returns.
    signal(iSignal, SIG_DFL);
    raise(iSignal);
}
#endif
} // namespace

namespace
{
int RegisterEntry(const char* szPath, bool bFolder) noexcept
{
    size_t uiLength = std::strlen(szPath);
    if (uiLength + 1 > uiSlotPathSize)
        return -1;
    size_t uiFirstOfBlock = 0;
    for (Block* pBlock = &g_firstBlock; pBlock && uiFirstOfBlock < size_t(INT32_MAX);
         pBlock = NextBlock(pBlock), uiFirstOfBlock += uiSlotCount)
    {
        for (size_t i = 0; i < uiSlotCount; ++i)
        {
            Slot& slot = pBlock->slots[i];
            uint32_t uiState = slot.uiState.load(std::memory_order_relaxed);
            if ((uiState & uiPhaseMask) != slotFree)
                continue;
            uint32_t uiGeneration = (uiState & ~uiPhaseMask) + uiGenerationStep;
            if (!slot.uiState.compare_exchange_strong(uiState, uiGeneration | slotFilling,
                                                      std::memory_order_acquire))
                continue;
            for (size_t j = 0; j <= uiLength; ++j)
                slot.szPath[j].store(szPath[j], std::memory_order_relaxed);
            slot.bFolder.store(bFolder, std::memory_order_relaxed);
            slot.uiState.store(uiGeneration | slotLive, std::memory_order_release);
            return int(uiFirstOfBlock + i);
        }
    }
    return -1;
}

// Removes the registered files (bFolders false) or folders (true).
void RemoveRegistered(bool bFolders) noexcept
{
    char szPath[uiSlotPathSize];
    for (Block* pBlock = &g_firstBlock; pBlock;
         pBlock = pBlock->pNext.load(std::memory_order_acquire))
        for (Slot& slot : pBlock->slots)
        {
            uint32_t uiState = slot.uiState.load(std::memory_order_acquire);
            if ((uiState & uiPhaseMask) != slotLive ||
                slot.bFolder.load(std::memory_order_relaxed) != bFolders)
                continue;
            size_t j = 0;
            for (; j < uiSlotPathSize; ++j)
            {
                szPath[j] = slot.szPath[j].load(std::memory_order_relaxed);
                if (szPath[j] == '\0')
                    break;
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            // A slot freed (and perhaps taken again) while it was copied: its entry is gone
            // already, or the new registration is complete and seen on its own.
            if (j == uiSlotPathSize || slot.uiState.load(std::memory_order_relaxed) != uiState)
                continue;
            if (bFolders)
                sys::RemoveFolder(szPath);
            else
                sys::Remove(szPath);
        }
}
} // namespace

int Register(const char* szPath) noexcept
{
    return RegisterEntry(szPath, false);
}

int RegisterFolder(const char* szPath) noexcept
{
    return RegisterEntry(szPath, true);
}

void Unregister(int iSlot) noexcept
{
    Slot* pSlot = FindSlot(iSlot);
    if (!pSlot)
        return;
    Slot& slot = *pSlot;
    uint32_t uiState = slot.uiState.load(std::memory_order_relaxed);
    slot.uiState.store((uiState & ~uiPhaseMask) | slotFree, std::memory_order_release);
}

CreationGuard::CreationGuard() noexcept
{
#ifndef _WIN32
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int iSignal : g_lsSignals)
        sigaddset(&blocked, iSignal);
    pthread_sigmask(SIG_BLOCK, &blocked, &m_savedMask);
#endif
    // Announce the creation before looking at the flag; the handler sets the flag before
    // looking at the count. Whichever comes first, the other sees it (sequential
    // consistency), so no file is created unseen by a handler that has begun.
    g_iCreationsInProgress.fetch_add(1);
    if (g_bInterrupted.load())
    {
        g_iCreationsInProgress.fetch_sub(1);
        WaitIfInterrupted();
    }
}

CreationGuard::~CreationGuard()
{
    g_iCreationsInProgress.fetch_sub(1);
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &m_savedMask, nullptr);
#endif
}

void WaitIfInterrupted() noexcept
{
    if (!g_bInterrupted.load())
        return;
    // The process is ending by the signal; nothing this thread could still report
    // (a failure, a finished output) may reach the user or change the exit status.
    for (;;)
    {
#ifdef _WIN32
        ::Sleep(INFINITE);
#else
        pause();
#endif
    }
}

void RemoveRegisteredFiles() noexcept
{
    g_bInterrupted.store(true);
    // A registration under way on another thread takes a few system calls; it runs with
    // these signals held back, so it is never the thread this handler interrupted.
    while (g_iCreationsInProgress.load() > 0)
    {
    }

    // The files first: a folder of temporary files can only be removed once empty.
    RemoveRegistered(false);
    RemoveRegistered(true);
}
} // namespace interruptcleanup

#ifdef _WIN32
void InstallInterruptCleanup()
{
    ::SetConsoleCtrlHandler(interruptcleanup::HandleConsoleEvent, TRUE);
}
#else
void InstallInterruptCleanup()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = interruptcleanup::HandleInterrupt;
    sigemptyset(&action.sa_mask);
    for (int iSignal : interruptcleanup::g_lsSignals)
        sigaddset(&action.sa_mask, iSignal);
    for (int iSignal : interruptcleanup::g_lsSignals)
    {
        struct sigaction previous;
        if (sigaction(iSignal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(iSignal, &action, nullptr);
    }
}
#endif

} // namespace veltrask
