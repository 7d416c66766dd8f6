// ChunkWriter: the writing side of the chunk container (see sceneformat.h for the layout).
//
// Writing streams the file front to back through a fixed-size buffer. A chunk's length
// is unknown when it begins, so FF FF FF FF is written as a placeholder and patched when
// the chunk ends: in the buffer when those bytes are still there, otherwise with one
// positioned write. Memory is one record per open chunk plus the buffer, whatever the
// size of the file. The output appears under its name only after Close() succeeded
// (see AtomicFile); an abandoned or failed file leaves an existing output untouched.
// Misuse fails requirement checks (RequirementFailure); file errors throw IoFailure.
#pragma once

#include "veltrask/atomicfile.h"
#include "veltrask/failure.h"
#include "veltrask/sceneformat.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace veltrask
{

// The output would pass the size limit of its writer (ChunkWriter::SetMaxFileSize).
class OutputTooLarge : public IoFailure
{
public:
    OutputTooLarge(const std::string& szPath, uint64_t uiLimit)
        : IoFailure("Unable to write output file " + szPath + ": it would be larger than " +
                    std::to_string(uiLimit) + " bytes"),
          m_szPath(szPath), m_uiLimit(uiLimit)
    {
    }
    const std::string& Path() const { return m_szPath; }
    uint64_t Limit() const { return m_uiLimit; }

private:
    std::string m_szPath;
    uint64_t m_uiLimit;
};

class ChunkWriter
{
public:
    static constexpr size_t uiBufferSize = 64 * 1024;

    // uiMaxChunkLength: the longest chunk accepted (at most what the 32-bit length field
    // holds). Longer chunks are refused (IoFailure) rather than written with a wrong length.
    explicit ChunkWriter(uint64_t uiMaxChunkLength = 0xFFFFFFFFu);
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Starts the output, writes the magic and begins the root chunk.
    void Open(const std::string& szFileName);
    // Starts the output in pFile, already created (AtomicFile::Create or CreateStream).
    void Open(std::unique_ptr<AtomicFile> pFile);
    // Starts an output in memory: chunks to be placed later inside a file's chunk of depth
    // uiDepth - 1 (AppendChunks), so that their headers hold the depths they have there.
    // No magic, no root chunk; failures name the file as szNamedAs.
    void OpenInMemory(uint32_t uiDepth, const std::string& szNamedAs);
    // The bytes of an output in memory, all its chunks ended, appended to lsInto (checked
    // against the size limit as a file's are); the writer is closed.
    void TakeBytes(std::vector<uint8_t>& lsInto);
    bool IsOpen() const { return bool(m_pFileStream) || m_bInMemory; }
    // The most bytes the file may hold (magic included; default: no limit). A write that
    // would make it longer throws OutputTooLarge before any byte past the limit reaches
    // the file.
    void SetMaxFileSize(uint64_t uiBytes) { m_uiMaxFileSize = uiBytes; }
    // Ends the root chunk, checks that every chunk was ended and puts the file in place.
    void Close();
    // Close() without putting the file in place: the complete, uncommitted output is
    // handed to the caller, who commits or discards it.
    std::unique_ptr<AtomicFile> Finish();
    // Drops the unfinished output; an existing file of the name is kept.
    void Discard() noexcept;

    void BeginChunk(uint32_t uiToken);
    void EndChunk();
    // Whole chunks written in memory at the current depth (OpenInMemory, TakeBytes), placed
    // in the current chunk as if they had been written here.
    void AppendChunks(const uint8_t* pData, size_t uiSize);
    void WriteWord(uint32_t uiValue)
    {
        VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
        if (m_uiBufferUsed + 4 > uiBufferSize)
            FlushBuffer();
        uint8_t* p = m_buffer.get() + m_uiBufferUsed;
        p[0] = uint8_t(uiValue >> 24);
        p[1] = uint8_t(uiValue >> 16);
        p[2] = uint8_t(uiValue >> 8);
        p[3] = uint8_t(uiValue);
        m_uiBufferUsed += 4;
        GrowCurrentChunk(4);
    }
    void WriteFloat(float fValue)
    {
        uint32_t uiBits;
        std::memcpy(&uiBits, &fValue, sizeof uiBits);
        WriteWord(uiBits);
    }
    // The n bytes of the string and its NUL, then 4 - (n mod 4) bytes '0': always 1 to 4.
    void WriteString(const char* szString);
    // Refuses (IoFailure, as a write that passed the limit would) when uiBytes more in
    // the current chunk, and the end tokens of the open chunks, would make it or a chunk
    // around it longer than its length field holds, or the file longer than its size
    // limit (OutputTooLarge); writes nothing. For callers that
    // know the size of what follows, so that an output that cannot be finished is not
    // written first.
    void RequireRoomFor(uint64_t uiBytes) const;

    uint32_t Depth() const { return uint32_t(m_pChunkStack.size()) + (m_pCurrentChunk ? 1 : 0); }
    uint64_t BytesWritten() const { return m_uiBufferStart + m_uiBufferUsed; }
    uint64_t WriteCalls() const { return m_pFileStream ? m_pFileStream->WriteCalls() : 0; }

private:
    struct Chunk
    {
        uint32_t m_uiChunkToken = tokenUndefined;
        uint32_t m_uiLength = 0;        // bytes of the chunk so far, header included
        uint64_t m_lengthStreamPos = 0; // offset of the length field in the file
    };

    void AppendBytes(const uint8_t* pData, size_t uiSize);
    void FlushBuffer();
    void GrowCurrentChunk(uint64_t uiBytes);
    [[noreturn]] void FailChunkTooLong(uint32_t uiToken) const;
    void RequireFileSize(uint64_t uiBytes) const
    {
        if (uiBytes > m_uiMaxFileSize)
            throw OutputTooLarge(TargetName(), m_uiMaxFileSize);
    }
    const std::string& TargetName() const
    {
        return m_pFileStream ? m_pFileStream->TargetPath() : m_szMemoryName;
    }
    void PatchWord(uint64_t uiOffset, uint32_t uiValue);

    uint64_t m_uiMaxChunkLength;
    uint64_t m_uiMaxFileSize = UINT64_MAX;

    // The innermost open chunk (null when none) and the chunks enclosing it, outermost
    // first. Invariant: m_pChunkStack.size() is the depth of the current chunk.
    std::unique_ptr<Chunk> m_pCurrentChunk;
    std::vector<std::unique_ptr<Chunk>> m_pChunkStack;

    // The output, the buffer, and the file offset of the buffer's first byte.
    // Invariant: the file holds exactly m_uiBufferStart bytes; the buffer the next ones.
    std::unique_ptr<AtomicFile> m_pFileStream;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_uiBufferUsed = 0;
    uint64_t m_uiBufferStart = 0;
    // An output in memory: the bytes before the buffer, the depth of its outermost chunks.
    bool m_bInMemory = false;
    std::vector<uint8_t> m_lsMemory;
    uint32_t m_uiBaseDepth = 0;
    std::string m_szMemoryName;
};

} // namespace veltrask
