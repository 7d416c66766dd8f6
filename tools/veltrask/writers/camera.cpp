#include "veltrask/writers.h"

#include "veltrask/plainwords.h"
#include "veltrask/formattables.h"
#include "veltrask/strutil.h"
#include "veltrask/xmlread.h"

#include <cstring>

namespace veltrask
{

// A required text attribute of a binding: its message as an error diagnostic and the
// requirement check named after the variable.
#define VT_REQUIRE_BINDING_TEXT(ctx, node, var, text, message)                                     \
    do                                                                                             \
    {                                                                                              \
        if (!(var))                                                                                \
        {                                                                                          \
            (ctx).ReportError(node, message);                                                      \
            VT_REQUIRE(var, text);                                                                 \
        }                                                                                          \
    } while (0)

namespace
{
void WriteCamera(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pCamera)
{
    const char* szName = pCamera->Attribute("name");
    ExplainIfMissing(ctx, pCamera, "name", szName);
    VT_REQUIRE_AT(ctx, pCamera, szName, "szName");
    if (std::strlen(szName) > uiMaxNameLength)
        ctx.Fail(pCamera, Format("ERROR: Camera-Name is to long %s use max %i chars!\n", szName,
                                 int(uiMaxNameLength)));
    chunkFile.WriteString(szName);

    CameraType camType = perspCam;
    if (const char* szType = pCamera->Attribute("type"))
    {
        const FormatName* pType = aCameraTypeNames.ByName(szType);
        if (!pType)
            ExplainWrongValue(ctx, pCamera, "type");
        VT_REQUIRE_AT(ctx, pCamera, pType, "stricmp( szType , \"ortho\" ) == 0");
        camType = CameraType(pType->uiCode);
    }
    chunkFile.WriteUInt(camType);

    // Settings are written as they are read: the type-specific values, then near and far.
    XmlNode pChildNode = FindChild(pCamera, "SETTINGS");
    ExplainIfNoChild(ctx, pCamera, "SETTINGS", pChildNode);
    VT_REQUIRE_AT(ctx, pCamera, pChildNode, "pChildNode");
    static const char* const aszPerspSettings[] = {"fov", "ratio", "near", "far"};
    static const char* const aszOrthoSettings[] = {"top", "bottom", "left", "right", "near", "far"};
    if (camType == perspCam)
        for (const char* szSetting : aszPerspSettings)
            chunkFile.WriteFloat(ReadRequiredFloat(ctx, pChildNode, szSetting));
    else
        for (const char* szSetting : aszOrthoSettings)
            chunkFile.WriteFloat(ReadRequiredFloat(ctx, pChildNode, szSetting));

    pChildNode = FindChild(pCamera, "TRANSFORMATION");
    ExplainIfNoChild(ctx, pCamera, "TRANSFORMATION", pChildNode);
    VT_REQUIRE_AT(ctx, pCamera, pChildNode, "pChildNode");
    WriteTransformationMatrix(chunkFile,
                              BuildTransformation(ctx, pChildNode).mTransposedTransformation);

    // An absent BINDING, like an absent POS, TARGET or UP, gives empty binding records.
    XmlNode pBinding = FindChild(pCamera, "BINDING");
    WriteCameraBinding(ctx, chunkFile, FindChild(pBinding, "POS"));
    WriteCameraBinding(ctx, chunkFile, FindChild(pBinding, "TARGET"));
    WriteCameraBinding(ctx, chunkFile, FindChild(pBinding, "UP"));
}
} // namespace

void WriteCameraSet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene)
{
    chunkFile.BeginChunk(tokenCameras);
    if (XmlNode pCameraSet = FindChild(pScene, "CAMERASET"))
        for (XmlNode pNode = pCameraSet->FirstChild(); pNode; pNode = pNode->NextSibling())
            if (IsItem(pNode, "CAMERA"))
                WriteCamera(ctx, chunkFile, pNode->ToElement());
    chunkFile.EndChunk();
}

void WriteCameraBinding(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pBinding)
{
    if (!pBinding)
    {
        chunkFile.WriteUInt(bindTypeNone);
        return;
    }

    const char* szType = pBinding->Attribute("type");
    ExplainIfMissing(ctx, pBinding, "type", szType);
    VT_REQUIRE_BINDING_TEXT(ctx, pBinding, szType, "szType", "No Camera Bindingtype specified!");
    // "none" is no binding type of a document: an unbound camera has no binding element.
    const FormatName* pBindType = aBindTypeNames.ByName(szType);
    BindType eBindType = pBindType ? BindType(pBindType->uiCode) : bindTypeNone;
    if (eBindType == bindTypeNone)
    {
        ExplainWrongValue(ctx, pBinding, "type");
        VT_FAIL_WITH_MESSAGE(ctx, pBinding,
                             Format("Wrong camera binding type specified: %s\n", szType));
    }
    chunkFile.WriteUInt(eBindType);

    const char* szScenename = pBinding->Attribute("scenename");
    ExplainIfMissing(ctx, pBinding, "scenename", szScenename);
    VT_REQUIRE_BINDING_TEXT(ctx, pBinding, szScenename, "szScenename",
                            "No Scenename for Camera Binding specified!");
    chunkFile.WriteString(szScenename);

    const char* szObjectname = pBinding->Attribute("objectname");
    ExplainIfMissing(ctx, pBinding, "objectname", szObjectname);
    VT_REQUIRE_BINDING_TEXT(ctx, pBinding, szObjectname, "szObjectname",
                            "No Objectname for Camera Binding specified!");
    chunkFile.WriteString(szObjectname);

    if (eBindType == bindTypeBone)
    {
        const char* szSubname = pBinding->Attribute("subname");
        ExplainIfMissing(ctx, pBinding, "subname", szSubname);
        VT_REQUIRE_BINDING_TEXT(ctx, pBinding, szSubname, "szSubname",
                                "No Subname for Camera Binding specified!");
        chunkFile.WriteString(szSubname);
    }

    float fOffsetX = ReadRequiredFloat(ctx, pBinding, "x");
    chunkFile.WriteFloat(fOffsetX);
    float fOffsetY = ReadRequiredFloat(ctx, pBinding, "y");
    chunkFile.WriteFloat(fOffsetY);
    float fOffsetZ = ReadRequiredFloat(ctx, pBinding, "z");
    chunkFile.WriteFloat(fOffsetZ);
}

} // namespace veltrask
