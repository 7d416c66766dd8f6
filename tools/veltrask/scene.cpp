#include "veltrask.h"
#include "xmlread.h"

// Filled in with the scene conversion.
void WriteScene(ConversionContext&, ChunkFile&, const TiXmlNode*) {}
void WriteSceneChunk(ConversionContext&, ChunkFile&, const TiXmlElement*, SceneChunkType, uint32_t,
                     uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
}
