#include "veltrask.h"
#include "xmlread.h"

// Filled in with the scene conversion.
void WriteFogSet(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
void WriteSplineSet(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
void WriteNullObjectSet(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
