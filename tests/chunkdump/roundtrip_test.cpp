// Round trip over every document the converter accepts (the examples and every XML
// fixture): convert, decode with the library behind chunkdump, and compare what was
// decoded with the values the document states: names, counts, codes, flags and floats
// (bit for bit, as TinyXML reads them). The expectations are derived from the XML here,
// independently of the writers; computed matrices are compared only in their translation
// column, which holds the TRANSLATION values unchanged.
#include "chunkdump.h"
#include "testfiles.h"
#include "veltrask/sceneformat.h"
#include "veltrask/strutil.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

using namespace veltrask;

namespace
{
namespace fs = std::filesystem;

// --- reading the document ---

const TiXmlElement* Child(const TiXmlElement* pParent, const char* szName)
{
    // A null parent gives a null child, so lookups can be nested, as in Child(Child(pCamera,
    // "BINDING"), "POS"), and a missing outer element simply makes everything below it missing.
    // The name must match exactly here, unlike in Items().
    return pParent ? pParent->FirstChildElement(szName) : nullptr;
}

float FloatOf(const TiXmlElement* pElement, const char* szName, float fDefault)
{
    float fValue = fDefault;
    // TinyXML writes to the target only when the attribute exists and parses as a number, so
    // otherwise fValue still holds the default set above. The return code can therefore be
    // ignored.
    if (pElement)
        pElement->QueryFloatAttribute(szName, &fValue);
    return fValue;
}

// Same contract as FloatOf(): a null element, an absent attribute or text that is not a number all
// give iDefault.
int IntOf(const TiXmlElement* pElement, const char* szName, int iDefault)
{
    int iValue = iDefault;
    if (pElement)
        pElement->QueryIntAttribute(szName, &iValue);
    return iValue;
}

// The default stands in only for an absent attribute or element. An attribute that is present but
// empty yields "", not szDefault.
std::string TextOf(const TiXmlElement* pElement, const char* szName, const char* szDefault = "")
{
    const char* szValue = pElement ? pElement->Attribute(szName) : nullptr;
    return szValue ? szValue : szDefault;
}

// An absent attribute matches nothing, so for the same attribute the tests for "true" and for
// "false" can both fail. Callers choose which of the two they test according to how a missing
// value has to count.
bool IsText(const TiXmlElement* pElement, const char* szName, const char* szValue)
{
    const char* szText = pElement ? pElement->Attribute(szName) : nullptr;
    return szText && EqualsNoCase(szText, szValue);
}

// The items of a set: child elements whose name matches without regard to case.
std::vector<const TiXmlElement*> Items(const TiXmlElement* pSet, const char* szName)
{
    std::vector<const TiXmlElement*> lsItems;
    for (const TiXmlElement* p = pSet ? pSet->FirstChildElement() : nullptr; p;
         p = p->NextSiblingElement())
        if (EqualsNoCase(p->Value(), szName))
            lsItems.push_back(p);
    return lsItems;
}

// Like Items(), but with exact, case-sensitive names, and it passes over siblings of other names.
// A null parent gives an empty list.
std::vector<const TiXmlElement*> Children(const TiXmlElement* pParent, const char* szName)
{
    std::vector<const TiXmlElement*> lsChildren;
    for (const TiXmlElement* p = Child(pParent, szName); p; p = p->NextSiblingElement(szName))
        lsChildren.push_back(p);
    return lsChildren;
}

// The code of a name is its position in the list, so the order of each list passed in is part of
// the expectation: with {"", "noFix", "yFixed"}, "yFixed" gives 2. A leading "" maps an absent
// attribute to 0, because TextOf() returns "" for it. Lists without that entry turn an absent
// attribute into 0xFFFFFFFF, as they do an unknown name.
uint32_t Code(const char* szValue, std::initializer_list<const char*> names)
{
    uint32_t uiCode = 0;
    for (const char* szName : names)
    {
        if (EqualsNoCase(szValue, szName))
            return uiCode;
        ++uiCode;
    }
    return 0xFFFFFFFFu;
}

// Comparing the bit patterns is stricter than comparing with ==: 0.0 and -0.0 differ, and a NaN
// equals itself when its bits agree. The copy through memcpy avoids the undefined behaviour of
// reading a float through an integer pointer.
uint32_t Bits(float fValue)
{
    uint32_t uiBits;
    std::memcpy(&uiBits, &fValue, 4);
    return uiBits;
}

// --- comparing decoded fields ---

template <typename Owner> const DumpField* FieldAt(const Owner& owner, const std::string& szPath)
{
    // A null result means that the owner has no field at this path. The three checks below turn it
    // into a failure that names the path, and other callers compare it with null to test whether
    // an optional field was written at all.
    return owner.Find(szPath);
}

// Returns an AssertionResult rather than a bool, so that EXPECT_TRUE prints the path with both
// texts. The kind is checked as well, otherwise a numeric field with no text could pass where ""
// is expected.
template <typename Owner>
::testing::AssertionResult IsString(const Owner& owner, const std::string& szPath,
                                    const std::string& szExpected)
{
    const DumpField* p = FieldAt(owner, szPath);
    if (!p)
        return ::testing::AssertionFailure() << "no field " << szPath;
    if (p->eKind == DumpField::Kind::String && p->szText == szExpected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << szPath << " is " << QuoteText(p->szText) << ", expected " << QuoteText(szExpected);
}

// Compares the raw 32 bits and leaves the field's kind out of it, which lets counts, codes, flags
// and colour channels share one check. The failure text also shows the bits read as a float, which
// helps when a path turns out to name a float field.
template <typename Owner>
::testing::AssertionResult IsBits(const Owner& owner, const std::string& szPath,
                                  uint32_t uiExpected)
{
    const DumpField* p = FieldAt(owner, szPath);
    if (!p)
        return ::testing::AssertionFailure() << "no field " << szPath;
    if (p->uiBits == uiExpected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << szPath << " holds " << p->uiBits << " (float " << FormatFloat(p->AsFloat())
           << "), expected " << uiExpected;
}

// Requires a float field and identical bits, with no tolerance. The expected value must therefore
// be computed in single precision, the way the callers do it.
template <typename Owner>
::testing::AssertionResult IsFloat(const Owner& owner, const std::string& szPath, float fExpected)
{
    const DumpField* p = FieldAt(owner, szPath);
    if (p && p->eKind == DumpField::Kind::Float && p->uiBits == Bits(fExpected))
        return ::testing::AssertionSuccess();
    if (!p)
        return ::testing::AssertionFailure() << "no field " << szPath;
    return ::testing::AssertionFailure() << szPath << " is " << FormatFloat(p->AsFloat())
                                         << ", expected " << FormatFloat(fExpected);
}

// Checks the three components at szPath/[0] to szPath/[2]. With a null element all three are
// expected to be fDefault: 0 for offsets and boxes, 1 for scaling.
template <typename Owner>
void ExpectVector(const Owner& owner, const std::string& szPath, const TiXmlElement* pElement,
                  const char* const aszNames[3], float fDefault)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(IsFloat(owner, szPath + "/[" + std::to_string(i) + "]",
                            FloatOf(pElement, aszNames[i], fDefault)));
}

const char* const aszXyz[3] = {"x", "y", "z"};

// The translation column of the three written matrix rows, and (entities, null objects)
// the scaling beside the matrix.
template <typename Owner>
void ExpectTransformation(const Owner& owner, const std::string& szPrefix,
                          const TiXmlElement* pTransformation, bool bScaling)
{
    const TiXmlElement* pTranslation = Child(pTransformation, "TRANSLATION");
    // Index [3] is the fourth entry of each row, so x, y and z are looked for at matrix/[0]/[3],
    // matrix/[1]/[3] and matrix/[2]/[3]. A missing TRANSLATION means 0 in all three.
    for (int iRow = 0; iRow < 3; ++iRow)
        EXPECT_TRUE(IsFloat(owner, szPrefix + "matrix/[" + std::to_string(iRow) + "]/[3]",
                            FloatOf(pTranslation, aszXyz[iRow], 0)));
    if (bScaling)
        ExpectVector(owner, szPrefix + "scaling", Child(pTransformation, "SCALING"), aszXyz, 1);
}

// r, g, b, a: a missing channel repeats the one before it.
template <typename Owner>
void ExpectColour(const Owner& owner, const std::string& szPath, const TiXmlElement* pColour)
{
    // Declared outside the loop because it carries the last channel forward as the next default.
    // For r="10" b="30" the expected values are 10, 10, 30, 30; with no channel given at all they
    // are four zeros.
    int iChannel = 0;
    const char* aszChannels[4] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i)
    {
        iChannel = IntOf(pColour, aszChannels[i], iChannel);
        EXPECT_TRUE(IsBits(owner, szPath + "/[" + std::to_string(i) + "]", uint32_t(iChannel)));
    }
}

// Compares the part under "model/" with the children of the ENTITY element. Absent children are
// not skipped: most fields are still expected, holding the default given at each lookup.
void ExpectModel(const DumpChunk& entity, const TiXmlElement* pEntity)
{
    const std::string m = "model/";
    EXPECT_TRUE(IsString(entity, m + "model file", TextOf(Child(pEntity, "MODEL"), "filename")));
    const TiXmlElement* pLod = Child(pEntity, "LOD_MDL");
    // Without LOD_MDL, or without its "count", the model has one level, which is the model file
    // itself and has no entry under "levels".
    int iLevels = IntOf(pLod, "count", 1);
    EXPECT_TRUE(IsBits(entity, m + "level count", uint32_t(iLevels)));
    const TiXmlElement* pLevel = Child(pLod, "LODLEVEL");
    // The base model counts as a level but has no entry, and at most two entries are expected: a
    // count of 1 gives none, 2 gives one, and 3 or more gives two. The level count checked above
    // is still the number as stated.
    for (int i = 0; i < (iLevels >= 3 ? 2 : iLevels >= 2 ? 1 : 0); ++i)
    {
        std::string szLevel = m + "levels/[" + std::to_string(i) + "]/";
        EXPECT_TRUE(IsFloat(entity, szLevel + "distance", FloatOf(pLevel, "distance", -1)));
        EXPECT_TRUE(IsString(entity, szLevel + "file", TextOf(pLevel, "filename")));
        // Steps to the next element of any name. If the document lists fewer levels than it
        // counts, pLevel becomes null and the remaining entries are expected to have distance -1
        // and an empty file name.
        pLevel = pLevel ? pLevel->NextSiblingElement() : nullptr;
    }

    // Submesh ranges: entries are the first LODLEVEL and every element after it; an entry
    // without "index" names the submesh of the one before.
    const TiXmlElement* pSubMesh = Child(pEntity, "LOD_SUBMESH");
    int iMeshCount = IntOf(pSubMesh, "meshCount", 0);
    // A negative meshCount is clamped to 0 before the cast, which would otherwise ask for a huge
    // vector. Both vectors start at -1, the value expected for a submesh that no entry names.
    std::vector<float> lsStart(size_t(std::max(iMeshCount, 0)), -1.0f), lsEnd = lsStart;
    int iEntries = 0, iIndex = 0;
    for (const TiXmlElement* p = Child(pSubMesh, "LODLEVEL"); p; p = p->NextSiblingElement())
    {
        // iIndex keeps its value between entries, and an attribute that is missing leaves the
        // earlier bound in place. With meshCount 3, an entry index="1" start="5" followed by one
        // with only end="9" gives submesh 1 the range 5 to 9, while submeshes 0 and 2 stay at -1,
        // -1. An index outside meshCount makes at() throw, which ends the test with a failure
        // instead of writing out of bounds.
        iIndex = IntOf(p, "index", iIndex);
        lsStart.at(size_t(iIndex)) = FloatOf(p, "start", lsStart.at(size_t(iIndex)));
        lsEnd.at(size_t(iIndex)) = FloatOf(p, "end", lsEnd.at(size_t(iIndex)));
        ++iEntries;
    }
    // The ranges are all or nothing: without a single entry the expected count is 0 even if
    // meshCount says 3, and with one entry all meshCount ranges are expected.
    uint32_t uiWritten = iEntries > 0 ? uint32_t(iMeshCount) : 0;
    EXPECT_TRUE(IsBits(entity, m + "submesh count", uiWritten));
    for (uint32_t i = 0; i < uiWritten; ++i)
    {
        std::string szRange = m + "submesh ranges/[" + std::to_string(i) + "]/";
        EXPECT_TRUE(IsFloat(entity, szRange + "[0]", lsStart[i]));
        EXPECT_TRUE(IsFloat(entity, szRange + "[1]", lsEnd[i]));
    }

    const TiXmlElement* pAnimation = Child(pEntity, "ANIMATION");
    EXPECT_TRUE(IsString(entity, m + "animation file", TextOf(pAnimation, "filename")));
    EXPECT_TRUE(IsFloat(entity, m + "animation speed", FloatOf(pAnimation, "speed", 0)));
    EXPECT_TRUE(IsFloat(entity, m + "animation offset", FloatOf(pAnimation, "offset", 0)));

    std::string szMaps;
    std::vector<const TiXmlElement*> lsMaps = Children(pEntity, "COLORMAP");
    // The names are joined without separators, old before new for each map: the pairs a, b and c,
    // d give "abcd". The count checked next is the number of maps, not of names.
    for (const TiXmlElement* pMap : lsMaps)
        szMaps += TextOf(pMap, "oldtex") + TextOf(pMap, "newtex");
    EXPECT_TRUE(IsBits(entity, m + "colour map count", uint32_t(lsMaps.size())));
    EXPECT_TRUE(IsString(entity, m + "colour map text", szMaps));
    EXPECT_TRUE(IsString(entity, m + "light map", TextOf(Child(pEntity, "LIGHTMAP"), "tex")));

    const TiXmlElement* pAmbient = Child(pEntity, "AMBI_LIGHT");
    EXPECT_TRUE(IsBits(entity, m + "ambient light", pAmbient ? 1 : 0));
    // The name is looked up only when the element exists; without it, just the flag of 0 is
    // checked.
    if (pAmbient)
    {
        EXPECT_TRUE(IsString(entity, m + "ambient light name", TextOf(pAmbient, "name")));
    }

    const TiXmlElement* pLights = Child(pEntity, "LIGHTS");
    EXPECT_TRUE(
        IsBits(entity, m + "custom light count", uint32_t(IntOf(pLights, "customcount", 0))));
    EXPECT_TRUE(
        IsBits(entity, m + "dynamic light count", uint32_t(IntOf(pLights, "dynamiccount", 0))));
    std::vector<const TiXmlElement*> lsCustom = Children(pLights, "CUSTOMLIGHT");
    // Two different numbers: "custom light count" is what the customcount attribute states, while
    // "custom light entries" is how many CUSTOMLIGHT elements there are. They are checked apart
    // because a document may give them different values.
    EXPECT_TRUE(IsBits(entity, m + "custom light entries", uint32_t(lsCustom.size())));
    for (size_t i = 0; i < lsCustom.size(); ++i)
        EXPECT_TRUE(IsString(entity, m + "custom lights/[" + std::to_string(i) + "]",
                             TextOf(lsCustom[i], "name")));

    std::vector<const TiXmlElement*> lsBones = Children(Child(pEntity, "BONEMODIFIERS"), "BONEMOD");
    EXPECT_TRUE(IsBits(entity, m + "bone modifier count", uint32_t(lsBones.size())));
    for (size_t i = 0; i < lsBones.size(); ++i)
    {
        std::string szBone = m + "bone modifiers/[" + std::to_string(i) + "]/";
        EXPECT_TRUE(IsString(entity, szBone + "bone", TextOf(lsBones[i], "name")));
        // A bone modifier without "value" is expected as 0, through the "" at the head of the
        // list.
        EXPECT_TRUE(IsBits(entity, szBone + "modifier",
                           Code(TextOf(lsBones[i], "value").c_str(), {"", "noFix", "yFixed"})));
    }
    EXPECT_TRUE(
        IsBits(entity, m + "fog index", uint32_t(IntOf(Child(pEntity, "FOG"), "index", 0))));
}

// Called for every type that is neither model nor effect. All of them share the optional colour;
// range, disposable flag and attenuation are compared only for point and spot lights.
void ExpectLight(const DumpChunk& entity, const TiXmlElement* pEntity, uint32_t uiType)
{
    const std::string l = "light/";
    const TiXmlElement* pColour = Child(pEntity, "COLOR");
    // Checks presence in both directions: the field must exist when the element does, and must be
    // absent when it is not. The other optional parts of a light are handled the same way.
    EXPECT_EQ(entity.Find(l + "colour") != nullptr, pColour != nullptr);
    if (pColour)
        ExpectColour(entity, l + "colour", pColour);
    if (uiType != entityTypePointLight && uiType != entityTypeSpotLight)
        return;
    const TiXmlElement* pRange = Child(pEntity, "RANGE");
    float fRange = FloatOf(pRange, "value", 0);
    // The field holds the square, so value="5" is expected as 25. A missing RANGE gives -1, which
    // no square can be, while a RANGE without "value" gives 0. The product is taken in float so
    // that its bits can match.
    EXPECT_TRUE(IsFloat(entity, l + "range squared", pRange ? fRange * fRange : -1.0f));
    const TiXmlElement* pDisposable = Child(pEntity, "DISPOSABLE");
    // The conditional applies to the whole "or" expression. A light without DISPOSABLE counts as
    // disposable (1), but a DISPOSABLE element has to say "true" to give 1.
    EXPECT_TRUE(IsBits(entity, l + "disposable",
                       !pDisposable || IsText(pDisposable, "value", "true") ? 1 : 0));
    const TiXmlElement* pDistance = Child(pEntity, "DIST_ATTEN");
    EXPECT_EQ(entity.Find(l + "distance attenuation") != nullptr, pDistance != nullptr);
    if (pDistance)
    {
        // The code is the position in the list, so "medium" is expected as 2.
        EXPECT_TRUE(
            IsBits(entity, l + "distance attenuation/function",
                   Code(TextOf(pDistance, "fnc").c_str(), {"off", "gentle", "medium", "steep"})));
        EXPECT_TRUE(
            IsFloat(entity, l + "distance attenuation/distance", FloatOf(pDistance, "dist", 0)));
        EXPECT_TRUE(IsFloat(entity, l + "distance attenuation/brightness",
                            FloatOf(pDistance, "bright", 0)));
    }
    const TiXmlElement* pAngle = Child(pEntity, "ANGLE_ATTEN");
    // Angle attenuation belongs to spot lights alone: a point light with an ANGLE_ATTEN element
    // must decode without this field.
    EXPECT_EQ(entity.Find(l + "angle attenuation") != nullptr,
              pAngle != nullptr && uiType == entityTypeSpotLight);
    if (pAngle && uiType == entityTypeSpotLight)
    {
        EXPECT_TRUE(IsBits(entity, l + "angle attenuation/function",
                           Code(TextOf(pAngle, "fnc").c_str(),
                                {"off", "flat", "cos", "cos2", "sharp", "ring", "ring2"})));
        EXPECT_TRUE(IsFloat(entity, l + "angle attenuation/cut-off", FloatOf(pAngle, "cutoff", 0)));
    }
}

void ExpectEffect(const DumpChunk& entity, const TiXmlElement* pEntity)
{
    const std::string e = "effect/";
    const TiXmlElement* pDescription = Child(pEntity, "DESCRIPTION");
    EXPECT_TRUE(IsString(entity, e + "archive file", TextOf(pDescription, "archivefile")));
    EXPECT_TRUE(IsString(entity, e + "texture file", TextOf(pDescription, "texturefile")));
    EXPECT_TRUE(IsString(entity, e + "effect name", TextOf(pDescription, "effectname")));
    const TiXmlElement* pPlayback = Child(pEntity, "PLAYBACK");
    // A length of -1 is expected when the document states none.
    EXPECT_TRUE(IsFloat(entity, e + "length", FloatOf(pPlayback, "length", -1)));
    EXPECT_TRUE(IsBits(entity, e + "paused", IsText(pPlayback, "paused", "true") ? 1 : 0));
    // The two playback flags default in opposite ways. A missing "paused" means 0, but a missing
    // or empty "looped" means 1, so "looped" cannot go through IsText(), which would treat its
    // absence as false.
    std::string szLooped = TextOf(pPlayback, "looped");
    EXPECT_TRUE(IsBits(entity, e + "looped",
                       szLooped.empty() || EqualsNoCase(szLooped.c_str(), "true") ? 1 : 0));
    const TiXmlElement* pScale = Child(pEntity, "PARTICLE_SCALE");
    // The particle scale has two components only, hence no ExpectVector() here.
    EXPECT_TRUE(IsFloat(entity, e + "particle scale/[0]", FloatOf(pScale, "x", 1)));
    EXPECT_TRUE(IsFloat(entity, e + "particle scale/[1]", FloatOf(pScale, "y", 1)));
}

// The order of the names must agree with the entityType constants, since the result is compared
// with them directly; "model" is 1 and "effect" is 6. uiDefault replaces only a name that is not
// in the list. An absent type matches the leading "" and gives 0.
uint32_t EntityTypeOf(const TiXmlElement* pEntity, uint32_t uiDefault)
{
    uint32_t uiCode = Code(TextOf(pEntity, "type").c_str(), {"", "model", "amblight", "dirlight",
                                                             "pointlight", "spotlight", "effect"});
    return uiCode == 0xFFFFFFFFu ? uiDefault : uiCode;
}

// Compares one decoded entity with its ENTITY element: first the type, dynamic flag and "common/"
// part that all entities have, then the part for its type. The caller decides uiType and
// uiDynamic, because they depend on the kind of file and chunk and not on the element alone.
void ExpectEntity(const DumpChunk& entity, const TiXmlElement* pEntity, uint32_t uiType,
                  uint32_t uiDynamic)
{
    SCOPED_TRACE(entity.szPath + " \"" + TextOf(pEntity, "name") + "\"");
    EXPECT_TRUE(IsBits(entity, "entity type", uiType));
    EXPECT_TRUE(IsBits(entity, "dynamic flag", uiDynamic));
    const std::string c = "common/";
    EXPECT_TRUE(IsString(entity, c + "name", TextOf(pEntity, "name")));
    ExpectTransformation(entity, c, Child(pEntity, "TRANSFORMATION"), true);
    const TiXmlElement* pBox = Child(pEntity, "CUSTOM_BBOX");
    const char* const aszMin[3] = {"minx", "miny", "minz"};
    const char* const aszMax[3] = {"maxx", "maxy", "maxz"};
    ExpectVector(entity, c + "custom box/min", pBox, aszMin, 0);
    ExpectVector(entity, c + "custom box/max", pBox, aszMax, 0);
    // An entity is visible (1) unless the document says otherwise.
    EXPECT_TRUE(IsBits(entity, c + "visibility",
                       uint32_t(IntOf(Child(pEntity, "VISIBILITY"), "value", 1))));
    // The default set applies only when there is no RENDERFLAGS element. Once the element exists
    // the flags are built up from 0, so shadowcaster="true" on its own gives just
    // renderFlagShadowCaster, and an empty element gives 0.
    uint32_t uiFlags = uiDefaultRenderFlags;
    if (const TiXmlElement* pFlags = Child(pEntity, "RENDERFLAGS"))
    {
        uiFlags = 0;
        const std::pair<const char*, uint32_t> aFlags[] = {
            {"default", renderFlagDefault},
            {"shadowcaster", renderFlagShadowCaster},
            {"shadowreceiver", renderFlagShadowReceiver},
            {"mirrorvis", renderFlagMirrorVisible},
            {"ismirror", renderFlagIsMirror},
        };
        for (const auto& flag : aFlags)
            if (IsText(pFlags, flag.first, "true"))
                uiFlags |= flag.second;
    }
    EXPECT_TRUE(IsBits(entity, c + "render flags", uiFlags));
    const TiXmlElement* pLink = Child(pEntity, "OBJECT_LINK");
    EXPECT_TRUE(IsBits(entity, c + "object link", pLink ? 1 : 0));
    if (pLink)
    {
        // An absent scene name or sub name is expected as the text "none", whereas an absent
        // parent object is expected as an empty string. An attribute written as "" stays empty in
        // all three.
        EXPECT_TRUE(IsString(entity, c + "link scene name", TextOf(pLink, "scenename", "none")));
        EXPECT_TRUE(IsString(entity, c + "link object name", TextOf(pLink, "parentobject")));
        EXPECT_TRUE(IsString(entity, c + "link sub name", TextOf(pLink, "subname", "none")));
    }
    if (uiType == entityTypeModel)
        ExpectModel(entity, pEntity);
    else if (uiType == entityTypeEffect)
        ExpectEffect(entity, pEntity);
    else
        ExpectLight(entity, pEntity, uiType);
}

// Cameras are matched by position: the i-th CAMERA of the set is compared with the fields under
// "camera[i]/".
void ExpectCameras(const DumpChunk& cameras, const std::vector<const TiXmlElement*>& lsCameras)
{
    for (size_t i = 0; i < lsCameras.size(); ++i)
    {
        const TiXmlElement* pCamera = lsCameras[i];
        std::string r = "camera[" + std::to_string(i) + "]/";
        SCOPED_TRACE(r);
        EXPECT_TRUE(IsString(cameras, r + "name", TextOf(pCamera, "name")));
        // Only "ortho" selects the orthographic camera; a missing type or any other text is
        // expected as perspective.
        bool bOrtho = IsText(pCamera, "type", "ortho");
        EXPECT_TRUE(IsBits(cameras, r + "type", bOrtho ? orthoCam : perspCam));
        const TiXmlElement* pSettings = Child(pCamera, "SETTINGS");
        // The type decides which settings exist. The strings serve both as XML attribute names and
        // as names of the decoded fields, so the two must stay the same.
        const std::vector<const char*> lsSettings =
            bOrtho ? std::vector<const char*>{"top", "bottom", "left", "right", "near", "far"}
                   : std::vector<const char*>{"fov", "ratio", "near", "far"};
        for (const char* szSetting : lsSettings)
            EXPECT_TRUE(IsFloat(cameras, r + szSetting, FloatOf(pSettings, szSetting, 0)));
        // Cameras have no scaling beside their matrix, hence the false.
        ExpectTransformation(cameras, r, Child(pCamera, "TRANSFORMATION"), false);
        const TiXmlElement* pBinding = Child(pCamera, "BINDING");
        const std::pair<const char*, const char*> aBindings[] = {
            {"POS", "position binding"}, {"TARGET", "target binding"}, {"UP", "up binding"}};
        for (const auto& binding : aBindings)
        {
            const TiXmlElement* pBind = Child(pBinding, binding.first);
            std::string b = r + binding.second + "/";
            // All three bindings are expected to have a type, with bindTypeNone where the element
            // is missing; their other fields are compared only when the element exists. In the
            // list, "bone" is 1 and "spline" is 2.
            uint32_t uiType =
                pBind ? Code(TextOf(pBind, "type").c_str(), {"", "bone", "spline"}) : bindTypeNone;
            EXPECT_TRUE(IsBits(cameras, b + "type", uiType));
            if (!pBind)
                continue;
            EXPECT_TRUE(IsString(cameras, b + "scene name", TextOf(pBind, "scenename")));
            EXPECT_TRUE(IsString(cameras, b + "object name", TextOf(pBind, "objectname")));
            // Only a bone binding carries a sub name.
            if (uiType == bindTypeBone)
            {
                EXPECT_TRUE(IsString(cameras, b + "sub name", TextOf(pBind, "subname")));
            }
            ExpectVector(cameras, b + "offset", pBind, aszXyz, 0);
        }
    }
}

// Fogs, like cameras, are matched by position. Their "activation index" comes from the "index"
// attribute and is independent of that position.
void ExpectFogs(const DumpChunk& fogs, const std::vector<const TiXmlElement*>& lsFogs)
{
    for (size_t i = 0; i < lsFogs.size(); ++i)
    {
        const TiXmlElement* pFog = lsFogs[i];
        std::string r = "fog[" + std::to_string(i) + "]/";
        SCOPED_TRACE(r);
        EXPECT_TRUE(IsString(fogs, r + "name", TextOf(pFog, "name")));
        EXPECT_TRUE(IsBits(fogs, r + "activation index", uint32_t(IntOf(pFog, "index", 0))));
        const TiXmlElement* pSettings = Child(pFog, "SETTINGS");
        // The code is the position in the list, so "linear" is expected as 1 and "revexp2" as 5.
        EXPECT_TRUE(IsBits(fogs, r + "type",
                           Code(TextOf(pSettings, "type").c_str(),
                                {"off", "linear", "exp", "exp2", "revexp", "revexp2"})));
        EXPECT_TRUE(IsFloat(fogs, r + "near", FloatOf(pSettings, "near", 0)));
        EXPECT_TRUE(IsFloat(fogs, r + "far", FloatOf(pSettings, "far", 0)));
        // The bool converts to 1 or 0, the two values the field is expected to hold.
        EXPECT_TRUE(IsBits(fogs, r + "range adjustment", IsText(pSettings, "rangeAdj", "true")));
        const TiXmlElement* pColour = Child(pFog, "COLOR");
        EXPECT_EQ(fogs.Find(r + "colour") != nullptr, pColour != nullptr);
        if (pColour)
            ExpectColour(fogs, r + "colour", pColour);
    }
}

// The chunk types one SCENE element becomes, in file order.
std::vector<int32_t> ChunkTypesOf(const TiXmlElement* pScene)
{
    std::string szType = TextOf(pScene, "type");
    // Background and foreground scenes become one chunk whatever they contain, even nothing. Any
    // other type, including a missing one, is a main scene and is split below.
    if (EqualsNoCase(szType.c_str(), "background"))
        return {sceneChunkBackground};
    if (EqualsNoCase(szType.c_str(), "foreground"))
        return {sceneChunkForeground};
    size_t uiSets = Items(Child(pScene, "CAMERASET"), "CAMERA").size() +
                    Items(Child(pScene, "FOGSET"), "FOG").size() +
                    Items(Child(pScene, "SPLINESET"), "SPLINE").size() +
                    Items(Child(pScene, "NULLOBJECTSET"), "NULLOBJECT").size();
    size_t uiDynamic = 0, uiStatic = 0;
    // The conditional picks one of the two counters and the increment applies to that one.
    // Anything but static="true" counts as dynamic, including an entity without the attribute.
    for (const TiXmlElement* pEntity : Items(Child(pScene, "ENTITYSET"), "ENTITY"))
        (IsText(pEntity, "static", "true") ? uiStatic : uiDynamic)++;
    std::vector<int32_t> lsTypes;
    // Cameras, fogs, splines and null objects are kept in the dynamic chunk, so a scene that has
    // any of them needs this chunk even when all its entities are static. A main scene with
    // neither entities nor sets becomes no chunk at all.
    if (uiDynamic > 0 || uiSets > 0)
        lsTypes.push_back(sceneChunkMainDynamic);
    if (uiStatic > 0)
        lsTypes.push_back(sceneChunkMainStatic);
    return lsTypes;
}

// What one SCENE element holds, as the chunks of its scene count it.
struct SceneItems
{
    // These pointers refer to elements owned by the TiXmlDocument in ExpectDocument() and are
    // valid only as long as it lives.
    std::vector<const TiXmlElement*> lsCameras, lsFogs, lsSplines, lsNulls;
    const TiXmlElement* pEntitySet = nullptr;
    // The counters overlap: a light or effect is counted under its kind and also as dynamic or
    // static. Models and entities of no known type add only to the latter.
    uint32_t uiDynamic = 0, uiStatic = 0, uiLights = 0, uiEffects = 0;
};

SceneItems ItemsOf(const TiXmlElement* pScene)
{
    SceneItems items;
    items.lsCameras = Items(Child(pScene, "CAMERASET"), "CAMERA");
    items.lsFogs = Items(Child(pScene, "FOGSET"), "FOG");
    items.lsSplines = Items(Child(pScene, "SPLINESET"), "SPLINE");
    items.lsNulls = Items(Child(pScene, "NULLOBJECTSET"), "NULLOBJECT");
    items.pEntitySet = Child(pScene, "ENTITYSET");
    for (const TiXmlElement* pEntity : Items(items.pEntitySet, "ENTITY"))
    {
        uint32_t uiType = EntityTypeOf(pEntity, 0);
        // The comparison adds 1 or 0. The range test relies on the four light types having
        // consecutive codes, from ambient to spot.
        items.uiLights += uiType >= entityTypeAmbLight && uiType <= entityTypeSpotLight;
        items.uiEffects += uiType == entityTypeEffect;
        (IsText(pEntity, "static", "true") ? items.uiStatic : items.uiDynamic)++;
    }
    return items;
}

// The seven counts of the 'HEAD' chunk, in their order; the static chunk counts only its
// models.
std::array<uint32_t, 7> HeadCounts(const SceneItems& items, bool bStatic)
{
    // For a scene with two cameras, three dynamic entities of which one is a light, and five
    // static models, the dynamic chunk is expected to hold 2, 0, 0, 0, 3, 1, 0 and the static
    // chunk 0, 0, 0, 0, 5, 0, 0.
    return {bStatic ? 0 : uint32_t(items.lsCameras.size()),
            bStatic ? 0 : uint32_t(items.lsFogs.size()),
            bStatic ? 0 : uint32_t(items.lsSplines.size()),
            bStatic ? 0 : uint32_t(items.lsNulls.size()),
            bStatic ? items.uiStatic : items.uiDynamic,
            bStatic ? 0 : items.uiLights,
            bStatic ? 0 : items.uiEffects};
}
const size_t uiEntityCount = 4; // the index of the entity count among the 'HEAD' counts

void ExpectSceneHead(const DumpChunk& scene, const TiXmlElement* pScene, int32_t iType,
                     const std::array<uint32_t, 7>& auiCounts)
{
    const std::vector<const DumpChunk*> lsHead = scene.Children(tokenHeader);
    // ASSERT returns from this function at once, which keeps the access to lsHead[0] below in
    // bounds. ExpectSceneChunk() notices the fatal failure and stops as well.
    ASSERT_EQ(lsHead.size(), 1u);
    const DumpChunk& head = *lsHead[0];
    EXPECT_TRUE(IsString(head, "scene name", TextOf(pScene, "name")));
    EXPECT_TRUE(IsBits(head, "chunk type", uint32_t(iType)));
    // The names must stay in the order in which HeadCounts() fills its array, as the two are
    // paired by index.
    const char* const aszCounts[7] = {"camera count",      "fog count",    "spline count",
                                      "null object count", "entity count", "light count",
                                      "effect count"};
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(IsBits(head, aszCounts[i], auiCounts[i]));
}

void ExpectSplines(const DumpChunk& splines, const std::vector<const TiXmlElement*>& lsSplines)
{
    for (size_t i = 0; i < lsSplines.size(); ++i)
    {
        std::string r = "spline[" + std::to_string(i) + "]/";
        EXPECT_TRUE(IsString(splines, r + "name", TextOf(lsSplines[i], "name")));
        EXPECT_TRUE(IsString(splines, r + "file", TextOf(lsSplines[i], "file")));
    }
}

void ExpectNullObjects(const DumpChunk& nulls, const std::vector<const TiXmlElement*>& lsNulls)
{
    for (size_t i = 0; i < lsNulls.size(); ++i)
    {
        std::string r = "null object[" + std::to_string(i) + "]/";
        EXPECT_TRUE(IsString(nulls, r + "name", TextOf(lsNulls[i], "name")));
        // Null objects are compared with their scaling, as entities are.
        ExpectTransformation(nulls, r, Child(lsNulls[i], "TRANSFORMATION"), true);
    }
}

// The sets of a dynamic, background or foreground chunk.
void ExpectSceneSets(const DumpChunk& scene, const SceneItems& items)
{
    // A set's chunk is looked up only if the document has items for it. If it is then missing,
    // at(0) throws and the test fails rather than dereferencing an invalid pointer.
    if (!items.lsCameras.empty())
        ExpectCameras(*scene.Children(tokenCameras).at(0), items.lsCameras);
    if (!items.lsFogs.empty())
        ExpectFogs(*scene.Children(tokenFogs).at(0), items.lsFogs);
    if (!items.lsSplines.empty())
        ExpectSplines(*scene.Children(tokenSplines).at(0), items.lsSplines);
    if (!items.lsNulls.empty())
        ExpectNullObjects(*scene.Children(tokenNullObjects).at(0), items.lsNulls);
}

// Whether a chunk of type iType holds an entity of type uiType.
bool IsWrittenTo(int32_t iType, const TiXmlElement* pEntity, uint32_t uiType)
{
    // Tests for "false", so an entity without the attribute is not dynamic here: a model that
    // lacks it belongs to the static chunk and to no other.
    bool bDynamic = IsText(pEntity, "static", "false");
    bool bLight = uiType >= entityTypeAmbLight && uiType <= entityTypeSpotLight;
    if (iType == sceneChunkMainStatic)
        return uiType == entityTypeModel && !bDynamic;
    // Lights and effects go to the dynamic chunk even when marked static="true"; a model goes
    // there only with static="false".
    if (iType == sceneChunkMainDynamic)
        return bLight || uiType == entityTypeEffect || bDynamic;
    // What remains are background and foreground chunks, which take dynamic models and all effects
    // but no lights.
    return !bLight && (bDynamic || uiType == entityTypeEffect);
}

// Which entities this chunk holds, in document order, with the 'STOP' markers.
void ExpectSceneEntities(const DumpChunk& scene, const TiXmlElement* pEntitySet, int32_t iType)
{
    bool bStatic = iType == sceneChunkMainStatic;
    // The caller comes here only when the entity count is above 0. That count comes from ENTITY
    // elements found in pEntitySet, so the set is not null.
    const DumpChunk& objects = *scene.Children(tokenObjects).at(0);
    // Position in the decoded children. It moves on only for an element expected in this chunk, so
    // the order is checked along with the contents.
    size_t uiNext = 0;
    for (const TiXmlElement* p = pEntitySet->FirstChildElement(); p; p = p->NextSiblingElement())
    {
        bool bStop = EqualsNoCase(p->Value(), "STOP");
        if (!bStop && !EqualsNoCase(p->Value(), "ENTITY"))
            continue;
        // Markers are handled before IsWrittenTo() is asked, so each STOP is expected in every
        // chunk of the scene that has its entities compared, static and dynamic alike.
        if (bStop)
        {
            ASSERT_LT(uiNext, objects.lsChildren.size());
            EXPECT_EQ(objects.lsChildren[uiNext++].uiToken, tokenStop);
            continue;
        }
        uint32_t uiType = EntityTypeOf(p, 0);
        if (!IsWrittenTo(iType, p, uiType))
            continue;
        // Guards the index below: with fewer children than expected, the comparison ends here as a
        // fatal failure.
        ASSERT_LT(uiNext, objects.lsChildren.size());
        ExpectEntity(objects.lsChildren[uiNext++], p, uiType, bStatic ? 0 : 1);
    }
    // Catches surplus children, which the loop would never look at.
    EXPECT_EQ(uiNext, objects.lsChildren.size());
}

// Every static model lies in at least one leaf of the tree.
void ExpectEveryModelInALeaf(const DumpScene& summary)
{
    ASSERT_EQ(summary.lsTrees.size(), 1u);
    const DumpTree& tree = summary.lsTrees[0];
    // One mark per entity of the chunk, set for each index the tree lists. An index may occur
    // several times without harm, but one past the last entity makes at() throw and fails the
    // test.
    std::vector<bool> lsInLeaf(summary.lsEntities.size(), false);
    for (uint32_t uiIndex : tree.lsIndices)
        lsInLeaf.at(uiIndex) = true;
    for (size_t i = 0; i < lsInLeaf.size(); ++i)
        EXPECT_TRUE(lsInLeaf[i]) << "entity " << i << " is in no leaf";
}

void ExpectSceneDefaults(const DumpChunk& scene, const TiXmlElement* pScene)
{
    const DumpChunk& defaults = *scene.Children(tokenDefaults).at(0);
    const TiXmlElement* pSettings = Child(pScene, "SETTINGS");
    const TiXmlElement* pDefaultCamera = Child(pSettings, "CAMERA");
    const TiXmlElement* pDefaultFog = Child(pSettings, "FOG");
    // The flag says whether SETTINGS names a default camera; the name is compared only when it
    // does. The fog below follows the same pattern.
    EXPECT_TRUE(IsBits(defaults, "default camera", pDefaultCamera ? 1 : 0));
    if (pDefaultCamera)
    {
        EXPECT_TRUE(IsString(defaults, "default camera name", TextOf(pDefaultCamera, "name")));
    }
    EXPECT_TRUE(IsBits(defaults, "default fog", pDefaultFog ? 1 : 0));
    if (pDefaultFog)
    {
        EXPECT_TRUE(IsString(defaults, "default fog name", TextOf(pDefaultFog, "name")));
    }
}

// One 'SCEN' chunk against the SCENE element it comes from. A step that fails fatally
// ends the comparison of this chunk, as the steps after it would only repeat the fault.
void ExpectSceneChunk(const DumpChunk& scene, const DumpScene& summary, const TiXmlElement* pScene,
                      int32_t iType)
{
    SCOPED_TRACE(scene.szPath);
    bool bStatic = iType == sceneChunkMainStatic;
    SceneItems items = ItemsOf(pScene);
    std::array<uint32_t, 7> auiCounts = HeadCounts(items, bStatic);
    // A fatal failure in a called function returns only from that function. This macro passes it
    // on, so a chunk with a bad header is not compared any further.
    ASSERT_NO_FATAL_FAILURE(ExpectSceneHead(scene, pScene, iType, auiCounts));
    if (!bStatic)
        ExpectSceneSets(scene, items);
    // Without counted entities the objects chunk is not looked up, as ExpectSceneEntities() would
    // need it to exist.
    if (auiCounts[uiEntityCount] > 0)
    {
        ASSERT_NO_FATAL_FAILURE(ExpectSceneEntities(scene, items.pEntitySet, iType));
    }
    // The tree is checked only for static chunks, and after the entities, because its indices
    // refer to them.
    if (bStatic)
    {
        ASSERT_NO_FATAL_FAILURE(ExpectEveryModelInALeaf(summary));
    }
    // Checked for every chunk, so when a scene is split in two, both halves must repeat its
    // defaults.
    ExpectSceneDefaults(scene, pScene);
}

// Checks one converted file in two steps: it must pass the verifier, and its decoded content must
// match the XML, which is loaded again from szPath. The root element decides between a
// single-object file and a file of scenes.
void ExpectDocument(const std::string& szPath, const std::vector<uint8_t>& bytes)
{
    DumpFile file = DecodeChunkFile(bytes);
    std::string szProblems;
    for (const DumpProblem& problem : VerifyChunkFile(bytes))
        szProblems += problem.Text() + "\n";
    // All problems are gathered into one text so that a failure shows the whole list. The check is
    // not fatal, so the values are compared even when verification fails.
    EXPECT_EQ(szProblems, "") << "the converter's output does not verify";

    // Must outlive the comparisons below, since all element pointers point into it.
    TiXmlDocument doc(szPath.c_str());
    ASSERT_TRUE(doc.LoadFile());
    const TiXmlElement* pScene = doc.FirstChildElement("SCENE");
    if (!pScene)
    {
        const TiXmlElement* pEntity = doc.FirstChildElement("ENTITY");
        // A document without a SCENE is a single ENTITY and must give an object file with exactly
        // one child. The entity is always expected as dynamic, and an unrecognised type name is
        // taken as a model.
        ASSERT_EQ(file.eKind, DumpFileKind::Object);
        EXPECT_TRUE(IsFloat(file.root, "version", 1.3f));
        ASSERT_EQ(file.root.lsChildren.size(), 1u);
        ExpectEntity(file.root.lsChildren[0], pEntity, EntityTypeOf(pEntity, entityTypeModel), 1);
        return;
    }
    std::vector<const DumpChunk*> lsScenes = file.root.Children(tokenScene);
    // Runs over the decoded chunks across all scenes. It does not follow the SCENE elements one to
    // one, since a main scene can use up two chunks or none.
    size_t uiNext = 0;
    for (const TiXmlElement* p = pScene; p; p = p->NextSiblingElement())
        for (int32_t iType : ChunkTypesOf(p))
        {
            // Checked before each access, so that a missing chunk is reported as such. The
            // summaries in file.lsScenes are taken by the same index as the chunks and must be in
            // the same order.
            ASSERT_LT(uiNext, lsScenes.size()) << "fewer 'SCEN' chunks than the document gives";
            ExpectSceneChunk(*lsScenes[uiNext], file.lsScenes.at(uiNext), p, iType);
            ++uiNext;
        }
    // Reports chunks left over after the last scene of the document.
    EXPECT_EQ(uiNext, lsScenes.size());
}

} // namespace

TEST(ChunkdumpRoundTrip, ConverterOutputsDecodeToTheDocumentsValues)
{
    // Counted because rejected documents are skipped silently: if the converter refused
    // everything, the loop would compare nothing and still pass. The two checks at the end prevent
    // that.
    size_t uiConverted = 0, uiExamples = 0;
    for (const std::string& szPath : ShippedDocuments())
    {
        SCOPED_TRACE(szPath);
        Conversion conversion = ConvertXml(ReadFileText(szPath));
        if (conversion.iStatus != 0)
            continue; // a document the converter rejects on purpose
        ++uiConverted;
        // Adds 1 when the path lies in an examples directory. The match needs forward slashes in
        // the path.
        uiExamples += szPath.find("/examples/") != std::string::npos;
        // A fatal failure inside returns only to this loop, so the remaining documents are still
        // compared.
        ExpectDocument(szPath, conversion.bytes);
    }
    EXPECT_GE(uiExamples, 3u) << "the examples must convert";
    // Strictly greater, so at least one document outside the examples must have converted too.
    EXPECT_GT(uiConverted, uiExamples);
}
