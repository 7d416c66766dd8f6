// ChunkFile: the chunk container's writer and reader behind one interface.
//
// File: the magic "CHNK", then one root chunk 'CHNK' of depth 0 in which chunks nest.
// Chunk: token, length, depth, payload, token again (12-byte header, 4-byte end token);
// the length counts the whole chunk, so an empty chunk is 16 bytes. Values are 32-bit
// big-endian; strings are NUL-terminated and padded with '0' bytes (see WriteString).
//
// Writing goes to a ChunkWriter (chunkwriter.h), reading to a ChunkCursor over the file's
// bytes (chunkcursor.h). The cursor never throws; here a failed step of it becomes a
// requirement check (RequirementFailure), as code written for this interface expects.
// Misuse fails requirement checks too; file errors throw IoFailure.
#pragma once

#include "veltrask/chunkcursor.h"
#include "veltrask/chunkwriter.h"
#include "veltrask/failure.h"
#include "veltrask/sceneformat.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace veltrask
{

class ChunkFile
{
public:
    static constexpr size_t uiWriteBufferSize = ChunkWriter::uiBufferSize;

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
    // Writing into the standard output (not closed at the end); the bytes are written
    // when the file is committed.
    void OpenStandardOutput();
    // The most bytes the written file may hold (ChunkWriter::SetMaxFileSize).
    void SetMaxFileSize(uint64_t uiBytes) { m_writer.SetMaxFileSize(uiBytes); }
    // Reading from memory, as Open() for reading does with a file's bytes.
    bool OpenBuffer(const uint8_t* pData, size_t uiSize);
    // Writing chunks into memory, to be placed in a file's chunk of depth uiDepth - 1 later
    // (ChunkWriter::OpenInMemory); TakeBytes appends them, all ended, to lsInto and closes
    // the file.
    void OpenInMemory(uint32_t uiDepth, const std::string& szNamedAs);
    void TakeBytes(std::vector<uint8_t>& lsInto);
    // Writing: chunks taken from a file in memory opened at this file's current depth,
    // placed in the current chunk.
    void AppendChunks(const uint8_t* pData, size_t uiSize)
    {
        VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
        m_writer.AppendChunks(pData, uiSize);
    }
    // Writing: the depth of a chunk begun now (the root chunk is 0), and the bytes so far.
    uint32_t WritingDepth() const { return m_writer.Depth(); }
    uint64_t WrittenBytes() const { return m_writer.BytesWritten(); }

    // Ends the root chunk, checks that every chunk was ended, and (writing) puts the
    // complete file in place. Does nothing when no file is open.
    void Close();
    // Writing: Close() without putting the file in place; the complete, uncommitted
    // output is handed to the caller, who commits or discards it.
    std::unique_ptr<AtomicFile> Finish();
    // Writing: drops the unfinished output; an existing file of the name is kept.
    void Discard() noexcept;

    // --- writing side ---
    void BeginChunk(uint32_t uiToken)
    {
        VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
        VT_REQUIRE(m_bOpen, "m_pFileStream");
        m_writer.BeginChunk(uiToken);
    }
    void EndChunk()
    {
        VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
        m_writer.EndChunk();
    }
    void WriteInt(int32_t iValue) { WriteWord(uint32_t(iValue)); }
    void WriteUInt(uint32_t uiValue) { WriteWord(uiValue); }
    void WriteFloat(float fValue)
    {
        uint32_t uiBits;
        std::memcpy(&uiBits, &fValue, sizeof uiBits);
        WriteWord(uiBits);
    }
    // The n bytes of the string and its NUL, then 4 - (n mod 4) bytes '0': always 1 to 4.
    void WriteString(const char* szString)
    {
        VT_REQUIRE(szString, "szString");
        VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
        m_writer.WriteString(szString);
    }
    // Refuses (IoFailure, as a write that passed the limit would) when uiBytes more in
    // the current chunk, and the end tokens of the open chunks, would make it or a chunk
    // around it longer than its length field holds; writes nothing. For callers that
    // know the size of what follows, so that an output that cannot be finished is not
    // written first.
    void RequireRoomFor(uint64_t uiBytes) const
    {
        VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
        m_writer.RequireRoomFor(uiBytes);
    }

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
    bool IsBigEndianFile() const { return m_bReadingMode ? m_cursor.IsBigEndian() : true; }
    uint32_t CurrentToken() const { return m_cursor.Token(); }
    uint32_t CurrentLength() const { return m_cursor.Length(); } // from the header
    uint32_t CurrentDepth() const { return m_cursor.InChunk() ? m_cursor.Depth() - 1 : 0; }
    // Payload bytes before the current end token.
    uint32_t BytesLeftInChunk() const { return m_cursor.Left(); }
    uint64_t ReadOffset() const { return m_cursor.Offset(); }
    uint64_t FileSize() const { return m_readData.size(); }
    // The next value of the current chunk without consuming it; requires one to be left.
    uint32_t PeekUInt() const;
    // The cursor under the reading side, for reads that must not throw.
    const ChunkCursor& Cursor() const { return m_cursor; }

    // --- inspection (writing) ---
    uint64_t WriteCalls() const { return m_writer.WriteCalls(); }

private:
    void WriteWord(uint32_t uiValue)
    {
        VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
        m_writer.WriteWord(uiValue);
    }
    uint32_t ReadWord();
    bool BeginReading();
    // The condition a failed step of the cursor breaks (its requirement check's text).
    const char* FailedStepCondition() const;

    bool m_bOpen = false;
    bool m_bReadingMode = false;
    int m_iUncaughtAtOpen = 0; // exceptions in flight when the file was opened

    ChunkWriter m_writer;

    // Reading: the whole file, the cursor over it, and for every open chunk whether its
    // end token was already taken as a value (ReadUInt after the payload).
    std::vector<uint8_t> m_readData;
    ChunkCursor m_cursor;
    std::vector<bool> m_lsEndWordTaken;
};

} // namespace veltrask
