/*
 * Offers chunk files through one object that either reads or writes, as chosen when it is opened.
 * Reading loads all bytes into m_readData and steps through them with m_cursor, turning a failed
 * step into a failed VT_REQUIRE with the condition from ConditionOf(). Writing is passed on to
 * m_writer. While reading, m_lsEndWordTaken holds one flag for each open chunk and must grow and
 * shrink together with the cursor's stack.
 */
#include "veltrask/chunkfile.h"

#include "veltrask/system.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace veltrask
{

namespace
{
// The requirement a failed step of the cursor breaks, in the words this interface has
// always reported.
const char* ConditionOf(ChunkFault eFault)
{
    switch (eFault)
    {
    case ChunkFault::wrongDepth:
        return "uiRecursionDepth == uiSize";
    case ChunkFault::badLength:
        return "uiLength >= 16 && uiLength % 4 == 0";
    case ChunkFault::pastParent:
        return "uiLength <= uiParentLeft";
    case ChunkFault::pastFile:
        return "uiLength <= uiFileLeft";
    case ChunkFault::unterminated:
        return "string terminated inside its chunk";
    case ChunkFault::paddingPastEnd:
        return "string padding inside its chunk";
    case ChunkFault::wrongEndToken:
        return "m_pCurrentChunk->m_uiChunkToken == uiEndToken";
    case ChunkFault::payloadLeft:
        return "m_pCurrentChunk->m_uiCurrentLength == 0";
    case ChunkFault::valuePastEnd:
        return "m_pCurrentChunk->m_uiCurrentLength > 0";
    case ChunkFault::nothingOpen:
        return "m_pCurrentChunk";
    // Of the faults the cursor reports, noMagic, noChunkLeft and headerCut end up here.
    default:
        return "read inside the file";
    }
}
} // namespace

ChunkFile::ChunkFile(uint64_t uiMaxChunkLength) : m_writer(uiMaxChunkLength) {}

ChunkFile::~ChunkFile()
{
    if (!m_bOpen)
        return;
    // Compares with the count at opening instead of with zero, so that an object used during the
    // handling of another exception still closes normally: opened at 1 and destroyed at 1 it is
    // closed, opened at 0 and destroyed at 1 its output is discarded.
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

const char* ChunkFile::FailedStepCondition() const
{
    return ConditionOf(m_cursor.Problem().eFault);
}

// When reading, false means that the magic was not recognised; the object then still counts as
// open until Close() or Discard().
bool ChunkFile::Open(const std::string& szFileName, bool bReadingMode)
{
    VT_REQUIRE(!m_bOpen, "m_pFileStream==NULL");
    m_bReadingMode = bReadingMode;

    if (bReadingMode)
    {
        std::ifstream stream(sys::PathFromUtf8(szFileName), std::ios::binary);
        VT_REQUIRE(stream.is_open(), "m_pFileStream");
        m_readData.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        if (stream.bad())
            throw IoFailure("Unable to read " + szFileName);
        return BeginReading();
    }

    m_writer.Open(szFileName);
    // Set only after the writer has opened, so an exception from it leaves this object closed.
    m_bOpen = true;
    m_iUncaughtAtOpen = std::uncaught_exceptions();
    return true;
}

void ChunkFile::OpenStandardOutput()
{
    VT_REQUIRE(!m_bOpen, "m_pFileStream==NULL");
    m_bReadingMode = false;
    auto pFile = std::make_unique<AtomicFile>();
    // Such a file keeps its bytes in memory until its Commit(), so output given up before that
    // sends nothing to the stream.
    pFile->CreateStream(STDOUT_FILENO, "standard output");
    m_writer.Open(std::move(pFile));
    m_bOpen = true;
    m_iUncaughtAtOpen = std::uncaught_exceptions();
}

void ChunkFile::OpenInMemory(uint32_t uiDepth, const std::string& szNamedAs)
{
    VT_REQUIRE(!m_bOpen, "m_pFileStream==NULL");
    m_bReadingMode = false;
    m_writer.OpenInMemory(uiDepth, szNamedAs);
    m_bOpen = true;
    m_iUncaughtAtOpen = std::uncaught_exceptions();
}

void ChunkFile::TakeBytes(std::vector<uint8_t>& lsInto)
{
    VT_REQUIRE(m_bOpen && !m_bReadingMode, "m_pFileStream");
    // Cleared before the call, so that the destructor does not try to close the output if taking
    // the bytes throws.
    m_bOpen = false;
    m_writer.TakeBytes(lsInto);
}

bool ChunkFile::OpenBuffer(const uint8_t* pData, size_t uiSize)
{
    VT_REQUIRE(!m_bOpen, "m_pFileStream==NULL");
    m_bReadingMode = true;
    // The bytes are copied, so the caller's buffer need not outlive this call.
    m_readData.assign(pData, pData + uiSize);
    return BeginReading();
}

bool ChunkFile::BeginReading()
{
    m_bOpen = true;
    // The cursor points into m_readData, which must therefore stay unchanged until the cursor is
    // reset.
    m_cursor.Reset(m_readData.data(), m_readData.size());
    m_lsEndWordTaken.clear();
    if (!m_cursor.ReadMagic())
        return false;
    uint32_t uiChunkToken = tokenUndefined;
    VT_REQUIRE(m_cursor.Enter(&uiChunkToken), FailedStepCondition());
    // Pushed before the token is checked, so the flags match the cursor's stack even if that check
    // fails.
    m_lsEndWordTaken.push_back(false);
    VT_REQUIRE(uiChunkToken == tokenChunkFile, "uiChunkToken == 'CHNK'");
    return true;
}

void ChunkFile::Close()
{
    if (!m_bOpen)
        return;
    if (m_bReadingMode)
    {
        // Ends the root for the caller, which needs its payload fully read or skipped. Chunks
        // nested deeper must already have been ended: one still open here leaves its parent open
        // and fails the next check.
        if (m_cursor.InChunk())
            EndReadChunk();
        VT_REQUIRE(!m_cursor.InChunk(), "0 == m_pChunkStack.size()");
        m_readData.clear();
        m_cursor.Reset(nullptr, 0);
    }
    else
        m_writer.Close();
    // Cleared last: if closing throws, the object still counts as open and the destructor deals
    // with what is left.
    m_bOpen = false;
}

// Hands the output file over to the caller, who owns it from here on; the destructor of this
// object then has nothing to close.
std::unique_ptr<AtomicFile> ChunkFile::Finish()
{
    VT_REQUIRE(m_bOpen, "m_pFileStream");
    VT_REQUIRE(!m_bReadingMode, "!m_bReadingMode");
    std::unique_ptr<AtomicFile> pFile = m_writer.Finish();
    m_bOpen = false;
    return pFile;
}

void ChunkFile::Discard() noexcept
{
    m_writer.Discard();
    m_readData.clear();
    m_cursor.Reset(nullptr, 0);
    m_lsEndWordTaken.clear();
    m_bOpen = false;
}

// --- reading ---

uint32_t ChunkFile::ReadWord()
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    VT_REQUIRE(m_cursor.InChunk(), "m_pCurrentChunk");
    uint32_t uiValue = 0;
    // Chunk lengths, values and padded strings are all multiples of 4, so fewer than 4 bytes left
    // means none, and the position is that of the end token.
    if (m_cursor.Left() >= 4)
    {
        VT_REQUIRE(m_cursor.ReadUInt(uiValue), FailedStepCondition());
        return uiValue;
    }
    // The last word of a chunk is its end token; it can be read as a value once, and
    // the chunk then cannot be ended any more.
    VT_REQUIRE(!m_lsEndWordTaken.back(), "m_pCurrentChunk->m_uiCurrentLength > 0");
    m_lsEndWordTaken.back() = true;
    return m_cursor.WordAt(m_cursor.Offset());
}

uint32_t ChunkFile::PeekUInt() const
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    VT_REQUIRE(m_cursor.InChunk(), "m_pCurrentChunk");
    uint32_t uiValue = 0;
    // Unlike ReadWord(), this never returns the end token as a value.
    VT_REQUIRE(m_cursor.PeekUInt(uiValue), "m_pCurrentChunk->m_uiCurrentLength > 4");
    return uiValue;
}

uint32_t ChunkFile::BeginReadChunk()
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    // Four bytes or fewer cannot hold a chunk, so they count as the end of the list. A leftover
    // word is not skipped by this, and EndReadChunk() will fail on it.
    if (m_cursor.InChunk() && (m_lsEndWordTaken.back() || m_cursor.Left() <= 4))
        return tokenFinished;
    uint32_t uiToken = tokenUndefined;
    VT_REQUIRE(m_cursor.Enter(&uiToken), FailedStepCondition());
    m_lsEndWordTaken.push_back(false);
    return uiToken;
}

std::string ChunkFile::ReadString(bool* pbPaddingValid)
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    VT_REQUIRE(m_cursor.InChunk(), "m_pCurrentChunk");
    std::string szValue;
    VT_REQUIRE(m_cursor.ReadString(szValue, pbPaddingValid), FailedStepCondition());
    return szValue;
}

void ChunkFile::EndReadChunk()
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    VT_REQUIRE(m_cursor.InChunk(), "m_pCurrentChunk");
    VT_REQUIRE(!m_lsEndWordTaken.back(), "m_pCurrentChunk->m_uiCurrentLength > 0");
    // With payload left the call fails either way; the next word only decides which condition is
    // reported. An unread value that differs from the chunk's token shows up as a wrong end token,
    // one that equals it as payload left.
    if (m_cursor.Left() > 0)
    {
        // The next word is taken for the end token, as a reader that stops early sees it.
        VT_REQUIRE(m_cursor.WordAt(m_cursor.Offset()) == m_cursor.Token(),
                   "m_pCurrentChunk->m_uiChunkToken == uiEndToken");
        VT_REQUIRE(false, "m_pCurrentChunk->m_uiCurrentLength == 0");
    }
    VT_REQUIRE(m_cursor.Leave(), FailedStepCondition());
    m_lsEndWordTaken.pop_back();
}

void ChunkFile::SkipToChunkEnd()
{
    VT_REQUIRE(m_bReadingMode, "m_bReadingMode");
    VT_REQUIRE(m_cursor.InChunk(), "m_pCurrentChunk");
    VT_REQUIRE(!m_lsEndWordTaken.back(), "m_pCurrentChunk->m_uiCurrentLength > 0");
    // Cannot fail here, since a chunk is known to be open. The chunk stays open, and
    // EndReadChunk() has to follow.
    m_cursor.SkipRest();
}

void ChunkFile::SkipChunk()
{
    SkipToChunkEnd();
    EndReadChunk();
}

// Looks only forward, among the remaining sub-chunks of the current chunk. The ones before the
// match are skipped for good, so chunks have to be asked for in file order. A match is left open
// for the caller to read and end.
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

} // namespace veltrask
