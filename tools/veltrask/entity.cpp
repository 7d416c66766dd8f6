// The entity common block: what every model, light and effect carries before the block
// of its kind.
//
//   name (string), scaling x y z, the 3x4 matrix (12 floats), custom box min x y z and
//   max x y z, visibility (uint), render flags (uint), link flag (int) and, only when
//   an OBJECT_LINK is present, its scene name, object name and sub-name (strings).
#include "veltrask.h"

#include "formattables.h"
#include "strutil.h"
#include "xmlread.h"

#include <cstring>

namespace
{
// The texts of an absent scene or sub-name of an object link.
const char* const szNoName = "none";

// One attribute of RENDERFLAGS: the bit it sets (the attribute is the bit's name), the
// condition text of its presence check and the message for a value other than true and
// false.
struct RenderFlagAttribute
{
    uint32_t uiBit;
    const char* szCondition;
    const char* szMessage;
};

const RenderFlagAttribute renderFlagAttributes[] = {
    {renderFlagDefault, "szDefaultRender",
     "Unknown default render definition, should be true or false!"},
    {renderFlagShadowCaster, "szCaster",
     "Unknown shadow caster definition, should be true or false!"},
    {renderFlagShadowReceiver, "szReceiver",
     "Unknown shadow receiver definition, should be true or false!"},
    {renderFlagMirrorVisible, "szMirrorVisibility",
     "Unknown mirror visibility definition, should be true or false!"},
    {renderFlagIsMirror, "szIsMirror", "Unknown ismirror definition, should be true or false!"},
};

// The flag word of a RENDERFLAGS element: all five attributes are required, each
// "true" or "false" in any letter case.
uint32_t ReadRenderFlags(ConversionContext& ctx, const TiXmlElement* pRenderFlags)
{
    uint32_t uiFlags = 0;
    for (const RenderFlagAttribute& attribute : renderFlagAttributes)
    {
        const char* szValue =
            pRenderFlags->Attribute(aRenderFlagNames.ByCode(attribute.uiBit)->szName);
        VT_REQUIRE_AT(ctx, pRenderFlags, szValue, attribute.szCondition);
        if (EqualsNoCase(szValue, "true"))
            uiFlags |= attribute.uiBit;
        else if (!EqualsNoCase(szValue, "false"))
            VT_FAIL_WITH_MESSAGE(ctx, pRenderFlags, attribute.szMessage);
    }
    return uiFlags;
}
} // namespace

void WriteEntityCommon(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pEntity)
{
    const char* szEntityName = pEntity->Attribute("name");
    VT_REQUIRE_AT(ctx, pEntity, szEntityName, "szEntityName");
    // Too long for the renderer's name tables, but only reported: the name is written whole.
    if (std::strlen(szEntityName) > uiMaxNameLength)
        ctx.Report(pEntity, Format("ERROR: Entity-Name is to long %s use max %i chars!\n",
                                   szEntityName, int(uiMaxNameLength)));

    const TiXmlElement* pChildNode = FindChild(pEntity, "TRANSFORMATION");
    VT_REQUIRE_AT(ctx, pEntity, pChildNode, "pChildNode");
    Transformation transformation = BuildTransformation(ctx, pChildNode);

    // The custom box is stored as given; nothing requires its minimum below its maximum.
    Vec3 fMin = {0.0f, 0.0f, 0.0f};
    Vec3 fMax = {0.0f, 0.0f, 0.0f};
    if (const TiXmlElement* pBox = FindChild(pEntity, "CUSTOM_BBOX"))
    {
        QueryFloat(pBox, "minx", fMin.x);
        QueryFloat(pBox, "miny", fMin.y);
        QueryFloat(pBox, "minz", fMin.z);
        QueryFloat(pBox, "maxx", fMax.x);
        QueryFloat(pBox, "maxy", fMax.y);
        QueryFloat(pBox, "maxz", fMax.z);
    }

    int iVisibility = 1;
    if (const TiXmlElement* pVisibility = FindChild(pEntity, "VISIBILITY"))
        QueryInt(pVisibility, "value", iVisibility);

    uint32_t uiRenderFlags = uiDefaultRenderFlags;
    if (const TiXmlElement* pRenderFlags = FindChild(pEntity, "RENDERFLAGS"))
        uiRenderFlags = ReadRenderFlags(ctx, pRenderFlags);

    chunkFile.WriteString(szEntityName);
    WriteTransformationBlock(chunkFile, transformation);
    chunkFile.WriteFloat(fMin.x);
    chunkFile.WriteFloat(fMin.y);
    chunkFile.WriteFloat(fMin.z);
    chunkFile.WriteFloat(fMax.x);
    chunkFile.WriteFloat(fMax.y);
    chunkFile.WriteFloat(fMax.z);
    chunkFile.WriteUInt(uint32_t(iVisibility)); // the 32 bits as read
    chunkFile.WriteUInt(uiRenderFlags);

    const TiXmlElement* pLink = FindChild(pEntity, "OBJECT_LINK");
    if (!pLink)
    {
        chunkFile.WriteInt(0);
        return;
    }
    const char* szSceneName = pLink->Attribute("scenename");
    const char* szObjectName = pLink->Attribute("parentobject");
    VT_REQUIRE_AT(ctx, pLink, szObjectName, "szObjectName");
    const char* szSubName = pLink->Attribute("subname");
    chunkFile.WriteInt(1);
    chunkFile.WriteString(szSceneName ? szSceneName : szNoName);
    chunkFile.WriteString(szObjectName);
    chunkFile.WriteString(szSubName ? szSubName : szNoName);
}
