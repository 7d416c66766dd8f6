// Entities written ahead: the blocks of a large entity set's entities written into memory
// by helper threads, a batch at a time, and placed in order by the conversion's own thread.
// An entity written ahead counts only when it had nothing to say (no diagnostic, no output,
// no failure); any other is written again in order, where its messages come as they always
// do. The bytes are the same either way: the same writers write them, at the same depth.
#pragma once

#include "veltrask/context.h"
#include "veltrask/writers.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace veltrask
{

// From this many items on, an entity set's entities are written ahead.
constexpr size_t uiAheadItems = 2048;
// Items written ahead before they are placed: the first batch, and the most a batch grows to
// (each twice the last while the output has room, see WriteItemsAhead). Fewer, larger
// batches hand over between the threads less often; the memory they take stays small.
constexpr size_t uiBatchItems = 2048;
constexpr size_t uiMostBatchItems = 8192;
// An entity of more bytes (a model of thousands of submeshes) is written in order.
constexpr uint64_t uiAheadEntityBytes = 16 * 1024;
// Entities are written ahead while the output holds fewer bytes than this.
constexpr uint64_t uiAheadOutputLimit = uint64_t(1) << 30;

// One entity written ahead: where its 'ENTY' chunk lies in its writer's bytes of the batch,
// and the box it gave the static tree, if any.
struct EntityAhead
{
    bool bUsable = false;
    bool bModel = false;
    const std::vector<uint8_t>* plsBytes = nullptr;
    size_t uiOffset = 0;
    size_t uiSize = 0;
    BoundingBox box;
};

// A thread's own conversion state for writing ahead: diagnostics that refuse to report,
// streams that show whether anything was printed, the file in memory.
class AheadWriter
{
public:
    explicit AheadWriter(ConversionContext& ctx);
    AheadWriter(const AheadWriter&) = delete;
    AheadWriter& operator=(const AheadWriter&) = delete;

    // item written as the 'ENTY' chunk of a chunk of depth uiDepth - 1 of eChunkType, its
    // bytes after those of the writer's other entities of the batch.
    EntityAhead Write(const EntitySetItem& item, SceneChunkType eChunkType, uint32_t uiDepth,
                      const std::string& szOutputName);
    // Before each batch: its bytes go into the other buffer, which starts over (those of the
    // batch before are still being placed).
    void StartBatch()
    {
        m_uiBuffer ^= 1;
        m_alsBytes[m_uiBuffer].clear();
    }

private:
    std::ostringstream m_out, m_err;
    ConversionContext m_context;
    ChunkFile m_file;
    std::vector<uint8_t> m_alsBytes[2]; // the entities of two batches, one after another
    unsigned m_uiBuffer = 0;            // the current batch's
};

// The helper threads and their writers. Start hands the items of one batch out to them, in
// runs of neighbouring items, while the calling thread goes on (placing the batch before);
// Wait returns once all of the batch are written.
class AheadBatches
{
public:
    AheadBatches(ConversionContext& ctx, unsigned uiHelpers);
    ~AheadBatches();
    AheadBatches(const AheadBatches&) = delete;
    AheadBatches& operator=(const AheadBatches&) = delete;

    using ItemWriter = std::function<void(AheadWriter&, size_t)>;
    void Start(size_t uiBegin, size_t uiEnd, const ItemWriter& fnWrite);
    void Wait();

private:
    void Stop();
    void Help(size_t uiWriter);
    void Take(AheadWriter& writer);

    std::vector<std::unique_ptr<AheadWriter>> m_lsWriters; // one per helper
    std::vector<std::thread> m_lsThreads;
    std::mutex m_mutex;
    std::condition_variable m_cvStart, m_cvDone;
    uint64_t m_uiBatch = 0; // batches started
    size_t m_uiRunning = 0;
    bool m_bStop = false;
    ItemWriter m_fnWrite;
    std::atomic<size_t> m_uiNext{0};
    size_t m_uiEnd = 0;
};

// The entity's writing on the conversion's thread, given what writing it ahead gave.
void PlaceEntity(ConversionContext& ctx, ChunkFile& chunkFile, const EntityAhead& ahead);

} // namespace veltrask
