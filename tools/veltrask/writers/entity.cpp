// The entity common block: what every model, light and effect carries before the block
// of its kind.
//
//   name (string), scaling x y z, the 3x4 matrix (12 floats), custom box min x y z and
//   max x y z, visibility (uint), render flags (uint), link flag (int) and, only when
//   an OBJECT_LINK is present, its scene name, object name and sub-name (strings).
#include "entityblock.h"

#include "veltrask/formattables.h"
#include "veltrask/plainwords.h"
#include "veltrask/strutil.h"
#include "veltrask/xmlread.h"

#include <array>
#include <cstring>

namespace veltrask
{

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
uint32_t ReadRenderFlags(ConversionContext& ctx, XmlNode pRenderFlags)
{
    constexpr size_t uiCount = sizeof renderFlagAttributes / sizeof renderFlagAttributes[0];
    // The attributes' names and their numbers, made once.
    static const std::array<const char*, uiCount> aszNames = []
    {
        std::array<const char*, uiCount> aszFound{};
        for (size_t i = 0; i < uiCount; ++i)
            aszFound[i] = aRenderFlagNames.ByCode(renderFlagAttributes[i].uiBit)->szName;
        return aszFound;
    }();
    static const XmlNameSlots slots = []
    {
        XmlName aeNames[uiCount];
        for (size_t i = 0; i < uiCount; ++i)
            aeNames[i] = FindXmlName(aszNames[i]);
        return XmlNameSlots(aeNames);
    }();
    const char* aszValues[uiCount];
    FindAttributes(pRenderFlags, slots, aszValues);
    uint32_t uiFlags = 0;
    for (size_t i = 0; i < uiCount; ++i)
    {
        const RenderFlagAttribute& attribute = renderFlagAttributes[i];
        const char* szValue = aszValues[i];
        ExplainIfMissing(ctx.Diag(), pRenderFlags, aszNames[i], szValue);
        VT_REQUIRE(szValue, attribute.szCondition, ctx.At(pRenderFlags));
        if (EqualsNoCase(szValue, "true"))
            uiFlags |= attribute.uiBit;
        else if (!EqualsNoCase(szValue, "false"))
        {
            ExplainWrongValue(ctx.Diag(), pRenderFlags, aszNames[i]);
            VT_REQUIRE(false, "false", ctx.At(pRenderFlags, attribute.szMessage));
        }
    }
    return uiFlags;
}
} // namespace

EntityChildren FindEntityChildren(XmlNode pEntity)
{
    // In the order of EntityChild.
    static const XmlName aeNames[entityChildCount] = {
        tagTransformation, tagCustomBox,    tagVisibility,    tagRenderFlags,   tagObjectLink,
        tagModel,          tagAnimation,    tagLodModel,      tagLodSubMesh,    tagColorMap,
        tagLightmap,       tagAmbientLight, tagLights,        tagBoneModifiers, tagFog,
        tagColor,          tagRange,        tagDisposable,    tagDistAtten,     tagAngleAtten,
        tagDescription,    tagPlayback,     tagParticleScale,
    };
    static const XmlNameSlots slots(aeNames);
    EntityChildren children;
    FindChildren(pEntity, slots, children.apChild);
    return children;
}

BoundingBox WriteEntityCommonBlock(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity,
                                   const EntityChildren& children)
{
    const char* szEntityName = pEntity->Attribute(attrName);
    ExplainIfMissing(ctx.Diag(), pEntity, "name", szEntityName);
    VT_REQUIRE(szEntityName, "szEntityName", ctx.At(pEntity));
    // Too long for the renderer's name tables, but only reported: the name is written whole.
    if (std::strlen(szEntityName) > uiMaxNameLength)
        ctx.Diag().Report(pEntity, Format("ERROR: Entity-Name is to long %s use max %i chars!\n",
                                          szEntityName, int(uiMaxNameLength)));

    XmlNode pChildNode = children[entityChildTransformation];
    ExplainIfNoChild(ctx.Diag(), pEntity, "TRANSFORMATION", pChildNode);
    VT_REQUIRE(pChildNode, "pChildNode", ctx.At(pEntity));
    Transformation transformation = BuildTransformation(ctx, pChildNode);

    // The custom box is stored as given; nothing requires its minimum below its maximum.
    BoundingBox box = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    if (XmlNode pBox = children[entityChildCustomBox])
    {
        static const XmlNameSlots corners(
            {attrMinX, attrMinY, attrMinZ, attrMaxX, attrMaxY, attrMaxZ});
        const char* aszTexts[6];
        FindAttributes(pBox, corners, aszTexts);
        QueryFloatText(aszTexts[0], box.vMin.x);
        QueryFloatText(aszTexts[1], box.vMin.y);
        QueryFloatText(aszTexts[2], box.vMin.z);
        QueryFloatText(aszTexts[3], box.vMax.x);
        QueryFloatText(aszTexts[4], box.vMax.y);
        QueryFloatText(aszTexts[5], box.vMax.z);
    }

    int iVisibility = 1;
    if (XmlNode pVisibility = children[entityChildVisibility])
        QueryInt(ctx, pVisibility, attrValue, iVisibility);

    uint32_t uiRenderFlags = uiDefaultRenderFlags;
    if (XmlNode pRenderFlags = children[entityChildRenderFlags])
        uiRenderFlags = ReadRenderFlags(ctx, pRenderFlags);

    chunkFile.WriteString(szEntityName);
    WriteTransformationBlock(chunkFile, transformation);
    chunkFile.WriteFloat(box.vMin.x);
    chunkFile.WriteFloat(box.vMin.y);
    chunkFile.WriteFloat(box.vMin.z);
    chunkFile.WriteFloat(box.vMax.x);
    chunkFile.WriteFloat(box.vMax.y);
    chunkFile.WriteFloat(box.vMax.z);
    chunkFile.WriteUInt(uint32_t(iVisibility)); // the 32 bits as read
    chunkFile.WriteUInt(uiRenderFlags);

    XmlNode pLink = children[entityChildObjectLink];
    if (!pLink)
    {
        chunkFile.WriteInt(0);
        return box;
    }
    const char* szSceneName = pLink->Attribute("scenename");
    const char* szObjectName = pLink->Attribute("parentobject");
    ExplainIfMissing(ctx.Diag(), pLink, "parentobject", szObjectName);
    VT_REQUIRE(szObjectName, "szObjectName", ctx.At(pLink));
    const char* szSubName = pLink->Attribute("subname");
    chunkFile.WriteInt(1);
    chunkFile.WriteString(szSceneName ? szSceneName : szNoName);
    chunkFile.WriteString(szObjectName);
    chunkFile.WriteString(szSubName ? szSubName : szNoName);
    return box;
}

void WriteEntityCommon(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    WriteEntityCommonBlock(ctx, chunkFile, pEntity, FindEntityChildren(pEntity));
}

} // namespace veltrask
