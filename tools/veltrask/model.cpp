#include "veltrask.h"
#include "xmlread.h"

// Filled in with the entity conversion: the common block, then the model block.
void WriteModelEntity(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
