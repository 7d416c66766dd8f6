// The effect block, written after the entity common block:
//
//   archive file, texture file, effect name (strings), length (float), paused (uint),
//   looped (uint), particle scale x, y (floats).
#include "entityblock.h"

#include "veltrask/plainwords.h"
#include "veltrask/strutil.h"
#include "veltrask/xmlread.h"

namespace veltrask
{

namespace
{
const char* ReadRequiredText(ConversionContext& ctx, XmlNode pElement, const char* szAttribute,
                             const char* szCondition)
{
    const char* szText = pElement->Attribute(szAttribute);
    ExplainIfMissing(ctx.Diag(), pElement, szAttribute, szText);
    VT_REQUIRE(szText, szCondition, ctx.At(pElement));
    return szText;
}
} // namespace

void WriteEffectEntity(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    EntityChildren children = FindEntityChildren(pEntity);
    WriteEntityCommonBlock(ctx, chunkFile, pEntity, children);

    const char* szArchiveFilename = "";
    const char* szTextureFilename = "";
    const char* szEffectName = "";
    if (XmlNode pDescription = children[entityChildDescription])
    {
        szArchiveFilename = ReadRequiredText(ctx, pDescription, "archivefile", "szArchiveFilename");
        szTextureFilename = ReadRequiredText(ctx, pDescription, "texturefile", "szTextureFilename");
        szEffectName = ReadRequiredText(ctx, pDescription, "effectname", "szEffectName");
    }
    chunkFile.WriteString(szArchiveFilename);
    chunkFile.WriteString(szTextureFilename);
    chunkFile.WriteString(szEffectName);

    // Without PLAYBACK an effect plays at once and loops. Paused needs the text "true";
    // looped is cleared only by a text other than "true", so an empty or absent
    // "looped" keeps the effect looping.
    float fTime = -1.0f;
    const char* szPaused = "";
    const char* szLooped = "";
    if (XmlNode pPlayback = children[entityChildPlayback])
    {
        QueryFloat(pPlayback, "length", fTime);
        szPaused = pPlayback->Attribute("paused");
        szLooped = pPlayback->Attribute("looped");
    }
    bool bPaused = szPaused && EqualsNoCase(szPaused, "true");
    bool bLooped = !szLooped || szLooped[0] == '\0' || EqualsNoCase(szLooped, "true");
    chunkFile.WriteFloat(fTime);
    chunkFile.WriteUInt(bPaused ? 1 : 0);
    chunkFile.WriteUInt(bLooped ? 1 : 0);

    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    if (XmlNode pScale = children[entityChildParticleScale])
    {
        QueryFloat(pScale, "x", fScaleX);
        QueryFloat(pScale, "y", fScaleY);
        if (fScaleX <= 0.0f || fScaleY <= 0.0f)
        {
            ExplainParticleScale(ctx.Diag(), pScale, fScaleX, fScaleY);
            VT_REQUIRE(false, "false",
                       ctx.At(pScale, "Incorrect Value for Particle Scaling size.\n"));
        }
    }
    chunkFile.WriteFloat(fScaleX);
    chunkFile.WriteFloat(fScaleY);
}

} // namespace veltrask
