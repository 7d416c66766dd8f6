#include "entitiesahead.h"

#include <algorithm>

namespace veltrask
{

AheadWriter::AheadWriter(ConversionContext& ctx) : m_context(m_out, m_err)
{
    m_context.Diag().SetInputPath(ctx.Diag().InputPath());
    m_context.Diag().SetDiagnosticPolicy(ctx.Diag().Policy());
    m_context.Diag().RefuseDiagnostics();
    m_context.SetXmlBackend(ctx.GetXmlBackend());
}

AheadBatches::AheadBatches(ConversionContext& ctx, unsigned uiHelpers)
{
    for (unsigned i = 0; i < uiHelpers; ++i)
        m_lsWriters.push_back(std::make_unique<AheadWriter>(ctx));
    try
    {
        for (unsigned i = 0; i < uiHelpers; ++i)
            m_lsThreads.emplace_back([this, i] { Help(i); });
    }
    catch (...)
    {
        Stop(); // the helpers started so far
        throw;
    }
}

AheadBatches::~AheadBatches()
{
    Stop();
}

void AheadBatches::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_uiNext = m_uiEnd; // a batch under way is left after the items being written
    }
    m_cvStart.notify_all();
    for (std::thread& thread : m_lsThreads)
        if (thread.joinable())
            thread.join();
    m_lsThreads.clear();
}

void AheadBatches::Start(size_t uiBegin, size_t uiEnd, const ItemWriter& fnWrite)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fnWrite = fnWrite;
        m_uiNext = uiBegin;
        m_uiEnd = uiEnd;
        m_uiRunning = m_lsThreads.size();
        ++m_uiBatch;
    }
    m_cvStart.notify_all();
}

void AheadBatches::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvDone.wait(lock, [this] { return m_uiRunning == 0; });
}

void AheadBatches::Help(size_t uiWriter)
{
    uint64_t uiDone = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_cvStart.wait(lock, [&] { return m_bStop || m_uiBatch != uiDone; });
        if (m_bStop)
            return;
        uiDone = m_uiBatch;
        lock.unlock();
        Take(*m_lsWriters[uiWriter]);
        lock.lock();
        if (--m_uiRunning == 0)
            m_cvDone.notify_one();
    }
}

void AheadBatches::Take(AheadWriter& writer)
{
    writer.StartBatch();
    // Runs of neighbouring items: each thread reads one stretch of the records after the
    // other (which the item writer fetches ahead), and the threads seldom meet on the counter.
    const size_t uiRun = 32;
    for (size_t uiFirst = m_uiNext.fetch_add(uiRun); uiFirst < m_uiEnd;
         uiFirst = m_uiNext.fetch_add(uiRun))
        for (size_t i = uiFirst; i < std::min(uiFirst + uiRun, m_uiEnd); ++i)
        {
            try
            {
                m_fnWrite(writer, i);
            }
            catch (...)
            {
                // Left unusable: the item is written in order.
            }
        }
}

void PlaceEntity(ConversionContext& ctx, ChunkFile& chunkFile, const EntityAhead& ahead)
{
    chunkFile.AppendChunks(ahead.plsBytes->data() + ahead.uiOffset, ahead.uiSize);
    if (ahead.bModel)
        ctx.Entities().AddModel(ahead.box);
    ctx.Entities().CountEntity();
}

} // namespace veltrask
