#include "veltrask.h"
#include "xmlread.h"

// Filled in with the scene conversion.
void WriteCameraSet(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
void WriteCameraBinding(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
