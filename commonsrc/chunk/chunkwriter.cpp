/*
 * Writes nested chunks through one buffer, either to an AtomicFile or to a vector in memory. Each
 * output starts with one of the opening methods; BeginChunk then writes a header with a
 * provisional length, and EndChunk patches in the real one, in the buffer or in what was already
 * flushed. m_uiBufferStart counts the flushed bytes, so adding m_uiBufferUsed gives the current
 * offset. A file ends with Close or Finish, an output in memory with TakeBytes.
 */
#include "veltrask/chunkwriter.h"

#include "veltrask/chunkcursor.h"

#include <algorithm>
#include <cerrno>

namespace veltrask
{

// The limit is capped at 32 bits, so a length that passes the check in GrowCurrentChunk survives
// its cast to uint32_t.
ChunkWriter::ChunkWriter(uint64_t uiMaxChunkLength)
    : m_uiMaxChunkLength(std::min<uint64_t>(uiMaxChunkLength, 0xFFFFFFFFu))
{
}

void ChunkWriter::Open(const std::string& szFileName)
{
    // Kept local until it is created, so a failed creation leaves the writer without a stream.
    auto pFile = std::make_unique<AtomicFile>();
    VT_REQUIRE(pFile->Create(szFileName), "m_pFileStream",
               CheckDetail("ERROR: Unable to create output file " + szFileName + ": " +
                           std::strerror(errno) + "\n"));
    Open(std::move(pFile));
}

void ChunkWriter::Open(std::unique_ptr<AtomicFile> pFile)
{
    m_pFileStream = std::move(pFile);
    // Left uninitialised: only the bytes written into it are ever read.
    m_buffer.reset(new uint8_t[uiBufferSize]);
    m_uiBufferUsed = 0;
    m_uiBufferStart = 0;

    // The magic lies outside every chunk and is counted in no length.
    const uint8_t magic[4] = {'C', 'H', 'N', 'K'};
    AppendBytes(magic, sizeof magic);
    BeginChunk(tokenChunkFile);
}

// Writes neither magic nor root chunk: the result is a run of chunks for AppendChunks, whose
// stored depths count from uiDepth.
void ChunkWriter::OpenInMemory(uint32_t uiDepth, const std::string& szNamedAs)
{
    VT_REQUIRE(!IsOpen(), "m_pFileStream==NULL");
    m_bInMemory = true;
    m_lsMemory.clear();
    m_uiBaseDepth = uiDepth;
    m_szMemoryName = szNamedAs;
    if (!m_buffer)
        m_buffer.reset(new uint8_t[uiBufferSize]);
    m_uiBufferUsed = 0;
    m_uiBufferStart = 0;
}

void ChunkWriter::TakeBytes(std::vector<uint8_t>& lsInto)
{
    VT_REQUIRE(m_bInMemory, "m_bInMemory");
    VT_REQUIRE(!m_pCurrentChunk, "0 == m_pChunkStack.size()");
    // Checked before lsInto is touched. The flushed bytes go first, then the tail still in the
    // buffer; the buffer itself is kept for the next OpenInMemory.
    RequireFileSize(m_uiBufferStart + m_uiBufferUsed);
    lsInto.insert(lsInto.end(), m_lsMemory.begin(), m_lsMemory.end());
    lsInto.insert(lsInto.end(), m_buffer.get(), m_buffer.get() + m_uiBufferUsed);
    m_lsMemory.clear();
    m_uiBufferUsed = 0;
    m_bInMemory = false;
}

// The bytes are copied as they are, depth words included, so they must have been written for the
// depth at which they land here. The length grows first, so chunks that do not fit are refused
// before a byte is copied.
void ChunkWriter::AppendChunks(const uint8_t* pData, size_t uiSize)
{
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    GrowCurrentChunk(uiSize);
    AppendBytes(pData, uiSize);
}

void ChunkWriter::Close()
{
    if (m_bInMemory)
        return Discard(); // an output in memory is taken (TakeBytes) or dropped
    if (m_pCurrentChunk)
        EndChunk();
    VT_REQUIRE(0 == m_pChunkStack.size(), "0 == m_pChunkStack.size()");
    // The buffered tail must reach the temporary file before Commit renames it over the target.
    FlushBuffer();
    m_pFileStream->Commit();
    m_pFileStream.reset();
    m_buffer.reset();
}

std::unique_ptr<AtomicFile> ChunkWriter::Finish()
{
    VT_REQUIRE(m_pFileStream, "m_pFileStream");
    if (m_pCurrentChunk)
        EndChunk();
    VT_REQUIRE(0 == m_pChunkStack.size(), "0 == m_pChunkStack.size()");
    FlushBuffer();
    m_buffer.reset();
    m_pFileStream->Close(); // a finished output waiting for its commit holds no descriptor
    return std::move(m_pFileStream);
}

// Works in whatever state the writer is in, with or without a stream. The buffer counters may stay
// stale because every opening resets them.
void ChunkWriter::Discard() noexcept
{
    if (m_pFileStream)
        m_pFileStream->Discard();
    m_pFileStream.reset();
    m_buffer.reset();
    m_pCurrentChunk.reset();
    m_pChunkStack.clear();
    m_bInMemory = false;
    m_lsMemory.clear();
}

void ChunkWriter::BeginChunk(uint32_t uiToken)
{
    VT_REQUIRE(m_pFileStream || m_bInMemory, "m_pFileStream");
    // The stack holds only the chunks around the current one, so it stays empty while the root is
    // current.
    if (m_pCurrentChunk)
        m_pChunkStack.push_back(std::move(m_pCurrentChunk));
    m_pCurrentChunk = std::make_unique<Chunk>();

    WriteWord(uiToken);
    m_pCurrentChunk->m_uiChunkToken = uiToken;
    // An offset in the whole output, not in the buffer, so it stays valid after a flush. For a
    // file's root it is 8: four bytes of magic and four of token.
    m_pCurrentChunk->m_lengthStreamPos = m_uiBufferStart + m_uiBufferUsed;
    WriteWord(0xFFFFFFFFu); // placeholder until EndChunk knows the length
    // With a base depth of 2 and one chunk open around this one, the stored depth is 3.
    WriteWord(m_uiBaseDepth + uint32_t(m_pChunkStack.size()));
}

void ChunkWriter::EndChunk()
{
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    // The end token goes first because the length counts it: an empty chunk has 12 header bytes
    // and 4 here, so 16 is patched in.
    WriteWord(m_pCurrentChunk->m_uiChunkToken);
    PatchWord(m_pCurrentChunk->m_lengthStreamPos, m_pCurrentChunk->m_uiLength);

    uint32_t uiEndedLength = m_pCurrentChunk->m_uiLength;
    m_pCurrentChunk.reset();
    if (!m_pChunkStack.empty())
    {
        m_pCurrentChunk = std::move(m_pChunkStack.back());
        m_pChunkStack.pop_back();
        // A parent learns of a child's bytes only now, so its length lacks those of a child still
        // open; this step can fail on the parent's limit.
        GrowCurrentChunk(uiEndedLength);
    }
}

void ChunkWriter::WriteString(const char* szString)
{
    VT_REQUIRE(szString, "szString");
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    size_t n = std::strlen(szString) + 1;
    // n counts the NUL, and a multiple of 4 still gets four pad bytes: "abc" has n = 4 and takes 8
    // bytes, "hello" has n = 6, gets 2 and also takes 8.
    size_t uiPad = 4 - (n % 4);
    static const uint8_t pad[4] = {'0', '0', '0', '0'};
    // Refuse before writing, so that no byte of an oversized string reaches the file.
    GrowCurrentChunk(uint64_t(n) + uiPad);
    AppendBytes(reinterpret_cast<const uint8_t*>(szString), n);
    AppendBytes(pad, uiPad);
}

void ChunkWriter::GrowCurrentChunk(uint64_t uiBytes)
{
    uint64_t uiNewLength = uint64_t(m_pCurrentChunk->m_uiLength) + uiBytes;
    if (uiNewLength > m_uiMaxChunkLength)
        FailChunkTooLong(m_pCurrentChunk->m_uiChunkToken);
    m_pCurrentChunk->m_uiLength = uint32_t(uiNewLength);
}

void ChunkWriter::RequireRoomFor(uint64_t uiBytes) const
{
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    // The shortest each open chunk can end up: what it holds, the bytes asked for (in
    // the current chunk) or the shortest length of the chunk open inside it, and its
    // end token. Innermost first, the order in which these writes and the ends of the
    // chunks would fail.
    if (uiBytes > m_uiMaxChunkLength)
        FailChunkTooLong(m_pCurrentChunk->m_uiChunkToken);
    // uiBytes is within the 32-bit limit by now, so this sum cannot wrap. If the current chunk
    // holds 12 bytes and 100 are asked for, it needs 116; a parent holding 12 then needs 116 + 12
    // + 4 = 132.
    uint64_t uiLength = uint64_t(m_pCurrentChunk->m_uiLength) + uiBytes + 4;
    if (uiLength > m_uiMaxChunkLength)
        FailChunkTooLong(m_pCurrentChunk->m_uiChunkToken);
    for (auto it = m_pChunkStack.rbegin(); it != m_pChunkStack.rend(); ++it)
    {
        uiLength += uint64_t((*it)->m_uiLength) + 4;
        if (uiLength > m_uiMaxChunkLength)
            FailChunkTooLong((*it)->m_uiChunkToken);
    }
    // The file: what it holds and the buffer, the bytes asked for and the end tokens.
    RequireFileSize(m_uiBufferStart + m_uiBufferUsed + uiBytes + 4 * uint64_t(Depth()));
}

void ChunkWriter::FailChunkTooLong(uint32_t uiToken) const
{
    throw IoFailure("Unable to write output file " + TargetName() + ": chunk '" +
                    ChunkTokenText(uiToken) +
                    "' would be longer than its 32-bit length field can hold");
}

// Does not touch any chunk's length; callers inside a chunk call GrowCurrentChunk first. A full
// buffer is flushed only once more bytes arrive.
void ChunkWriter::AppendBytes(const uint8_t* pData, size_t uiSize)
{
    while (uiSize > 0)
    {
        if (m_uiBufferUsed == uiBufferSize)
            FlushBuffer();
        size_t uiPart = std::min(uiSize, uiBufferSize - m_uiBufferUsed);
        std::memcpy(m_buffer.get() + m_uiBufferUsed, pData, uiPart);
        m_uiBufferUsed += uiPart;
        pData += uiPart;
        uiSize -= uiPart;
    }
}

void ChunkWriter::FlushBuffer()
{
    if (m_uiBufferUsed == 0)
        return;
    RequireFileSize(m_uiBufferStart + m_uiBufferUsed);
    if (m_bInMemory)
        m_lsMemory.insert(m_lsMemory.end(), m_buffer.get(), m_buffer.get() + m_uiBufferUsed);
    else
        m_pFileStream->Write(m_buffer.get(), m_uiBufferUsed);
    m_uiBufferStart += m_uiBufferUsed;
    m_uiBufferUsed = 0;
}

// Stores the value big-endian, so 16 becomes 00 00 00 10. The four bytes must lie wholly before
// m_uiBufferStart or wholly in the buffer, since only one of the two is patched.
void ChunkWriter::PatchWord(uint64_t uiOffset, uint32_t uiValue)
{
    const uint8_t bytes[4] = {uint8_t(uiValue >> 24), uint8_t(uiValue >> 16), uint8_t(uiValue >> 8),
                              uint8_t(uiValue)};
    if (uiOffset >= m_uiBufferStart)
        std::memcpy(m_buffer.get() + (uiOffset - m_uiBufferStart), bytes, 4);
    else if (m_bInMemory)
        std::memcpy(m_lsMemory.data() + uiOffset, bytes, 4);
    else
        m_pFileStream->WriteAt(uiOffset, bytes, 4);
}

} // namespace veltrask
