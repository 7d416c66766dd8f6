/*
 * Serves spans of a file from cached pieces, so that a large file need not be in memory whole.
 * Open comes first; Span then finds the piece that holds the offset's block, or has Load refill
 * the least recently used one.
 */
#include "veltrask/chunkfilewindow.h"

#include "veltrask/failure.h"
#include "veltrask/system.h"

#include <algorithm>

namespace veltrask
{

namespace
{
bool SeekTo(std::FILE* pFile, uint64_t uiOffset)
{
    std::clearerr(pFile);
    return sys::SeekStream(pFile, uiOffset);
}
} // namespace

ChunkFileWindow::~ChunkFileWindow()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

bool ChunkFileWindow::Open(const std::string& szPath, uint64_t uiSize)
{
    m_pFile = sys::OpenStream(szPath, "rb");
    m_uiSize = uiSize;
    return m_pFile != nullptr;
}

const uint8_t* ChunkFileWindow::Span(uint64_t uiOffset, size_t* puiHave)
{
    const uint64_t uiBlock = uiOffset / uiBlockSize;
    Piece* pPiece = &m_aPieces[0];
    for (Piece& piece : m_aPieces)
    {
        if (piece.uiUsed != 0 && piece.uiBlock == uiBlock)
        {
            pPiece = &piece;
            break;
        }
        if (piece.uiUsed < pPiece->uiUsed)
            pPiece = &piece; // the least recently used one, unless the block is held
    }
    if (pPiece->uiUsed == 0 || pPiece->uiBlock != uiBlock)
        Load(*pPiece, uiBlock);
    pPiece->uiUsed = ++m_uiUses;
    const uint64_t uiInside = uiOffset - uiBlock * uiBlockSize;
    *puiHave = size_t(pPiece->lsBytes.size() - uiInside);
    return pPiece->lsBytes.data() + uiInside;
}

void ChunkFileWindow::Load(Piece& piece, uint64_t uiBlock)
{
    const uint64_t uiStart = uiBlock * uiBlockSize;
    // A piece runs uiMaxSpan bytes past its block, so a span starting at the block's last byte
    // still has that many, unless the file ends first.
    const size_t uiCount = size_t(std::min<uint64_t>(uiBlockSize + uiMaxSpan, m_uiSize - uiStart));
    // Marked empty before its bytes change, so that after a failed read Span cannot take the piece
    // for its old block.
    piece.uiUsed = 0;
    piece.lsBytes.resize(uiCount);
    if (!m_pFile || !SeekTo(m_pFile, uiStart) ||
        std::fread(piece.lsBytes.data(), 1, uiCount, m_pFile) != uiCount)
        throw IoFailure("the file changed while it was read");
    piece.uiBlock = uiBlock;
}

} // namespace veltrask
