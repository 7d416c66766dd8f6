// The light blocks, written after the entity common block:
//
//   ambient, directional: colour
//   point:                colour, range, disposable, distance attenuation
//   spot:                 colour, range, disposable, distance attenuation, angle attenuation
//
// colour:               r, g, b, a (uint each); nothing when COLOR is absent
// range:                the square of "value" (float); -1.0 when RANGE is absent
// disposable:           1 when "value" is "true", else 0 (uint); 1 when DISPOSABLE is absent
// distance attenuation: function code (uint), distance, brightness (floats); nothing when absent
// angle attenuation:    function code (uint), cut-off (float); nothing when absent
#include "veltrask.h"

#include "formattables.h"
#include "strutil.h"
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

namespace
{
// The code of the required "fnc" of an attenuation element; a name outside the table
// prints szUnknownMessage and fails.
template <size_t n>
uint32_t ReadAttenuationFunction(ConversionContext& ctx, const TiXmlElement* pAttenuation,
                                 const FormatNames<n>& functions, const char* szUnknownMessage)
{
    const char* szAttenMethod = pAttenuation->Attribute("fnc");
    VT_REQUIRE_AT(ctx, pAttenuation, szAttenMethod, "szAttenMethod");
    if (const FormatName* pFunction = functions.ByName(szAttenMethod))
        return pFunction->uiCode;
    VT_FAIL_WITH_MESSAGE(ctx, pAttenuation, szUnknownMessage);
}

// A float of an attenuation (0 when missing), written, then required to be at least 0:
// written that way round so that a NaN fails the check too.
void WriteNonNegativeFloat(ConversionContext& ctx, ChunkFile& chunkFile,
                           const TiXmlElement* pAttenuation, const char* szAttribute,
                           const char* szCondition)
{
    float fValue = 0.0f;
    QueryFloat(pAttenuation, szAttribute, fValue);
    chunkFile.WriteFloat(fValue);
    VT_REQUIRE_AT(ctx, pAttenuation, fValue >= 0.f, szCondition);
}
} // namespace

void WriteLightRange(ConversionContext&, ChunkFile& chunkFile, const TiXmlElement* pEntity)
{
    const TiXmlElement* pRange = FindChild(pEntity, "RANGE");
    if (!pRange)
    {
        chunkFile.WriteFloat(-1.0f); // no range given
        return;
    }
    float fRange = 0.0f;
    QueryFloat(pRange, "value", fRange);
    chunkFile.WriteFloat(fRange * fRange); // stored squared, in single precision
}

void WriteLightDisposable(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pEntity)
{
    const TiXmlElement* pDisposable = FindChild(pEntity, "DISPOSABLE");
    if (!pDisposable)
    {
        chunkFile.WriteUInt(1);
        return;
    }
    const char* szDisposable = pDisposable->Attribute("value");
    VT_REQUIRE_AT(ctx, pDisposable, szDisposable, "szDisposable");
    chunkFile.WriteUInt(EqualsNoCase(szDisposable, "true") ? 1 : 0);
}

void WriteDistanceAttenuation(ConversionContext& ctx, ChunkFile& chunkFile,
                              const TiXmlElement* pEntity)
{
    const TiXmlElement* pAttenuation = FindChild(pEntity, "DIST_ATTEN");
    if (!pAttenuation)
        return;
    chunkFile.WriteUInt(ReadAttenuationFunction(ctx, pAttenuation, aDistanceAttenuationNames,
                                                "Wrong distance Attenuation function!"));
    WriteNonNegativeFloat(ctx, chunkFile, pAttenuation, "dist", "fDistance >= 0.f");
    WriteNonNegativeFloat(ctx, chunkFile, pAttenuation, "bright", "fBrightness >= 0.f");
}

void WriteAngleAttenuation(ConversionContext& ctx, ChunkFile& chunkFile,
                           const TiXmlElement* pEntity)
{
    const TiXmlElement* pAttenuation = FindChild(pEntity, "ANGLE_ATTEN");
    if (!pAttenuation)
        return;
    chunkFile.WriteUInt(ReadAttenuationFunction(ctx, pAttenuation, aAngleAttenuationNames,
                                                "Wrong angle Attenuation function!"));
    WriteNonNegativeFloat(ctx, chunkFile, pAttenuation, "cutoff", "fCutOff >= 0.f");
}

void WriteAmbientLight(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pEntity)
{
    WriteEntityCommon(ctx, chunkFile, pEntity);
    WriteLightColor(ctx, chunkFile, pEntity);
}

void WriteDirectionalLight(ConversionContext& ctx, ChunkFile& chunkFile,
                           const TiXmlElement* pEntity)
{
    WriteEntityCommon(ctx, chunkFile, pEntity);
    WriteLightColor(ctx, chunkFile, pEntity);
}

void WritePointLight(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pEntity)
{
    WriteEntityCommon(ctx, chunkFile, pEntity);
    WriteLightColor(ctx, chunkFile, pEntity);
    WriteLightRange(ctx, chunkFile, pEntity);
    WriteLightDisposable(ctx, chunkFile, pEntity);
    WriteDistanceAttenuation(ctx, chunkFile, pEntity);
}

// A spot light is a point light with an angle attenuation after it.
void WriteSpotLight(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pEntity)
{
    WritePointLight(ctx, chunkFile, pEntity);
    WriteAngleAttenuation(ctx, chunkFile, pEntity);
}
