#include "veltrask/writers.h"

#include "veltrask/plainwords.h"
#include "veltrask/formattables.h"
#include "veltrask/strutil.h"
#include "veltrask/xmlread.h"

#include <cstring>

namespace veltrask
{

namespace
{
// The "name" of an item: required, and at most uiMaxLength characters.
const char* ReadItemName(ConversionContext& ctx, XmlNode pItem, const char* szKind,
                         unsigned uiMaxLength)
{
    const char* szName = pItem->Attribute("name");
    ExplainIfMissing(ctx, pItem, "name", szName);
    VT_REQUIRE_AT(ctx, pItem, szName, "szName");
    if (std::strlen(szName) > uiMaxLength)
        ctx.Fail(pItem, Format("ERROR: %s-Name is to long %s use max %i chars!\n", szKind, szName,
                               int(uiMaxLength)));
    return szName;
}

// Calls writeItem for every item of the first set element of this name, in document
// order; other child nodes are passed over.
template <typename WriteItem>
void ForEachItem(XmlNode pScene, const char* szSetName, const char* szItemName,
                 WriteItem writeItem)
{
    XmlNode pSet = FindChild(pScene, szSetName);
    if (!pSet)
        return;
    for (XmlNode pNode = pSet->FirstChild(); pNode; pNode = pNode->NextSibling())
        if (IsItem(pNode, szItemName))
            writeItem(pNode->ToElement());
}

void WriteFog(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pFog)
{
    chunkFile.WriteString(ReadItemName(ctx, pFog, "Fog", uiMaxNameLength));

    int iActivationIndex = ReadRequiredInt(ctx, pFog, "index");
    chunkFile.WriteInt(iActivationIndex);

    XmlNode pChildNode = FindChild(pFog, "SETTINGS");
    ExplainIfNoChild(ctx, pFog, "SETTINGS", pChildNode);
    VT_REQUIRE_AT(ctx, pFog, pChildNode, "pChildNode");

    const char* szFogType = pChildNode->Attribute("type");
    ExplainIfMissing(ctx, pChildNode, "type", szFogType);
    VT_REQUIRE_AT(ctx, pChildNode, szFogType, "szFogType");
    const FormatName* pFogType = aFogTypeNames.ByName(szFogType);
    if (!pFogType)
    {
        ExplainWrongValue(ctx, pChildNode, "type");
        VT_FAIL_WITH_MESSAGE(ctx, pChildNode, "Wrong fog type!");
    }
    chunkFile.WriteUInt(pFogType->uiCode);

    float fNear = ReadRequiredFloat(ctx, pChildNode, "near");
    chunkFile.WriteFloat(fNear);
    float fFar = ReadRequiredFloat(ctx, pChildNode, "far");
    chunkFile.WriteFloat(fFar);

    const char* szRangeAdj = pChildNode->Attribute("rangeAdj");
    ExplainIfMissing(ctx, pChildNode, "rangeAdj", szRangeAdj);
    VT_REQUIRE_AT(ctx, pChildNode, szRangeAdj, "szRangeAdj");
    uint32_t iRangeAdj = 0;
    if (EqualsNoCase(szRangeAdj, "true"))
        iRangeAdj = 1;
    else if (!EqualsNoCase(szRangeAdj, "false"))
    {
        ExplainWrongValue(ctx, pChildNode, "rangeAdj");
        VT_FAIL_WITH_MESSAGE(ctx, pChildNode,
                             "Unknown range adjustment definition, should be true or false!");
    }
    chunkFile.WriteUInt(iRangeAdj);

    // r, g, b, a of the COLOR child; nothing at all without one.
    WriteLightColor(ctx, chunkFile, pFog);
}

void WriteSpline(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pSpline)
{
    const char* szName = ReadItemName(ctx, pSpline, "Spline", uiMaxSplineNameLength);
    // A four-character code: first character in the most significant byte, a shorter
    // name filled up with zero bytes.
    uint32_t uiNameCode = 0;
    for (unsigned i = 0; i < uiMaxSplineNameLength; ++i)
    {
        uiNameCode <<= 8;
        if (szName[0])
            uiNameCode |= uint8_t(*szName++);
    }
    chunkFile.WriteUInt(uiNameCode);

    const char* szFilename = pSpline->Attribute("file");
    ExplainIfMissing(ctx, pSpline, "file", szFilename);
    VT_REQUIRE_AT(ctx, pSpline, szFilename, "szFilename");
    chunkFile.WriteString(szFilename);
}

void WriteNullObject(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pNullObject)
{
    chunkFile.WriteString(ReadItemName(ctx, pNullObject, "NullObject", uiMaxNameLength));
    XmlNode pChildNode = FindChild(pNullObject, "TRANSFORMATION");
    ExplainIfNoChild(ctx, pNullObject, "TRANSFORMATION", pChildNode);
    VT_REQUIRE_AT(ctx, pNullObject, pChildNode, "pChildNode");
    WriteTransformationBlock(chunkFile, BuildTransformation(ctx, pChildNode));
}
} // namespace

void WriteFogSet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene)
{
    chunkFile.BeginChunk(tokenFogs);
    ForEachItem(pScene, "FOGSET", "FOG",
                [&](XmlNode pFog) { WriteFog(ctx, chunkFile, pFog); });
    chunkFile.EndChunk();
}

void WriteSplineSet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene)
{
    chunkFile.BeginChunk(tokenSplines);
    ForEachItem(pScene, "SPLINESET", "SPLINE",
                [&](XmlNode pSpline) { WriteSpline(ctx, chunkFile, pSpline); });
    chunkFile.EndChunk();
}

void WriteNullObjectSet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene)
{
    chunkFile.BeginChunk(tokenNullObjects);
    ForEachItem(pScene, "NULLOBJECTSET", "NULLOBJECT",
                [&](XmlNode pNullObject)
                { WriteNullObject(ctx, chunkFile, pNullObject); });
    chunkFile.EndChunk();
}

} // namespace veltrask
