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
#include "entityblock.h"

#include "veltrask/formattables.h"
#include "veltrask/plainwords.h"
#include "veltrask/strutil.h"
#include "veltrask/xmlread.h"

namespace veltrask
{

void WriteColorBlock(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pColor)
{
    if (!pColor)
        return;
    // One variable for all four channels: a missing channel repeats the one before it.
    int iColorValue = 0;
    for (const char* szChannel : {"r", "g", "b", "a"})
    {
        QueryInt(ctx, pColor, szChannel, iColorValue);
        ExplainColorChannel(ctx.Diag(), pColor, szChannel, iColorValue);
        VT_REQUIRE((iColorValue >= 0) && (iColorValue < 256),
                   "(uiColorValue >= 0) && (uiColorValue < 256)", ctx.At(pColor));
        chunkFile.WriteUInt(uint32_t(iColorValue));
    }
}

namespace
{
// The code of the required "fnc" of an attenuation element; a name outside the table
// prints szUnknownMessage and fails.
template <size_t n>
uint32_t ReadAttenuationFunction(ConversionContext& ctx, XmlNode pAttenuation,
                                 const FormatNames<n>& functions, const char* szUnknownMessage)
{
    const char* szAttenMethod = pAttenuation->Attribute("fnc");
    ExplainIfMissing(ctx.Diag(), pAttenuation, "fnc", szAttenMethod);
    VT_REQUIRE(szAttenMethod, "szAttenMethod", ctx.At(pAttenuation));
    if (const FormatName* pFunction = functions.ByName(szAttenMethod))
        return pFunction->uiCode;
    ExplainWrongValue(ctx.Diag(), pAttenuation, "fnc");
    VT_REQUIRE(false, "false", ctx.At(pAttenuation, szUnknownMessage));
}

// A float of an attenuation (0 when missing), written, then required to be at least 0:
// written that way round so that a NaN fails the check too.
void WriteNonNegativeFloat(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pAttenuation,
                           const char* szAttribute, const char* szCondition)
{
    float fValue = 0.0f;
    QueryFloat(pAttenuation, szAttribute, fValue);
    chunkFile.WriteFloat(fValue);
    ExplainNegative(ctx.Diag(), pAttenuation, szAttribute, fValue);
    VT_REQUIRE(fValue >= 0.f, szCondition, ctx.At(pAttenuation));
}
} // namespace

void WriteRangeBlock(ChunkFile& chunkFile, XmlNode pRange)
{
    if (!pRange)
    {
        chunkFile.WriteFloat(-1.0f); // no range given
        return;
    }
    float fRange = 0.0f;
    QueryFloat(pRange, "value", fRange);
    chunkFile.WriteFloat(fRange * fRange); // stored squared, in single precision
}

void WriteDisposableBlock(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pDisposable)
{
    if (!pDisposable)
    {
        chunkFile.WriteUInt(1);
        return;
    }
    const char* szDisposable = pDisposable->Attribute("value");
    ExplainIfMissing(ctx.Diag(), pDisposable, "value", szDisposable);
    VT_REQUIRE(szDisposable, "szDisposable", ctx.At(pDisposable));
    chunkFile.WriteUInt(EqualsNoCase(szDisposable, "true") ? 1 : 0);
}

void WriteDistanceAttenuationBlock(ConversionContext& ctx, ChunkFile& chunkFile,
                                   XmlNode pAttenuation)
{
    if (!pAttenuation)
        return;
    chunkFile.WriteUInt(ReadAttenuationFunction(ctx, pAttenuation, aDistanceAttenuationNames,
                                                "Wrong distance Attenuation function!"));
    WriteNonNegativeFloat(ctx, chunkFile, pAttenuation, "dist", "fDistance >= 0.f");
    WriteNonNegativeFloat(ctx, chunkFile, pAttenuation, "bright", "fBrightness >= 0.f");
}

void WriteAngleAttenuationBlock(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pAttenuation)
{
    if (!pAttenuation)
        return;
    chunkFile.WriteUInt(ReadAttenuationFunction(ctx, pAttenuation, aAngleAttenuationNames,
                                                "Wrong angle Attenuation function!"));
    WriteNonNegativeFloat(ctx, chunkFile, pAttenuation, "cutoff", "fCutOff >= 0.f");
}

void WriteLightColor(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pElement)
{
    WriteColorBlock(ctx, chunkFile, FindChild(pElement, "COLOR"));
}

void WriteLightRange(ConversionContext&, ChunkFile& chunkFile, XmlNode pEntity)
{
    WriteRangeBlock(chunkFile, FindChild(pEntity, "RANGE"));
}

void WriteLightDisposable(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    WriteDisposableBlock(ctx, chunkFile, FindChild(pEntity, "DISPOSABLE"));
}

void WriteDistanceAttenuation(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    WriteDistanceAttenuationBlock(ctx, chunkFile, FindChild(pEntity, "DIST_ATTEN"));
}

void WriteAngleAttenuation(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    WriteAngleAttenuationBlock(ctx, chunkFile, FindChild(pEntity, "ANGLE_ATTEN"));
}

namespace
{
// Common block and colour: all that ambient and directional lights write.
EntityChildren WriteColoredLight(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    EntityChildren children = FindEntityChildren(pEntity);
    WriteEntityCommonBlock(ctx, chunkFile, pEntity, children);
    WriteColorBlock(ctx, chunkFile, children[entityChildColor]);
    return children;
}

// A point light's blocks; a spot light writes them too.
EntityChildren WritePointLightBlocks(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    EntityChildren children = WriteColoredLight(ctx, chunkFile, pEntity);
    WriteRangeBlock(chunkFile, children[entityChildRange]);
    WriteDisposableBlock(ctx, chunkFile, children[entityChildDisposable]);
    WriteDistanceAttenuationBlock(ctx, chunkFile, children[entityChildDistanceAttenuation]);
    return children;
}
} // namespace

void WriteAmbientLight(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    WriteColoredLight(ctx, chunkFile, pEntity);
}

void WriteDirectionalLight(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    WriteColoredLight(ctx, chunkFile, pEntity);
}

void WritePointLight(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    WritePointLightBlocks(ctx, chunkFile, pEntity);
}

// A spot light is a point light with an angle attenuation after it.
void WriteSpotLight(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    EntityChildren children = WritePointLightBlocks(ctx, chunkFile, pEntity);
    WriteAngleAttenuationBlock(ctx, chunkFile, children[entityChildAngleAttenuation]);
}

} // namespace veltrask
