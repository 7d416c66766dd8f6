// ChunkFile: writer and reader of the chunk container.
//
// File: the magic "CHNK", then one root chunk 'CHNK' of depth 0 in which chunks nest.
// Chunk: token, length, depth, payload, token again (12-byte header, 4-byte end token);
// the length counts the whole chunk, so an empty chunk is 16 bytes. Values are 32-bit
// big-endian; strings are NUL-terminated and padded with '0' bytes (see WriteString).
//
// Writing streams the file front to back through a fixed-size buffer. A chunk's length
// is unknown when it begins, so FF FF FF FF is written as a placeholder and patched when
// the chunk ends: in the buffer when those bytes are still there, otherwise with one
// positioned write. Memory is one record per open chunk plus the buffer, whatever the
// size of the file. The output appears under its name only after Close() succeeded
// (see AtomicFile); an abandoned or failed file leaves an existing output untouched.
//
// Reading walks a file with the same stack discipline and checks every header, end
// token and read against the chunk and file bounds. Misuse and inconsistent files fail
// requirement checks (RequirementFailure); file errors throw IoFailure.
#pragma once

#include "atomicfile.h"
#include "failure.h"
#include "sceneformat.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class ChunkFile
{
public:
    static constexpr size_t uiWriteBufferSize = 64 * 1024;

    // uiMaxChunkLength: the longest chunk accepted; the default is what the 32-bit
    // length field holds. Longer chunks are refused (IoFailure) rather than written
    // with a wrong length.
    explicit ChunkFile(uint64_t uiMaxChunkLength = 0xFFFFFFFFu);
    // Finishes a file open for writing as Close() does, unless the object is destroyed
    // while an exception unwinds the stack: then the unfinished output is discarded.
    // Errors of that implicit close cannot be reported; call Close() to see them.
    ~ChunkFile();
    ChunkFile(const ChunkFile&) = delete;
    ChunkFile& operator=(const ChunkFile&) = delete;

    // Writing: starts the output and begins the root chunk. Reading: loads the file and
    // reads the magic and the root header; false when the magic is neither byte order
    // of "CHNK". A file that cannot be opened fails the check "m_pFileStream".
    bool Open(const std::string& szFileName, bool bReadingMode);
    // Reading from memory, as Open() for reading does with a file's bytes.
    bool OpenBuffer(const uint8_t* pData, size_t uiSize);

    // Ends the root chunk, checks that every chunk was ended, and (writing) puts the
    // complete file in place. Does nothing when no file is open.
    void Close();
    // Writing: Close() without putting the file in place; the complete, uncommitted
    // output is handed to the caller, who commits or discards it.
    std::unique_ptr<AtomicFile> Finish();
    // Writing: drops the unfinished output; an existing file of the name is kept.
    void Discard() noexcept;

    // --- writing side ---
    void BeginChunk(uint32_t uiToken);
    void EndChunk();
    void WriteInt(int32_t iValue) { WriteWord(uint32_t(iValue)); }
    void WriteUInt(uint32_t uiValue) { WriteWord(uiValue); }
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
    // around it longer than its length field holds; writes nothing. For callers that
    // know the size of what follows, so that an output that cannot be finished is not
    // written first.
    void RequireRoomFor(uint64_t uiBytes) const;

    // --- reading side ---
    // Next sub-chunk of the current chunk, made current; 'FINI' when none is left.
    uint32_t BeginReadChunk();
    uint32_t ReadUInt() { return ReadWord(); }
    int32_t ReadInt() { return int32_t(ReadWord()); }
    float ReadFloat()
    {
        uint32_t uiBits = ReadWord();
        float fValue;
        std::memcpy(&fValue, &uiBits, sizeof fValue);
        return fValue;
    }
    // Reads a padded string; *pbPaddingValid tells whether every pad byte was '0'.
    std::string ReadString(bool* pbPaddingValid = nullptr);
    void EndReadChunk();
    void SkipToChunkEnd();
    void SkipChunk();
    // Skips sibling chunks until one with the token is current; 'FINI' when the current
    // chunk holds no further chunk of that token.
    uint32_t FindChunk(uint32_t uiToken);

    // --- inspection (reading) ---
    bool IsOpen() const { return m_bOpen; }
    bool IsReading() const { return m_bReadingMode; }
    bool IsBigEndianFile() const { return m_bBigEndianFile; }
    uint32_t CurrentToken() const;
    uint32_t CurrentLength() const; // whole length from the current chunk's header
    uint32_t CurrentDepth() const { return uint32_t(m_pChunkStack.size()); }
    uint32_t BytesLeftInChunk() const; // payload bytes before the current end token
    uint64_t ReadOffset() const { return m_uiReadPos; }
    uint64_t FileSize() const { return m_readData.size(); }
    // The next value of the current chunk without consuming it; requires one to be left.
    uint32_t PeekUInt() const;

    // --- inspection (writing) ---
    uint64_t WriteCalls() const { return m_pFileStream ? m_pFileStream->WriteCalls() : 0; }

private:
    struct Chunk
    {
        uint32_t m_uiChunkToken = tokenUndefined;
        // Writing: bytes of the chunk so far, header included. Reading: the stored length.
        uint32_t m_uiLength = 0;
        // Reading: bytes not yet read, end token included; 0 once the end token is read.
        uint32_t m_uiCurrentLength = 0;
        // Offset of the length field in the file.
        uint64_t m_lengthStreamPos = 0;
    };

    void WriteWord(uint32_t uiValue)
    {
        VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
        VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
        if (m_uiBufferUsed + 4 > uiWriteBufferSize)
            FlushBuffer();
        uint8_t* p = m_writeBuffer.get() + m_uiBufferUsed;
        p[0] = uint8_t(uiValue >> 24);
        p[1] = uint8_t(uiValue >> 16);
        p[2] = uint8_t(uiValue >> 8);
        p[3] = uint8_t(uiValue);
        m_uiBufferUsed += 4;
        GrowCurrentChunk(4);
    }
    uint32_t ReadWord();

    void AppendBytes(const uint8_t* pData, size_t uiSize);
    void FlushBuffer();
    void GrowCurrentChunk(uint64_t uiBytes);
    [[noreturn]] void FailChunkTooLong(uint32_t uiToken) const;
    void PatchWord(uint64_t uiOffset, uint32_t uiValue);
    uint32_t DecodeWord(const uint8_t* p) const;
    void EnsureReadable(uint64_t uiBytes) const;
    bool BeginReading();

    uint64_t m_uiMaxChunkLength;
    bool m_bOpen = false;
    bool m_bReadingMode = false;
    bool m_bBigEndianFile = true; // reading: decided by the magic; writing: always true
    int m_iUncaughtAtOpen = 0;    // exceptions in flight when the file was opened

    // The innermost open chunk (null when none) and the chunks enclosing it, outermost
    // first. Invariant: m_pChunkStack.size() is the depth of the current chunk.
    std::unique_ptr<Chunk> m_pCurrentChunk;
    std::vector<std::unique_ptr<Chunk>> m_pChunkStack;

    // Writing: the output, the buffer, and the file offset of the buffer's first byte.
    // Invariant: the file holds exactly m_uiBufferStart bytes; the buffer the next ones.
    std::unique_ptr<AtomicFile> m_pFileStream;
    std::unique_ptr<uint8_t[]> m_writeBuffer;
    size_t m_uiBufferUsed = 0;
    uint64_t m_uiBufferStart = 0;

    // Reading: the whole file and the offset of the next byte to read.
    std::vector<uint8_t> m_readData;
    uint64_t m_uiReadPos = 0;
};
