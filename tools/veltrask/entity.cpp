#include "veltrask.h"
#include "xmlread.h"

// Filled in with the entity conversion.
void WriteEntityCommon(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
