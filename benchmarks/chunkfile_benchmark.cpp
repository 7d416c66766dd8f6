// Writing a chunk file of 100,000 small chunks, against writing the same bytes with
// plain buffered fwrite calls (one per 32-bit value, as a simple writer would).
//
//   build/benchmarks/bench_chunkfile
//
// Compare the bytes_per_second of the two: the chunk file streams through its own
// buffer and patches lengths in it, so it should be at least as fast as stdio.
#include "veltrask/chunkfile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace veltrask;

namespace
{
constexpr int iChunkCount = 100000;

std::string TempPath(const char* szName)
{
    const char* szDir = getenv("TMPDIR");
    return std::string(szDir ? szDir : "/tmp") + "/" + szName + "." + std::to_string(getpid());
}

void WriteChunks(ChunkFile& chunkFile)
{
    chunkFile.BeginChunk(tokenObjects);
    for (int i = 0; i < iChunkCount; ++i)
    {
        chunkFile.BeginChunk(tokenEntity);
        chunkFile.WriteUInt(entityTypeModel);
        chunkFile.WriteUInt(1);
        chunkFile.WriteFloat(float(i));
        chunkFile.EndChunk();
    }
    chunkFile.EndChunk();
}

// The bytes of the same file, as 32-bit words in file order.
std::vector<uint32_t> SameWords()
{
    std::vector<uint32_t> lsWords = {tokenChunkFile, tokenChunkFile, 0, 0, tokenObjects, 0, 1};
    for (int i = 0; i < iChunkCount; ++i)
    {
        float f = float(i);
        uint32_t uiBits;
        std::memcpy(&uiBits, &f, 4);
        lsWords.insert(lsWords.end(),
                       {tokenEntity, 28, 2, entityTypeModel, 1, uiBits, tokenEntity});
    }
    lsWords.insert(lsWords.end(), {tokenObjects, tokenChunkFile});
    return lsWords;
}

void BM_ChunkFileWrite(benchmark::State& state)
{
    std::string szPath = TempPath("bench_chunkfile.bin");
    uint64_t uiBytes = 0;
    for (auto _ : state)
    {
        ChunkFile chunkFile;
        chunkFile.Open(szPath, false);
        WriteChunks(chunkFile);
        chunkFile.Close();
        uiBytes = 4 + 16 + 16 + uint64_t(iChunkCount) * 28;
    }
    state.SetBytesProcessed(int64_t(uiBytes * state.iterations()));
    std::remove(szPath.c_str());
}

void BM_FwriteSameBytes(benchmark::State& state)
{
    std::string szPath = TempPath("bench_fwrite.bin");
    std::vector<uint32_t> lsWords = SameWords();
    for (auto _ : state)
    {
        FILE* pFile = std::fopen(szPath.c_str(), "wb");
        for (uint32_t uiWord : lsWords)
        {
            uint8_t bytes[4] = {uint8_t(uiWord >> 24), uint8_t(uiWord >> 16), uint8_t(uiWord >> 8),
                                uint8_t(uiWord)};
            std::fwrite(bytes, 1, 4, pFile);
        }
        std::fclose(pFile);
    }
    state.SetBytesProcessed(int64_t(lsWords.size() * 4 * state.iterations()));
    std::remove(szPath.c_str());
}
} // namespace

BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkFileWrite)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
