#include "veltrask.h"
#include "xmlread.h"

// Filled in with the entity conversion: the common block, then the effect block.
void WriteEffectEntity(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
