#include "veltrask.h"
#include "xmlread.h"

// Filled in with the entity conversion.
void WriteEntitySet(ConversionContext&, ChunkFile&, const TiXmlElement*, SceneChunkType) {}
void WriteStaticTree(ConversionContext&, ChunkFile&) {}
