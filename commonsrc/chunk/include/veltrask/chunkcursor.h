// ChunkCursor: the reading side of the chunk container, a cursor over bytes in memory or
// read through a window (ChunkByteSource, chunkfilewindow.h).
//
// The cursor walks the chunk tree with a stack of open chunks: Enter() makes the next
// sub-chunk of the current chunk current (the root chunk when none is open), reads give the
// values of its payload, Leave() reads its end token and returns to the parent. No step ever
// throws or reads outside the bytes. A step that cannot be done leaves the cursor as it was,
// returns false and records a ChunkProblem (offset, chunk path, what was expected), so a
// loader can stop at the first problem and an inspector can report it and go on.
//
// Every header is checked when its chunk is entered: a length of whole words of at least
// 16 bytes that fits what is left of the parent (of the file for the root), and the depth
// at which the chunk is nested. The end token is checked when the chunk is left.
#pragma once

#include "veltrask/sceneformat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace veltrask
{

// What a failed step found.
enum class ChunkFault
{
    none,
    noMagic,        // the first four bytes are neither byte order of "CHNK"
    headerCut,      // the bytes end inside a chunk header
    wrongDepth,     // the stored depth is not the one the chunk is nested at
    badLength,      // the stored length is not a chunk length (whole words, at least 16)
    pastParent,     // the chunk reaches past the end of its parent
    pastFile,       // the root chunk reaches past the end of the bytes
    noChunkLeft,    // Enter() in a chunk with no payload left
    valuePastEnd,   // a value would reach into the end token
    unterminated,   // a string has no NUL before the chunk's end
    paddingPastEnd, // a string's padding reaches into the end token
    payloadLeft,    // Leave() before the whole payload was read
    wrongEndToken,  // the end token does not repeat the chunk's token
    nothingOpen,    // a read or Leave() with no chunk open
};

struct ChunkProblem
{
    ChunkFault eFault = ChunkFault::none;
    uint64_t uiOffset = 0;  // of the value or header that failed
    std::string szPath;     // "CHNK/SCEN/OBJS"; "file" outside every chunk
    std::string szExpected; // what the bytes there should have been
    uint64_t uiNeeded = 0;  // bytes the step needed (a value, a header, a padded string)
    uint64_t uiLeft = 0;    // bytes it found in the chunk (in the file for a header)

    // "offset 120, CHNK/SCEN: expected depth 1, found 2"
    std::string Text() const;
};

// A token as its four characters, '?' for a byte that is not printable.
std::string ChunkTokenText(uint32_t uiToken);

// Bytes that a cursor reads through a window instead of from memory: a large file read in
// pieces. The size is fixed when the cursor starts.
class ChunkByteSource
{
public:
    // The most bytes a cursor needs in one piece.
    static constexpr size_t uiMaxSpan = 64 * 1024;

    virtual ~ChunkByteSource() = default;
    virtual uint64_t Size() const = 0;
    // The bytes from uiOffset (below Size()) on: at least min(uiMaxSpan, Size() - uiOffset)
    // of them, valid until the next call; *puiHave gets their number. May throw when the
    // bytes cannot be had any more (a file that was shortened while it was read): the one
    // way a cursor's step can throw.
    virtual const uint8_t* Span(uint64_t uiOffset, size_t* puiHave) = 0;
};

class ChunkCursor
{
public:
    ChunkCursor() = default;
    ChunkCursor(const uint8_t* pData, size_t uiSize) { Reset(pData, uiSize); }

    // Starts over on other bytes; they must outlive the cursor's use of them.
    void Reset(const uint8_t* pData, size_t uiSize);
    // Starts over on bytes read through a source, which must outlive the cursor's use of it.
    void Reset(ChunkByteSource* pSource);
    // A cursor over the same bytes, at their start.
    ChunkCursor Restarted() const;

    // Reads the magic and decides the byte order of every later value.
    bool ReadMagic();
    bool IsBigEndian() const { return m_bBigEndian; }

    // Makes the next sub-chunk of the current chunk current; with no chunk open, the chunk
    // at the current offset becomes the root (depth 0). *pToken gets its token.
    bool Enter(uint32_t* pToken = nullptr);
    // Enters the root chunk at the current offset whatever its stored length, taking its
    // payload to end at uiPayloadEnd (inside the bytes); it is left without an end token.
    // For showing what is readable of a truncated or damaged file.
    bool EnterRootUpTo(uint64_t uiPayloadEnd);
    // Reads the end token after the whole payload and makes the parent current.
    bool Leave();
    // Moves to the end token of the current chunk, over whatever is left of its payload.
    bool SkipRest();
    // Skips sibling chunks until one with the token is current; false (no problem) when
    // the current chunk holds no further chunk of that token.
    bool Find(uint32_t uiToken);

    bool ReadUInt(uint32_t& uiValue);
    bool ReadInt(int32_t& iValue);
    bool ReadFloat(float& fValue);
    // A NUL-terminated string and its 1 to 4 pad bytes; *pbPaddingValid tells whether every
    // pad byte was '0'; *puiBadPad gets the offset of the first one that is not.
    bool ReadString(std::string& szValue, bool* pbPaddingValid = nullptr,
                    uint64_t* puiBadPad = nullptr);
    // The next value of the current chunk without consuming it.
    bool PeekUInt(uint32_t& uiValue) const;

    // --- where the cursor is ---
    uint64_t Offset() const { return m_uiPos; }
    uint64_t Size() const { return m_uiSize; }
    bool InChunk() const { return !m_lsOpen.empty(); }
    uint32_t Depth() const { return uint32_t(m_lsOpen.size()); } // of the next chunk entered
    uint32_t Token() const { return m_lsOpen.empty() ? tokenUndefined : m_lsOpen.back().uiToken; }
    uint32_t Length() const { return m_lsOpen.empty() ? 0 : m_lsOpen.back().uiLength; }
    uint64_t ChunkOffset() const { return m_lsOpen.empty() ? 0 : m_lsOpen.back().uiStart; }
    // Payload bytes between the offset and the current chunk's end token.
    uint32_t Left() const;
    // "CHNK/SCEN[1]/OBJS": the open chunks, a sibling's index when it is not the first.
    std::string Path() const;

    // The 32-bit value at any offset in the file's byte order; 0 when it is not all there.
    uint32_t WordAt(uint64_t uiOffset) const;
    // The byte at an offset; 0 past the end.
    uint8_t ByteAt(uint64_t uiOffset) const
    {
        return uiOffset < m_uiSize ? *BytesAt(uiOffset, 1) : 0;
    }

    // --- the last failed step ---
    bool HasProblem() const { return m_problem.eFault != ChunkFault::none; }
    const ChunkProblem& Problem() const { return m_problem; }
    void ClearProblem() { m_problem = ChunkProblem(); }

private:
    struct Open
    {
        uint32_t uiToken = 0;
        uint32_t uiLength = 0;
        uint64_t uiStart = 0;    // offset of the token
        uint64_t uiEndToken = 0; // offset of the end token (one past the payload)
        bool bEndToken = true;   // false for a root entered with EnterRootUpTo
        uint32_t uiSibling = 0;  // index among the siblings of its token
        std::vector<std::pair<uint32_t, uint32_t>> lsSeen; // children so far, by token
    };

    // uiCount (at most ChunkByteSource::uiMaxSpan) bytes inside the file, in one piece.
    const uint8_t* BytesAt(uint64_t uiOffset, [[maybe_unused]] size_t uiCount) const
    {
        if (!m_pSource)
            return m_pData + uiOffset;
        size_t uiHave = 0;
        return m_pSource->Span(uiOffset, &uiHave);
    }
    // The offset of the first NUL of the uiLeft bytes at uiOffset, appending the bytes
    // before it to szValue; false (szValue holding them all) when there is none.
    bool FindNul(uint64_t uiOffset, uint64_t uiLeft, std::string& szValue, uint64_t& uiNul) const;

    bool Fail(ChunkFault eFault, uint64_t uiOffset, const std::string& szExpected,
              uint64_t uiNeeded = 0, uint64_t uiLeft = 0) const;
    uint32_t NextSiblingIndex(uint32_t uiToken) const;
    void Push(uint32_t uiToken, uint32_t uiLength, uint64_t uiEndToken, bool bEndToken);

    const uint8_t* m_pData = nullptr;
    ChunkByteSource* m_pSource = nullptr; // instead of m_pData
    uint64_t m_uiSize = 0;
    uint64_t m_uiPos = 0;
    bool m_bBigEndian = true;
    std::vector<Open> m_lsOpen;
    std::vector<std::pair<uint32_t, uint32_t>> m_lsRootsSeen;
    mutable ChunkProblem m_problem; // a failed look (PeekUInt) records its problem too
};

} // namespace veltrask
