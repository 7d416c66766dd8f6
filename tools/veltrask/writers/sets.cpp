/*
 * Writes the fog, spline and null object sets of a scene as one chunk each. A set writer opens its
 * chunk, passes the matching items in document order to the writer for one item, and closes the
 * chunk. Each value is written soon after it is read, so the order of the statements is the order
 * of the fields in the output. A required value that is missing or wrong is explained first and
 * then fails a check, at a point where the chunk is still open and partly written.
 */
#include "veltrask/writers.h"

#include "veltrask/formattables.h"
#include "veltrask/plainwords.h"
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
    ExplainIfMissing(ctx.Diag(), pItem, "name", szName);
    VT_REQUIRE(szName, "szName", ctx.At(pItem));
    // The length is counted in bytes, without the terminator, and a name of exactly uiMaxLength
    // bytes still passes.
    if (std::strlen(szName) > uiMaxLength)
        ctx.Diag().Fail(pItem, Format("ERROR: %s-Name is to long %s use max %i chars!\n", szKind,
                                      szName, int(uiMaxLength)));
    return szName;
}

// Calls writeItem for every item of the first set element of this name, in document
// order; other child nodes are passed over.
template <typename WriteItem>
void ForEachItem(XmlNode pScene, const char* szSetName, const char* szItemName, WriteItem writeItem)
{
    // CountSetItems in scene.cpp picks items by the same rule: first set element, then IsItem. The
    // two must stay alike, because the scene header stores those counts and the set chunks written
    // here hold none.
    XmlNode pSet = FindChild(pScene, szSetName);
    if (!pSet)
        return;
    for (XmlNode pNode = pSet->FirstChild(); pNode; pNode = pNode->NextSibling())
        if (IsItem(pNode, szItemName))
            writeItem(pNode->ToElement());
}

// The name, the index and the colour come from the FOG element itself, while type, near, far and
// rangeAdj come from its SETTINGS child.
void WriteFog(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pFog)
{
    chunkFile.WriteString(ReadItemName(ctx, pFog, "Fog", uiMaxNameLength));

    int iActivationIndex = ReadRequiredInt(ctx, pFog, "index");
    chunkFile.WriteInt(iActivationIndex);

    XmlNode pChildNode = FindChild(pFog, "SETTINGS");
    ExplainIfNoChild(ctx.Diag(), pFog, "SETTINGS", pChildNode);
    VT_REQUIRE(pChildNode, "pChildNode", ctx.At(pFog));

    const char* szFogType = pChildNode->Attribute("type");
    ExplainIfMissing(ctx.Diag(), pChildNode, "type", szFogType);
    VT_REQUIRE(szFogType, "szFogType", ctx.At(pChildNode));
    // The output holds the table's code for the type, not its text, so a type without a table row
    // cannot be written and ends in the failing check.
    const FormatName* pFogType = aFogTypeNames.ByName(szFogType);
    if (!pFogType)
    {
        ExplainWrongValue(ctx.Diag(), pChildNode, "type");
        VT_REQUIRE(false, "false", ctx.At(pChildNode, "Wrong fog type!"));
    }
    chunkFile.WriteUInt(pFogType->uiCode);

    float fNear = ReadRequiredFloat(ctx, pChildNode, "near");
    chunkFile.WriteFloat(fNear);
    float fFar = ReadRequiredFloat(ctx, pChildNode, "far");
    chunkFile.WriteFloat(fFar);

    const char* szRangeAdj = pChildNode->Attribute("rangeAdj");
    ExplainIfMissing(ctx.Diag(), pChildNode, "rangeAdj", szRangeAdj);
    VT_REQUIRE(szRangeAdj, "szRangeAdj", ctx.At(pChildNode));
    // Stored as a full unsigned value, 1 or 0. Case does not matter, so "TRUE" gives 1, but other
    // spellings such as "1" or "yes" are rejected.
    uint32_t uiRangeAdj = 0;
    if (EqualsNoCase(szRangeAdj, "true"))
        uiRangeAdj = 1;
    else if (!EqualsNoCase(szRangeAdj, "false"))
    {
        ExplainWrongValue(ctx.Diag(), pChildNode, "rangeAdj");
        VT_REQUIRE(
            false, "false",
            ctx.At(pChildNode, "Unknown range adjustment definition, should be true or false!"));
    }
    chunkFile.WriteUInt(uiRangeAdj);

    // r, g, b, a of the COLOR child; nothing at all without one.
    WriteLightColor(ctx, chunkFile, pFog);
}

void WriteSpline(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pSpline)
{
    const char* szName = ReadItemName(ctx, pSpline, "Spline", uiMaxSplineNameLength);
    // A four-character code: first character in the most significant byte, a shorter
    // name filled up with zero bytes.
    uint32_t uiNameCode = 0;
    // The shift runs on every pass, even past the end of the name, which moves a short name up to
    // the top bytes. "ab" goes 0x61, 0x6162, 0x616200, 0x61620000.
    for (unsigned i = 0; i < uiMaxSplineNameLength; ++i)
    {
        uiNameCode <<= 8;
        // At the terminator szName stops advancing, so the remaining passes add zero bytes. The
        // cast to uint8_t keeps a character above 127 from being sign-extended over the bytes
        // already packed.
        if (szName[0])
            uiNameCode |= uint8_t(*szName++);
    }
    chunkFile.WriteUInt(uiNameCode);

    const char* szFilename = pSpline->Attribute("file");
    ExplainIfMissing(ctx.Diag(), pSpline, "file", szFilename);
    VT_REQUIRE(szFilename, "szFilename", ctx.At(pSpline));
    chunkFile.WriteString(szFilename);
}

void WriteNullObject(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pNullObject)
{
    // After the name come fifteen floats: three for the scaling and twelve for the matrix.
    chunkFile.WriteString(ReadItemName(ctx, pNullObject, "NullObject", uiMaxNameLength));
    XmlNode pChildNode = FindChild(pNullObject, "TRANSFORMATION");
    ExplainIfNoChild(ctx.Diag(), pNullObject, "TRANSFORMATION", pChildNode);
    VT_REQUIRE(pChildNode, "pChildNode", ctx.At(pNullObject));
    WriteTransformationBlock(chunkFile, BuildTransformation(ctx, pChildNode));
}
} // namespace

void WriteFogSet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene)
{
    chunkFile.BeginChunk(tokenFogs);
    ForEachItem(pScene, "FOGSET", "FOG", [&](XmlNode pFog) { WriteFog(ctx, chunkFile, pFog); });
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
                [&](XmlNode pNullObject) { WriteNullObject(ctx, chunkFile, pNullObject); });
    chunkFile.EndChunk();
}

} // namespace veltrask
