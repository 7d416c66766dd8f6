/*
 * Walks a file of nested chunks and checks its structure on the way. A chunk is a 12-byte header
 * (token, length, depth), a payload and, as its last four bytes, the token again. ReadMagic()
 * comes first, since it settles the byte order of every later word; then Enter(), the reads and
 * Leave() move one position through the bytes while m_lsOpen keeps the stack of open chunks. A
 * step that fails returns false and describes the fault in m_problem, which stays there until the
 * next fault or Reset().
 */
#include "veltrask/chunkcursor.h"

#include <algorithm>
#include <cstring>

namespace veltrask
{

namespace
{
std::string Quoted(uint32_t uiToken)
{
    return "'" + ChunkTokenText(uiToken) + "'";
}

std::string N(uint64_t uiValue)
{
    return std::to_string(uiValue);
}
} // namespace

// Spells the token from its highest byte down, whatever the byte order of the file: 0x43484E4B
// gives "CHNK". Bytes outside printable ASCII become '?', so the text can go into a message as it
// is.
std::string ChunkTokenText(uint32_t uiToken)
{
    std::string szText;
    for (int iShift = 24; iShift >= 0; iShift -= 8)
    {
        char c = char((uiToken >> iShift) & 0xFF);
        szText += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return szText;
}

std::string ChunkProblem::Text() const
{
    return "offset " + N(uiOffset) + ", " + szPath + ": expected " + szExpected;
}

void ChunkCursor::Reset(ChunkByteSource* pSource)
{
    // This call also clears m_pSource, so the source can be set only after it.
    Reset(nullptr, 0);
    m_pSource = pSource;
    m_uiSize = pSource ? pSource->Size() : 0;
}

// The new cursor looks at the same bytes but starts at offset 0 with nothing open and big-endian
// order assumed, so it needs its own ReadMagic() before Enter().
ChunkCursor ChunkCursor::Restarted() const
{
    ChunkCursor cursor;
    if (m_pSource)
        cursor.Reset(m_pSource);
    else
        cursor.Reset(m_pData, m_uiSize);
    return cursor;
}

// Appends the bytes before the first NUL to szValue and sets uiNul to the offset of that NUL. The
// range is searched in pieces of at most uiMaxSpan bytes, so a long string may be gathered from
// several. Without a NUL the whole range has been appended and uiNul is untouched.
bool ChunkCursor::FindNul(uint64_t uiOffset, uint64_t uiLeft, std::string& szValue,
                          uint64_t& uiNul) const
{
    while (uiLeft > 0)
    {
        size_t uiPiece = size_t(std::min<uint64_t>(uiLeft, ChunkByteSource::uiMaxSpan));
        const char* pPiece = reinterpret_cast<const char*>(BytesAt(uiOffset, uiPiece));
        const void* pNul = std::memchr(pPiece, 0, uiPiece);
        size_t uiBefore = pNul ? size_t(static_cast<const char*>(pNul) - pPiece) : uiPiece;
        szValue.append(pPiece, uiBefore);
        if (pNul)
        {
            uiNul = uiOffset + uiBefore;
            return true;
        }
        uiOffset += uiPiece;
        uiLeft -= uiPiece;
    }
    return false;
}

void ChunkCursor::Reset(const uint8_t* pData, size_t uiSize)
{
    // Only the pointer is kept: the bytes must outlive the cursor and must not move while it is in
    // use.
    m_pData = pData;
    m_pSource = nullptr;
    m_uiSize = pData ? uiSize : 0;
    m_uiPos = 0;
    m_bBigEndian = true;
    m_lsOpen.clear();
    m_lsRootsSeen.clear();
    m_problem = ChunkProblem();
}

// Returns false so that a failing step can record its fault and return in one statement. The path
// names the chunks open at that moment; a fault in a header that Enter() is still checking is
// therefore reported under the parent.
bool ChunkCursor::Fail(ChunkFault eFault, uint64_t uiOffset, const std::string& szExpected,
                       uint64_t uiNeeded, uint64_t uiLeft) const
{
    m_problem.uiNeeded = uiNeeded;
    m_problem.uiLeft = uiLeft;
    m_problem.eFault = eFault;
    m_problem.uiOffset = uiOffset;
    m_problem.szPath = m_lsOpen.empty() ? "file" : Path();
    m_problem.szExpected = szExpected;
    return false;
}

uint32_t ChunkCursor::WordAt(uint64_t uiOffset) const
{
    // Compared by subtraction, because uiOffset + 4 could wrap around for a huge offset. A word
    // that does not fit reads as 0, so callers that must tell this from a stored 0 check the range
    // first.
    if (uiOffset > m_uiSize || m_uiSize - uiOffset < 4)
        return 0;
    const uint8_t* p = BytesAt(uiOffset, 4);
    if (m_bBigEndian)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

bool ChunkCursor::ReadMagic()
{
    if (m_uiSize < 4)
        return Fail(ChunkFault::noMagic, 0, "the magic 'CHNK', found " + N(m_uiSize) + " bytes");
    const uint8_t* p = BytesAt(0, 4);
    if (p[0] == 'C' && p[1] == 'H' && p[2] == 'N' && p[3] == 'K')
        m_bBigEndian = true;
    else if (p[0] == 'K' && p[1] == 'N' && p[2] == 'H' && p[3] == 'C')
        m_bBigEndian = false;
    else
        return Fail(ChunkFault::noMagic, 0, "the magic 'CHNK' in either byte order");
    m_uiPos = 4;
    return true;
}

// Payload bytes left in the innermost chunk, not counting its end token. With no chunk open the
// result is 0 as well.
uint32_t ChunkCursor::Left() const
{
    if (m_lsOpen.empty() || m_uiPos >= m_lsOpen.back().uiEndToken)
        return 0;
    return uint32_t(m_lsOpen.back().uiEndToken - m_uiPos);
}

std::string ChunkCursor::Path() const
{
    std::string szPath;
    for (const Open& open : m_lsOpen)
    {
        if (!szPath.empty())
            szPath += '/';
        szPath += ChunkTokenText(open.uiToken);
        // The first chunk of a token among its siblings carries no index and the second gets [1],
        // so a path shows an index only where it is needed to tell chunks apart.
        if (open.uiSibling > 0)
            szPath += "[" + N(open.uiSibling) + "]";
    }
    return szPath;
}

uint32_t ChunkCursor::NextSiblingIndex(uint32_t uiToken) const
{
    const auto& lsSeen = m_lsOpen.empty() ? m_lsRootsSeen : m_lsOpen.back().lsSeen;
    for (const auto& seen : lsSeen)
        if (seen.first == uiToken)
            return seen.second;
    return 0;
}

void ChunkCursor::Push(uint32_t uiToken, uint32_t uiLength, uint64_t uiEndToken, bool bEndToken)
{
    // This list belongs to the parent and may live inside m_lsOpen, so it has to be updated before
    // the push_back below, which can move the elements.
    auto& lsSeen = m_lsOpen.empty() ? m_lsRootsSeen : m_lsOpen.back().lsSeen;
    uint32_t uiSibling = 0;
    bool bFound = false;
    for (auto& seen : lsSeen)
        if (seen.first == uiToken)
        {
            // The stored number is the index of the next sibling with this token: the first chunk
            // gets 0 and leaves 1 behind, the second gets 1 and leaves 2.
            uiSibling = seen.second++;
            bFound = true;
        }
    if (!bFound)
        lsSeen.emplace_back(uiToken, 1);
    Open open;
    open.uiToken = uiToken;
    open.uiLength = uiLength;
    open.uiStart = m_uiPos;
    open.uiEndToken = uiEndToken;
    open.bEndToken = bEndToken;
    open.uiSibling = uiSibling;
    m_lsOpen.push_back(std::move(open));
    m_uiPos += 12;
}

// Checks the whole header before Push(), so a failed call leaves the position and the stack as
// they were.
bool ChunkCursor::Enter(uint32_t* pToken)
{
    const bool bRoot = m_lsOpen.empty();
    if (!bRoot && Left() == 0)
        return Fail(ChunkFault::noChunkLeft, m_uiPos, "a sub-chunk, found the end token");
    // The header is read as far as the bytes go, even into the parent's end token: its
    // length check below says what is wrong with a chunk that does not fit.
    if (m_uiPos > m_uiSize || m_uiSize - m_uiPos < 12)
        return Fail(ChunkFault::headerCut, m_uiPos,
                    "a 12-byte chunk header, found " + N(m_uiSize - std::min(m_uiPos, m_uiSize)) +
                        " bytes",
                    12, m_uiSize - std::min(m_uiPos, m_uiSize));
    uint32_t uiToken = WordAt(m_uiPos);
    uint32_t uiLength = WordAt(m_uiPos + 4);
    uint32_t uiDepth = WordAt(m_uiPos + 8);
    uint32_t uiNested = Depth();
    if (uiDepth != uiNested)
        return Fail(ChunkFault::wrongDepth, m_uiPos + 8,
                    "depth " + N(uiNested) + " for " + Quoted(uiToken) + ", found " + N(uiDepth));
    // The length counts header, payload and end token, so an empty chunk has 12 + 4 = 16 bytes.
    if (uiLength < 16 || uiLength % 4 != 0)
        return Fail(ChunkFault::badLength, m_uiPos + 4,
                    "a chunk length (a multiple of 4, at least 16) for " + Quoted(uiToken) +
                        ", found " + N(uiLength));
    if (!bRoot && uiLength > Left())
        return Fail(ChunkFault::pastParent, m_uiPos + 4,
                    "a length of at most " + N(Left()) + " for " + Quoted(uiToken) +
                        " inside its parent, found " + N(uiLength));
    if (bRoot && uiLength > m_uiSize - m_uiPos)
        return Fail(ChunkFault::pastFile, m_uiPos + 4,
                    "a length of at most " + N(m_uiSize - m_uiPos) + " for " + Quoted(uiToken) +
                        " inside the file, found " + N(uiLength));
    // A chunk at offset 4 with length 40 has its payload from 16 and its end token at 4 + 40 - 4 =
    // 40. The checks above keep this offset inside the parent or the file.
    Push(uiToken, uiLength, m_uiPos + uiLength - 4, true);
    if (pToken)
        *pToken = uiToken;
    return true;
}

// Opens the root with an end given by the caller. Its token and length are recorded as found,
// without the checks of Enter(), and as bEndToken is false Leave() expects no end token behind the
// payload.
bool ChunkCursor::EnterRootUpTo(uint64_t uiPayloadEnd)
{
    if (!m_lsOpen.empty())
        return Fail(ChunkFault::pastParent, m_uiPos, "no chunk open to enter the root");
    if (m_uiPos > m_uiSize || m_uiSize - m_uiPos < 12 || uiPayloadEnd < m_uiPos + 12 ||
        uiPayloadEnd > m_uiSize)
        return Fail(ChunkFault::headerCut, m_uiPos, "a 12-byte root header before the payload");
    Push(WordAt(m_uiPos), WordAt(m_uiPos + 4), uiPayloadEnd, false);
    return true;
}

// Succeeds only with the payload fully consumed, by reading or by SkipRest(). On failure the chunk
// stays open and the position does not move.
bool ChunkCursor::Leave()
{
    if (m_lsOpen.empty())
        return Fail(ChunkFault::nothingOpen, m_uiPos, "an open chunk to leave");
    const Open& open = m_lsOpen.back();
    if (m_uiPos != open.uiEndToken)
        return Fail(ChunkFault::payloadLeft, m_uiPos,
                    "the end of " + Quoted(open.uiToken) + ", found " + N(Left()) +
                        " bytes of payload left");
    // Copied because open refers to the element that pop_back() destroys.
    uint64_t uiEnd = open.uiEndToken;
    if (open.bEndToken)
    {
        uint32_t uiEndToken = WordAt(uiEnd);
        if (uiEndToken != open.uiToken)
            return Fail(ChunkFault::wrongEndToken, uiEnd,
                        "the end token " + Quoted(open.uiToken) + ", found " + Quoted(uiEndToken));
        uiEnd += 4;
    }
    m_lsOpen.pop_back();
    m_uiPos = uiEnd;
    return true;
}

bool ChunkCursor::SkipRest()
{
    if (m_lsOpen.empty())
        return Fail(ChunkFault::nothingOpen, m_uiPos, "an open chunk to skip");
    // Jumps over nested chunks without looking at them; the end token is still checked by Leave().
    m_uiPos = std::max(m_uiPos, m_lsOpen.back().uiEndToken);
    return true;
}

// Searches forward from the current position and leaves the chunk it finds open; those passed over
// are closed behind it. Reaching the end of the payload returns false without recording a problem,
// so m_problem may then still hold an older one.
bool ChunkCursor::Find(uint32_t uiToken)
{
    for (;;)
    {
        if (Left() == 0)
            return false;
        uint32_t uiFound = 0;
        if (!Enter(&uiFound))
            return false;
        if (uiFound == uiToken)
            return true;
        if (!SkipRest() || !Leave())
            return false;
    }
}

bool ChunkCursor::ReadUInt(uint32_t& uiValue)
{
    if (!PeekUInt(uiValue))
        return false;
    m_uiPos += 4;
    return true;
}

bool ChunkCursor::ReadInt(int32_t& iValue)
{
    uint32_t uiValue = 0;
    if (!ReadUInt(uiValue))
        return false;
    iValue = int32_t(uiValue);
    return true;
}

bool ChunkCursor::ReadFloat(float& fValue)
{
    uint32_t uiValue = 0;
    if (!ReadUInt(uiValue))
        return false;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    std::memcpy(&fValue, &uiValue, sizeof fValue);
    return true;
}

bool ChunkCursor::PeekUInt(uint32_t& uiValue) const
{
    if (m_lsOpen.empty())
        return Fail(ChunkFault::nothingOpen, m_uiPos, "an open chunk to read from");
    if (Left() < 4)
        return Fail(ChunkFault::valuePastEnd, m_uiPos,
                    "a 4-byte value, found the end of " + Quoted(Token()));
    uiValue = WordAt(m_uiPos);
    return true;
}

bool ChunkCursor::ReadString(std::string& szValue, bool* pbPaddingValid, uint64_t* puiBadPad)
{
    if (m_lsOpen.empty())
        return Fail(ChunkFault::nothingOpen, m_uiPos, "an open chunk to read from");
    uint32_t uiLeft = Left();
    // Read into a string of its own: a failed step leaves szValue as it was.
    std::string szRead;
    uint64_t uiNul = 0;
    if (!FindNul(m_uiPos, uiLeft, szRead, uiNul))
        return Fail(ChunkFault::unterminated, m_uiPos,
                    "a NUL-terminated string before the end of " + Quoted(Token()), 0, uiLeft);
    size_t n = size_t(uiNul - m_uiPos) + 1;
    // Padding is always added, one to four bytes, even when the length with its NUL is already a
    // multiple of 4: "ab" (n = 3) takes 4 bytes, "abc" (n = 4) takes 8 and "abcd" (n = 5) takes 8.
    size_t uiField = n - (n % 4) + 4;
    if (uiField > uiLeft)
        return Fail(ChunkFault::paddingPastEnd, m_uiPos,
                    "a string of " + N(uiField) + " bytes with its padding, found " + N(uiLeft) +
                        " bytes left",
                    uiField, uiLeft);
    bool bPadOk = true;
    // Padding consists of the character '0', not of zero bytes. A different byte does not fail the
    // read; it is only reported, with the file offset of the first one, to a caller that asks.
    for (size_t i = n; i < uiField && bPadOk; ++i)
        if (ByteAt(m_uiPos + i) != '0')
        {
            bPadOk = false;
            if (puiBadPad)
                *puiBadPad = m_uiPos + i;
        }
    if (pbPaddingValid)
        *pbPaddingValid = bPadOk;
    szValue = std::move(szRead);
    m_uiPos += uiField;
    return true;
}

} // namespace veltrask
