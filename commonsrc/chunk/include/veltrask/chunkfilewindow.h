// ChunkFileWindow: a file that ChunkCursors read through a window of a few pieces, read
// with std::FILE as the cursors ask for them, so that memory does not follow the file's
// size (a cursor over bytes in memory needs them all at once).
//
// The size is the one given when the file is opened. A file that has become shorter
// cannot give the bytes the cursors were promised: that read throws IoFailure ("the file
// changed while it was read"), the one way a cursor's step can fail by throwing.
#pragma once

#include "veltrask/chunkcursor.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace veltrask
{

class ChunkFileWindow final : public ChunkByteSource
{
public:
    ChunkFileWindow() = default;
    ChunkFileWindow(const ChunkFileWindow&) = delete;
    ChunkFileWindow& operator=(const ChunkFileWindow&) = delete;
    ~ChunkFileWindow() override;

    // False (errno set) when the file cannot be opened; uiSize: its size, as found before.
    bool Open(const std::string& szPath, uint64_t uiSize);

    uint64_t Size() const override { return m_uiSize; }
    const uint8_t* Span(uint64_t uiOffset, size_t* puiHave) override;

    // Each piece holds one block and the most a cursor reads past its end in one span, so
    // that every span lies in one piece.
    static constexpr uint64_t uiBlockSize = 256 * 1024;
    static constexpr size_t uiPieces = 4;

private:
    struct Piece
    {
        uint64_t uiBlock = 0;
        uint64_t uiUsed = 0; // when it was last used; 0: never loaded
        std::vector<uint8_t> lsBytes;
    };

    void Load(Piece& piece, uint64_t uiBlock);

    std::FILE* m_pFile = nullptr;
    uint64_t m_uiSize = 0;
    uint64_t m_uiUses = 0;
    Piece m_aPieces[uiPieces];
};

} // namespace veltrask
