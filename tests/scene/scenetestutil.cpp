/*
 * Reads the bytes of a scene file back through ChunkFile and condenses each 'SCEN' chunk into its
 * header values plus the tokens of the chunks that follow. Problems are recorded as non-fatal
 * failures of the running test, not thrown, so the caller still receives the summaries completed
 * up to that point. Chunk bodies after 'HEAD' are skipped unread, so their contents are not
 * checked here.
 */
#include "scenetestutil.h"

#include "veltrask/chunkfile.h"
#include "veltrask/failure.h"

namespace veltrask
{

namespace
{
std::string TokenText(uint32_t uiToken)
{
    std::string szText;
    // The highest byte comes first: 0x5343454E gives "SCEN". The shift has to be signed, since the
    // loop ends when it reaches -8.
    for (int iShift = 24; iShift >= 0; iShift -= 8)
        szText += char((uiToken >> iShift) & 0xFF);
    return szText;
}
} // namespace

std::vector<SceneChunkSummary> ReadSceneChunks(const std::vector<uint8_t>& bytes)
{
    std::vector<SceneChunkSummary> lsChunks;
    try
    {
        ChunkFile chunkFile;
        if (!chunkFile.OpenBuffer(bytes.data(), bytes.size()))
        {
            ADD_FAILURE() << "not a chunk file (" << bytes.size() << " bytes)";
            return lsChunks;
        }
        for (uint32_t uiToken = chunkFile.BeginReadChunk(); uiToken != tokenFinished;
             uiToken = chunkFile.BeginReadChunk())
        {
            if (uiToken != tokenScene)
            {
                ADD_FAILURE() << "root holds '" << TokenText(uiToken) << "', not 'SCEN'";
                chunkFile.SkipChunk();
                continue;
            }
            SceneChunkSummary summary;
            if (chunkFile.BeginReadChunk() != tokenHeader)
            {
                ADD_FAILURE() << "'SCEN' " << lsChunks.size() << " does not begin with 'HEAD'";
                return lsChunks;
            }
            float fVersion = chunkFile.ReadFloat();
            EXPECT_EQ(FloatBits(fVersion), 0x3FA66666u) << "format version";
            summary.szName = chunkFile.ReadString();
            summary.iChunkType = chunkFile.ReadInt();
            HeadCounts& c = summary.counts;
            // The list order is the read order, so swapping two entries would silently assign
            // counts to the wrong fields.
            for (int32_t* pCount : {&c.iCameras, &c.iFogs, &c.iSplines, &c.iNullObjects,
                                    &c.iEntities, &c.iLights, &c.iEffects})
                *pCount = chunkFile.ReadInt();
            chunkFile.EndReadChunk();
            for (uint32_t uiSub = chunkFile.BeginReadChunk(); uiSub != tokenFinished;
                 uiSub = chunkFile.BeginReadChunk())
            {
                summary.lsChunkTokens.push_back(TokenText(uiSub));
                chunkFile.SkipChunk();
            }
            chunkFile.EndReadChunk();
            lsChunks.push_back(summary);
        }
    }
    catch (const std::exception& e)
    {
        // A chunk being read when the exception arrives is dropped, because its summary is
        // appended only after its end.
        ADD_FAILURE() << "unreadable scene file: " << e.what();
    }
    return lsChunks;
}

} // namespace veltrask
