/*
 * Turns the cameras of a scene element into one chunk of the output file. WriteCameraSet opens the
 * chunk and passes each CAMERA item to WriteCamera, which writes name, type, settings,
 * transformation and then three binding records through WriteCameraBinding. Values go out as soon
 * as they are read and checked, with no field names beside them, so the order of the write calls
 * is the layout a reader must follow.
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
void WriteCamera(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pCamera)
{
    const char* szName = pCamera->Attribute("name");
    // The explanation comes before the check because the code after VT_REQUIRE uses szName with no
    // further null test, and so counts on a failed check not returning.
    ExplainIfMissing(ctx.Diag(), pCamera, "name", szName);
    VT_REQUIRE(szName, "szName", ctx.At(pCamera));
    // The length leaves out the terminating zero, so a name of exactly uiMaxNameLength bytes still
    // passes.
    if (std::strlen(szName) > uiMaxNameLength)
        ctx.Diag().Fail(pCamera, Format("ERROR: Camera-Name is to long %s use max %i chars!\n",
                                        szName, int(uiMaxNameLength)));
    chunkFile.WriteString(szName);

    // A camera without a type attribute is a perspective one; a type that is present but unknown
    // fails instead of falling back to this.
    CameraType eCameraType = perspCam;
    if (const char* szType = pCamera->Attribute("type"))
    {
        const FormatName* pType = aCameraTypeNames.ByName(szType);
        if (!pType)
            ExplainWrongValue(ctx.Diag(), pCamera, "type");
        VT_REQUIRE(pType, "stricmp( szType , \"ortho\" ) == 0", ctx.At(pCamera));
        eCameraType = CameraType(pType->uiCode);
    }
    chunkFile.WriteUInt(eCameraType);

    // Settings are written as they are read: the type-specific values, then near and far.
    XmlNode pChildNode = FindChild(pCamera, "SETTINGS");
    ExplainIfNoChild(ctx.Diag(), pCamera, "SETTINGS", pChildNode);
    VT_REQUIRE(pChildNode, "pChildNode", ctx.At(pCamera));
    // The order of the names is the order of the floats in the file. A perspective camera gets
    // four and any other six, so a reader needs the type written before them to know how many
    // follow.
    static const char* const aszPerspSettings[] = {"fov", "ratio", "near", "far"};
    static const char* const aszOrthoSettings[] = {"top", "bottom", "left", "right", "near", "far"};
    // Every type other than perspCam takes the orthographic list, so a new entry in
    // aCameraTypeNames would need its own branch here.
    if (eCameraType == perspCam)
        for (const char* szSetting : aszPerspSettings)
            chunkFile.WriteFloat(ReadRequiredFloat(ctx, pChildNode, szSetting));
    else
        for (const char* szSetting : aszOrthoSettings)
            chunkFile.WriteFloat(ReadRequiredFloat(ctx, pChildNode, szSetting));

    pChildNode = FindChild(pCamera, "TRANSFORMATION");
    ExplainIfNoChild(ctx.Diag(), pCamera, "TRANSFORMATION", pChildNode);
    VT_REQUIRE(pChildNode, "pChildNode", ctx.At(pCamera));
    WriteTransformationMatrix(chunkFile,
                              BuildTransformation(ctx, pChildNode).mTransposedTransformation);

    // An absent BINDING, like an absent POS, TARGET or UP, gives empty binding records.
    XmlNode pBinding = FindChild(pCamera, "BINDING");
    // Three records are written for every camera, in this order; without BINDING they are three
    // bindTypeNone values.
    WriteCameraBinding(ctx, chunkFile, FindChild(pBinding, "POS"));
    WriteCameraBinding(ctx, chunkFile, FindChild(pBinding, "TARGET"));
    WriteCameraBinding(ctx, chunkFile, FindChild(pBinding, "UP"));
}
} // namespace

void WriteCameraSet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene)
{
    // The chunk is written even when the scene has no CAMERASET, and is then empty.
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
        // An empty record is this one value, with no names or offsets after it.
        chunkFile.WriteUInt(bindTypeNone);
        return;
    }

    const char* szType = pBinding->Attribute("type");
    ExplainIfMissing(ctx.Diag(), pBinding, "type", szType);
    VT_REQUIRE(szType, "szType", ctx.At(pBinding, "No Camera Bindingtype specified!"));
    // "none" is no binding type of a document: an unbound camera has no binding element.
    const FormatName* pBindType = aBindTypeNames.ByName(szType);
    // An unknown name and a name that maps to bindTypeNone end in the same failure below.
    BindType eBindType = pBindType ? BindType(pBindType->uiCode) : bindTypeNone;
    if (eBindType == bindTypeNone)
    {
        ExplainWrongValue(ctx.Diag(), pBinding, "type");
        VT_REQUIRE(false, "false",
                   ctx.At(pBinding, Format("Wrong camera binding type specified: %s\n", szType)));
    }
    chunkFile.WriteUInt(eBindType);

    const char* szScenename = pBinding->Attribute("scenename");
    ExplainIfMissing(ctx.Diag(), pBinding, "scenename", szScenename);
    VT_REQUIRE(szScenename, "szScenename",
               ctx.At(pBinding, "No Scenename for Camera Binding specified!"));
    chunkFile.WriteString(szScenename);

    const char* szObjectname = pBinding->Attribute("objectname");
    ExplainIfMissing(ctx.Diag(), pBinding, "objectname", szObjectname);
    VT_REQUIRE(szObjectname, "szObjectname",
               ctx.At(pBinding, "No Objectname for Camera Binding specified!"));
    chunkFile.WriteString(szObjectname);

    // Only a bone binding has this third string, between the object name and the offsets: type,
    // three strings, three floats, against type, two strings, three floats for the others.
    if (eBindType == bindTypeBone)
    {
        const char* szSubname = pBinding->Attribute("subname");
        ExplainIfMissing(ctx.Diag(), pBinding, "subname", szSubname);
        VT_REQUIRE(szSubname, "szSubname",
                   ctx.At(pBinding, "No Subname for Camera Binding specified!"));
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
