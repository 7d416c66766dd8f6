#include "veltrask.h"
#include "xmlread.h"

void WriteLightColor(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pElement)
{
    const TiXmlElement* pColor = FindChild(pElement, "COLOR");
    if (!pColor)
        return;
    // One variable for all four channels: a missing channel repeats the one before it.
    int uiColorValue = 0;
    for (const char* szChannel : {"r", "g", "b", "a"})
    {
        QueryInt(pColor, szChannel, uiColorValue);
        VT_REQUIRE_AT(ctx, pColor, (uiColorValue >= 0) && (uiColorValue < 256),
                      "(uiColorValue >= 0) && (uiColorValue < 256)");
        chunkFile.WriteUInt(uint32_t(uiColorValue));
    }
}

// The remaining light writers are filled in with the entity conversion.
void WriteLightRange(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
void WriteLightDisposable(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
void WriteDistanceAttenuation(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
void WriteAngleAttenuation(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
void WriteAmbientLight(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
void WriteDirectionalLight(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
void WritePointLight(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
void WriteSpotLight(ConversionContext&, ChunkFile&, const TiXmlElement*) {}
