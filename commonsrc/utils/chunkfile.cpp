/*
 * Packs nested chunks into a file and walks them again with one shared bookkeeping scheme. The
 * innermost open chunk is m_pCurrentChunk, and beginning another pushes it on m_pChunkStack, so
 * begins and ends must pair like brackets. When writing, words and strings gather in a buffer that
 * spills into an AtomicFile, and an ended chunk gets its length patched in and added to its
 * parent. When reading, the input is held in memory and a count of unread bytes per chunk limits
 * the reads. The mode chosen at opening decides which half may be called.
 */
#include "chunkfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>

namespace
{
std::string TokenText(uint32_t uiToken)
{
    std::string szText;
    for (int iShift = 24; iShift >= 0; iShift -= 8)
    {
        char c = char((uiToken >> iShift) & 0xFF);
        szText += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return szText;
}
} // namespace

// The limit is cut to 32 bits because GrowCurrentChunk() narrows accepted lengths to uint32_t; a
// smaller limit is kept as given.
ChunkFile::ChunkFile(uint64_t uiMaxChunkLength)
    : m_uiMaxChunkLength(std::min<uint64_t>(uiMaxChunkLength, 0xFFFFFFFFu))
{
}

ChunkFile::~ChunkFile()
{
    if (!m_bOpen)
        return;
    // Compared with the count at opening, not with zero: a file opened and destroyed inside a
    // destructor that itself runs during unwinding sees 1 both times and is still finished
    // normally.
    if (!m_bReadingMode && std::uncaught_exceptions() > m_iUncaughtAtOpen)
    {
        Discard();
        return;
    }
    try
    {
        Close();
    }
    catch (...)
    {
        // A destructor cannot pass the failure on; what matters is that no damaged
        // file is left behind, which Discard() makes sure of.
        Discard();
    }
}

bool ChunkFile::Open(const std::string& szFileName, bool bReadingMode)
{
    VT_REQUIRE(!m_bOpen, "m_pFileStream==NULL");
    m_bReadingMode = bReadingMode;

    if (bReadingMode)
    {
        std::ifstream stream(szFileName, std::ios::binary);
        VT_REQUIRE(stream.is_open(), "m_pFileStream");
        m_readData.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        if (stream.bad())
            throw IoFailure("Unable to read " + szFileName);
        return BeginReading();
    }

    auto pFile = std::make_unique<AtomicFile>();
    if (!pFile->Create(szFileName))
    {
        throw RequirementFailure("m_pFileStream", __FILE__, __LINE__,
                                 "ERROR: Unable to create output file " + szFileName + ": " +
                                     std::strerror(errno) + "\n");
    }
    // Ownership is taken over only after Create() succeeded, so a failed open leaves m_bOpen
    // false.
    m_pFileStream = std::move(pFile);
    m_writeBuffer = std::make_unique<uint8_t[]>(uiWriteBufferSize);
    m_uiBufferUsed = 0;
    m_uiBufferStart = 0;
    m_bBigEndianFile = true;
    m_bOpen = true;
    m_iUncaughtAtOpen = std::uncaught_exceptions();

    // The magic lies outside every chunk and is counted in no length.
    const uint8_t magic[4] = {'C', 'H', 'N', 'K'};
    AppendBytes(magic, sizeof magic);
    // Needs m_bOpen and the buffer set above. The root token lands at offset 4 and its length
    // field at offset 8, right behind the magic.
    BeginChunk(tokenChunkFile);
    return true;
}

// Copies the bytes, so the caller's buffer need not outlive the call.
bool ChunkFile::OpenBuffer(const uint8_t* pData, size_t uiSize)
{
    VT_REQUIRE(!m_bOpen, "m_pFileStream==NULL");
    m_bReadingMode = true;
    m_readData.assign(pData, pData + uiSize);
    return BeginReading();
}

// False means an unknown or too short magic; a bad root header throws instead. In both cases the
// object counts as open, so it needs Close() or Discard() before it can be opened again.
bool ChunkFile::BeginReading()
{
    m_bOpen = true;
    m_uiReadPos = 0;
    if (m_readData.size() < 4)
        return false;
    const uint8_t* p = m_readData.data();
    if (p[0] == 'C' && p[1] == 'H' && p[2] == 'N' && p[3] == 'K')
        m_bBigEndianFile = true;
    else if (p[0] == 'K' && p[1] == 'N' && p[2] == 'H' && p[3] == 'C')
        m_bBigEndianFile = false;
    else
        return false;
    m_uiReadPos = 4;
    uint32_t uiChunkToken = BeginReadChunk();
    VT_REQUIRE(uiChunkToken == tokenChunkFile, "uiChunkToken == 'CHNK'");
    return true;
}

void ChunkFile::Close()
{
    if (!m_bOpen)
        return;
    // Ends one chunk only, meant to be the root. If a sub-chunk is still open, the stack is not
    // empty afterwards and the check below fails. When reading, the root's payload must already be
    // consumed or skipped, since EndReadChunk() takes the next word as the end token.
    if (m_pCurrentChunk)
    {
        if (m_bReadingMode)
            EndReadChunk();
        else
            EndChunk();
    }
    VT_REQUIRE(0 == m_pChunkStack.size(), "0 == m_pChunkStack.size()");
    if (!m_bReadingMode)
    {
        FlushBuffer();
        m_pFileStream->Commit();
        m_pFileStream.reset();
        m_writeBuffer.reset();
    }
    m_readData.clear();
    m_bOpen = false;
}

// Marks the object closed before handing over, so the destructor leaves the output alone. If the
// caller drops the pointer without committing, ~AtomicFile() removes the temporary file.
std::unique_ptr<AtomicFile> ChunkFile::Finish()
{
    VT_REQUIRE(m_bOpen, "m_pFileStream");
    VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
    if (m_pCurrentChunk)
        EndChunk();
    VT_REQUIRE(0 == m_pChunkStack.size(), "0 == m_pChunkStack.size()");
    FlushBuffer();
    m_writeBuffer.reset();
    m_bOpen = false;
    return std::move(m_pFileStream);
}

void ChunkFile::Discard() noexcept
{
    if (m_pFileStream)
        m_pFileStream->Discard();
    m_pFileStream.reset();
    m_writeBuffer.reset();
    m_pCurrentChunk.reset();
    m_pChunkStack.clear();
    m_readData.clear();
    m_bOpen = false;
}

// --- writing ---

void ChunkFile::BeginChunk(uint32_t uiToken)
{
    VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
    VT_REQUIRE(m_bOpen, "m_pFileStream");
    if (m_pCurrentChunk)
        m_pChunkStack.push_back(std::move(m_pCurrentChunk));
    // The new record must be current before the header is written, because WriteWord() counts into
    // the current chunk. The three header words bring its length to 12.
    m_pCurrentChunk = std::make_unique<Chunk>();

    WriteUInt(uiToken);
    m_pCurrentChunk->m_uiChunkToken = uiToken;
    // Taken after the token, so it is the offset of the next word. It stays right if that word
    // triggers a flush: with start 0 and 65536 bytes used it is 65536, which is the new buffer
    // start.
    m_pCurrentChunk->m_lengthStreamPos = m_uiBufferStart + m_uiBufferUsed;
    WriteInt(-1); // placeholder until EndChunk knows the length
    WriteUInt(uint32_t(m_pChunkStack.size()));
}

void ChunkFile::EndChunk()
{
    VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    // Written before the patch so that the stored length includes the end token.
    WriteUInt(m_pCurrentChunk->m_uiChunkToken);
    PatchWord(m_pCurrentChunk->m_lengthStreamPos, m_pCurrentChunk->m_uiLength);

    uint32_t uiEndedLength = m_pCurrentChunk->m_uiLength;
    m_pCurrentChunk.reset();
    if (!m_pChunkStack.empty())
    {
        m_pCurrentChunk = std::move(m_pChunkStack.back());
        m_pChunkStack.pop_back();
        // The parent learns of the child's bytes only here; RequireRoomFor() relies on open
        // children not being counted yet. A root with one empty child ends at 12 + 16 + 4 = 32.
        GrowCurrentChunk(uiEndedLength);
    }
}

void ChunkFile::WriteString(const char* szString)
{
    VT_REQUIRE(szString, "szString");
    VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    size_t n = std::strlen(szString) + 1;
    // A full word is added even when n is already a multiple of 4: "ab" has n = 3 and 1 pad byte,
    // "abc" has n = 4 and 4 pad bytes. ReadString() depends on the same rule.
    size_t uiPad = 4 - (n % 4);
    static const uint8_t pad[4] = {'0', '0', '0', '0'};
    // Refuse before writing, so that no byte of an oversized string reaches the file.
    GrowCurrentChunk(uint64_t(n) + uiPad);
    AppendBytes(reinterpret_cast<const uint8_t*>(szString), n);
    AppendBytes(pad, uiPad);
}

// Adds in 64 bits so the sum cannot wrap: 0xFFFFFFFC + 4 is seen as 0x100000000 and refused, with
// the stored length unchanged.
void ChunkFile::GrowCurrentChunk(uint64_t uiBytes)
{
    uint64_t uiNewLength = uint64_t(m_pCurrentChunk->m_uiLength) + uiBytes;
    if (uiNewLength > m_uiMaxChunkLength)
        FailChunkTooLong(m_pCurrentChunk->m_uiChunkToken);
    m_pCurrentChunk->m_uiLength = uint32_t(uiNewLength);
}

void ChunkFile::RequireRoomFor(uint64_t uiBytes) const
{
    VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    // The shortest each open chunk can end up: what it holds, the bytes asked for (in
    // the current chunk) or the shortest length of the chunk open inside it, and its
    // end token. Innermost first, the order in which these writes and the ends of the
    // chunks would fail.
    if (uiBytes > m_uiMaxChunkLength)
        FailChunkTooLong(m_pCurrentChunk->m_uiChunkToken);
    // With a limit of 100, a root and a child holding 12 bytes each and 70 asked for, the child
    // would reach 86 and fit, but the root would reach 86 + 12 + 4 = 102 and be refused.
    uint64_t uiLength = uint64_t(m_pCurrentChunk->m_uiLength) + uiBytes + 4;
    if (uiLength > m_uiMaxChunkLength)
        FailChunkTooLong(m_pCurrentChunk->m_uiChunkToken);
    for (auto it = m_pChunkStack.rbegin(); it != m_pChunkStack.rend(); ++it)
    {
        uiLength += uint64_t((*it)->m_uiLength) + 4;
        if (uiLength > m_uiMaxChunkLength)
            FailChunkTooLong((*it)->m_uiChunkToken);
    }
}

void ChunkFile::FailChunkTooLong(uint32_t uiToken) const
{
    throw IoFailure("Unable to write output file " + m_pFileStream->TargetPath() + ": chunk '" +
                    TokenText(uiToken) + "' would be longer than its 32-bit length field can hold");
}

// Only moves bytes, split wherever the buffer fills; counting them in a chunk is left to the
// caller, which is how the magic stays uncounted.
void ChunkFile::AppendBytes(const uint8_t* pData, size_t uiSize)
{
    while (uiSize > 0)
    {
        if (m_uiBufferUsed == uiWriteBufferSize)
            FlushBuffer();
        size_t uiPart = std::min(uiSize, uiWriteBufferSize - m_uiBufferUsed);
        std::memcpy(m_writeBuffer.get() + m_uiBufferUsed, pData, uiPart);
        m_uiBufferUsed += uiPart;
        pData += uiPart;
        uiSize -= uiPart;
    }
}

void ChunkFile::FlushBuffer()
{
    if (m_uiBufferUsed == 0)
        return;
    m_pFileStream->Write(m_writeBuffer.get(), m_uiBufferUsed);
    // Advanced only after Write() returned, since PatchWord() uses it to tell buffered bytes from
    // those in the file.
    m_uiBufferStart += m_uiBufferUsed;
    m_uiBufferUsed = 0;
}

void ChunkFile::PatchWord(uint64_t uiOffset, uint32_t uiValue)
{
    const uint8_t bytes[4] = {uint8_t(uiValue >> 24), uint8_t(uiValue >> 16), uint8_t(uiValue >> 8),
                              uint8_t(uiValue)};
    // The four bytes are never split between file and buffer: the magic, words and padded strings
    // are multiples of 4, as is the buffer size. WriteAt() uses pwrite(), which leaves the file
    // position alone, so the next flush still appends at the end.
    if (uiOffset >= m_uiBufferStart)
        std::memcpy(m_writeBuffer.get() + (uiOffset - m_uiBufferStart), bytes, 4);
    else
        m_pFileStream->WriteAt(uiOffset, bytes, 4);
}

// --- reading ---

uint32_t ChunkFile::DecodeWord(const uint8_t* p) const
{
    if (m_bBigEndianFile)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Guards the end of the data, while m_uiCurrentLength guards the end of the chunk.
void ChunkFile::EnsureReadable(uint64_t uiBytes) const
{
    VT_REQUIRE(m_uiReadPos + uiBytes <= m_readData.size(), "read inside the file");
}

uint32_t ChunkFile::ReadWord()
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    // Counts are multiples of 4, so more than 0 means at least 4 and the subtraction cannot wrap.
    // The end token can be read this way too, whereas PeekUInt() stops before it.
    VT_REQUIRE(m_pCurrentChunk->m_uiCurrentLength > 0, "m_pCurrentChunk->m_uiCurrentLength > 0");
    EnsureReadable(4);
    uint32_t uiValue = DecodeWord(m_readData.data() + m_uiReadPos);
    m_uiReadPos += 4;
    m_pCurrentChunk->m_uiCurrentLength -= 4;
    return uiValue;
}

uint32_t ChunkFile::PeekUInt() const
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    VT_REQUIRE(m_pCurrentChunk->m_uiCurrentLength > 4, "m_pCurrentChunk->m_uiCurrentLength > 4");
    EnsureReadable(4);
    return DecodeWord(m_readData.data() + m_uiReadPos);
}

uint32_t ChunkFile::BeginReadChunk()
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    // With 8 bytes or fewer left there is room for the end token and at most one more word, not
    // for a chunk. The current chunk stays current, ready for its own end.
    if (m_pCurrentChunk && m_pCurrentChunk->m_uiCurrentLength <= 8)
        return tokenFinished;

    uint32_t uiParentLeft = 0;
    if (m_pCurrentChunk)
    {
        uiParentLeft = m_pCurrentChunk->m_uiCurrentLength - 4; // the parent's end token stays
        m_pChunkStack.push_back(std::move(m_pCurrentChunk));
    }
    m_pCurrentChunk = std::make_unique<Chunk>();
    // A provisional allowance that lets the three header reads pass the check in ReadWord(); the
    // real count replaces it below.
    m_pCurrentChunk->m_uiCurrentLength = 12;
    m_pCurrentChunk->m_uiChunkToken = ReadUInt();
    m_pCurrentChunk->m_lengthStreamPos = m_uiReadPos;
    m_pCurrentChunk->m_uiLength = ReadUInt();
    uint32_t uiRecursionDepth = ReadUInt();
    uint32_t uiSize = uint32_t(m_pChunkStack.size());
    VT_REQUIRE(uiRecursionDepth == uiSize, "uiRecursionDepth == uiSize");

    // Every chunk holds at least its header and end token in whole 32-bit words, and a
    // sub-chunk lies inside what is left of its parent; otherwise the counts below
    // would wrap around and later reads would leave the chunk.
    uint32_t uiLength = m_pCurrentChunk->m_uiLength;
    VT_REQUIRE(uiLength >= 16 && uiLength % 4 == 0, "uiLength >= 16 && uiLength % 4 == 0");
    // The parent's remaining count still includes this whole chunk, header too, because it is not
    // reduced until EndReadChunk(). For the root, the 12 header bytes are taken off the position
    // to get its start; bytes after the root are accepted.
    if (!m_pChunkStack.empty())
        VT_REQUIRE(uiLength <= uiParentLeft, "uiLength <= uiParentLeft");
    else
        VT_REQUIRE(m_uiReadPos - 12 + uiLength <= m_readData.size(), "uiLength <= uiFileLeft");
    m_pCurrentChunk->m_uiCurrentLength = uiLength - 12;
    return m_pCurrentChunk->m_uiChunkToken;
}

std::string ChunkFile::ReadString(bool* pbPaddingValid)
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    // Limits the search for the NUL to the payload, so a zero byte in the end token or beyond
    // cannot terminate the string.
    uint32_t uiLeft = BytesLeftInChunk();
    EnsureReadable(uiLeft);
    const uint8_t* pStart = m_readData.data() + m_uiReadPos;
    const void* pNul = std::memchr(pStart, 0, uiLeft);
    VT_REQUIRE(pNul, "string terminated inside its chunk");
    size_t n = size_t(static_cast<const uint8_t*>(pNul) - pStart) + 1;
    // Field size including the NUL and padding: n = 3 gives 4, n = 4 gives 8. Wrong pad bytes are
    // reported through pbPaddingValid and do not fail the read.
    size_t uiField = n - (n % 4) + 4;
    VT_REQUIRE(uiField <= uiLeft, "string padding inside its chunk");

    bool bPadOk = true;
    for (size_t i = n; i < uiField; ++i)
        bPadOk = bPadOk && pStart[i] == '0';
    if (pbPaddingValid)
        *pbPaddingValid = bPadOk;

    std::string szValue(reinterpret_cast<const char*>(pStart), n - 1);
    m_uiReadPos += uiField;
    m_pCurrentChunk->m_uiCurrentLength -= uint32_t(uiField);
    return szValue;
}

void ChunkFile::EndReadChunk()
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    uint32_t uiEndToken = ReadUInt();
    VT_REQUIRE(m_pCurrentChunk->m_uiChunkToken == uiEndToken,
               "m_pCurrentChunk->m_uiChunkToken == uiEndToken");
    // An unread payload word may happen to equal the token; the count shows whether it really was
    // the last word.
    VT_REQUIRE(m_pCurrentChunk->m_uiCurrentLength == 0, "m_pCurrentChunk->m_uiCurrentLength == 0");

    uint32_t uiEndedLength = m_pCurrentChunk->m_uiLength;
    m_pCurrentChunk.reset();
    if (!m_pChunkStack.empty())
    {
        m_pCurrentChunk = std::move(m_pChunkStack.back());
        m_pChunkStack.pop_back();
        // Cannot wrap: BeginReadChunk() made sure the child fits in front of the parent's end
        // token, so at least 4 bytes remain.
        m_pCurrentChunk->m_uiCurrentLength -= uiEndedLength;
    }
}

// Works from any point in the payload, even its end, where it skips 0 bytes. Sub-chunks passed
// over are not checked.
void ChunkFile::SkipToChunkEnd()
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    VT_REQUIRE(m_pCurrentChunk, "m_pCurrentChunk");
    VT_REQUIRE(m_pCurrentChunk->m_uiCurrentLength > 0, "m_pCurrentChunk->m_uiCurrentLength > 0");
    uint32_t uiSkip = m_pCurrentChunk->m_uiCurrentLength - 4;
    EnsureReadable(uint64_t(uiSkip) + 4);
    m_uiReadPos += uiSkip;
    m_pCurrentChunk->m_uiCurrentLength = 4;
}

void ChunkFile::SkipChunk()
{
    SkipToChunkEnd();
    EndReadChunk();
}

// Searches forward from the current position, without returning to earlier siblings. A chunk that
// was found must be ended before the next search, or the search runs among its own sub-chunks.
uint32_t ChunkFile::FindChunk(uint32_t uiToken)
{
    uint32_t uiFound = BeginReadChunk();
    while (uiFound != uiToken)
    {
        if (uiFound == tokenFinished)
            return tokenFinished;
        SkipChunk();
        uiFound = BeginReadChunk();
    }
    return uiFound;
}

uint32_t ChunkFile::CurrentToken() const
{
    return m_pCurrentChunk ? m_pCurrentChunk->m_uiChunkToken : tokenUndefined;
}

uint32_t ChunkFile::CurrentLength() const
{
    return m_pCurrentChunk ? m_pCurrentChunk->m_uiLength : 0;
}

uint32_t ChunkFile::BytesLeftInChunk() const
{
    // Once the end token has been read the count is 0, and subtracting 4 would wrap to a huge
    // value.
    if (!m_pCurrentChunk || m_pCurrentChunk->m_uiCurrentLength < 4)
        return 0;
    return m_pCurrentChunk->m_uiCurrentLength - 4;
}
