// Feeds arbitrary bytes to everything chunkdump does with a file: decoding, the text and
// JSON dumps, the pictures in all three planes, and the verifier; and to the chunk file's
// reading side on its own: a walk with the cursor into every chunk it can enter, and the
// same walk through ChunkFile, whose failed checks are exceptions. Any crash, sanitizer
// report, leak or timeout is a finding; the decoder must turn every input into a dump.
#include "chunkdump.h"
#include "veltrask/chunkfile.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

using namespace veltrask;

namespace
{
// Enters every sub-chunk of the current chunk, depth first, and reads what is not a chunk
// as strings or values. False once a chunk cannot be left (the walk stops there).
bool CursorWalk(ChunkCursor& cursor, int iDepth)
{
    while (cursor.Left() > 0)
    {
        if (iDepth < 64 && cursor.Enter())
        {
            if (!CursorWalk(cursor, iDepth + 1))
                return false;
            cursor.SkipRest();
            if (!cursor.Leave())
                return false;
            continue;
        }
        std::string szText;
        uint32_t uiValue = 0;
        if (!cursor.ReadString(szText) && !cursor.ReadUInt(uiValue))
            return true;
    }
    return true;
}

void ChunkFileWalk(ChunkFile& file, int iDepth)
{
    while (file.BeginReadChunk() != tokenFinished)
    {
        if (iDepth < 64)
            ChunkFileWalk(file, iDepth + 1);
        file.SkipToChunkEnd();
        file.EndReadChunk();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)
{
    DumpFile file = DecodeChunkFile(pData, uiSize);
    std::ostringstream out;
    RenderText(file, out);
    RenderJson(file, out);
    std::string szError;
    for (SvgPlane ePlane : {SvgPlane::XZ, SvgPlane::XY, SvgPlane::YZ})
        RenderSvg(file, -1, ePlane, out, szError);
    VerifyChunkFile(pData, uiSize);

    ChunkCursor cursor(pData, uiSize);
    if (cursor.ReadMagic() && cursor.Enter() && CursorWalk(cursor, 1))
    {
        cursor.SkipRest();
        cursor.Leave();
    }
    try
    {
        ChunkFile chunkFile;
        if (chunkFile.OpenBuffer(pData, uiSize))
        {
            ChunkFileWalk(chunkFile, 1);
            chunkFile.Close();
        }
    }
    catch (const RequirementFailure&)
    {
        // An inconsistent file fails a check; that is what the interface promises.
    }
    return 0;
}
