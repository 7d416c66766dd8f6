// The element and attribute names of the document format, each given a small number when a
// document's view is built, so that readers of the tree dispatch on that number instead of
// comparing texts. The list holds every name the vocabulary table (veltrask/vocabulary.h)
// knows, spelled exactly; a name of a document that is not in it (or spelled otherwise, as
// set items in another letter case) has the number xmlNameNone and is compared as text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrask
{

// X(identifier, spelling): element names first, then attribute names.
#define VT_XML_NAMES(X)                                                                            \
    X(tagScene, "SCENE")                                                                           \
    X(tagEntity, "ENTITY")                                                                         \
    X(tagCameraSet, "CAMERASET")                                                                   \
    X(tagCamera, "CAMERA")                                                                         \
    X(tagSettings, "SETTINGS")                                                                     \
    X(tagTransformation, "TRANSFORMATION")                                                         \
    X(tagTranslation, "TRANSLATION")                                                               \
    X(tagRotation, "ROTATION")                                                                     \
    X(tagScaling, "SCALING")                                                                       \
    X(tagBinding, "BINDING")                                                                       \
    X(tagPos, "POS")                                                                               \
    X(tagTarget, "TARGET")                                                                         \
    X(tagUp, "UP")                                                                                 \
    X(tagFogSet, "FOGSET")                                                                         \
    X(tagFog, "FOG")                                                                               \
    X(tagColor, "COLOR")                                                                           \
    X(tagSplineSet, "SPLINESET")                                                                   \
    X(tagSpline, "SPLINE")                                                                         \
    X(tagNullObjectSet, "NULLOBJECTSET")                                                           \
    X(tagNullObject, "NULLOBJECT")                                                                 \
    X(tagEntitySet, "ENTITYSET")                                                                   \
    X(tagStop, "STOP")                                                                             \
    X(tagCustomBox, "CUSTOM_BBOX")                                                                 \
    X(tagVisibility, "VISIBILITY")                                                                 \
    X(tagRenderFlags, "RENDERFLAGS")                                                               \
    X(tagObjectLink, "OBJECT_LINK")                                                                \
    X(tagModel, "MODEL")                                                                           \
    X(tagAnimation, "ANIMATION")                                                                   \
    X(tagLodModel, "LOD_MDL")                                                                      \
    X(tagLodLevel, "LODLEVEL")                                                                     \
    X(tagLodSubMesh, "LOD_SUBMESH")                                                                \
    X(tagColorMap, "COLORMAP")                                                                     \
    X(tagLightmap, "LIGHTMAP")                                                                     \
    X(tagAmbientLight, "AMBI_LIGHT")                                                               \
    X(tagLights, "LIGHTS")                                                                         \
    X(tagCustomLight, "CUSTOMLIGHT")                                                               \
    X(tagBoneModifiers, "BONEMODIFIERS")                                                           \
    X(tagBoneMod, "BONEMOD")                                                                       \
    X(tagRange, "RANGE")                                                                           \
    X(tagDisposable, "DISPOSABLE")                                                                 \
    X(tagDistAtten, "DIST_ATTEN")                                                                  \
    X(tagAngleAtten, "ANGLE_ATTEN")                                                                \
    X(tagDescription, "DESCRIPTION")                                                               \
    X(tagPlayback, "PLAYBACK")                                                                     \
    X(tagParticleScale, "PARTICLE_SCALE")                                                          \
    X(attrA, "a")                                                                                  \
    X(attrArchiveFile, "archivefile")                                                              \
    X(attrB, "b")                                                                                  \
    X(attrBottom, "bottom")                                                                        \
    X(attrBright, "bright")                                                                        \
    X(attrCount, "count")                                                                          \
    X(attrCustomCount, "customcount")                                                              \
    X(attrCutoff, "cutoff")                                                                        \
    X(attrDefault, "default")                                                                      \
    X(attrDist, "dist")                                                                            \
    X(attrDistance, "distance")                                                                    \
    X(attrDynamicCount, "dynamiccount")                                                            \
    X(attrEffectName, "effectname")                                                                \
    X(attrEnd, "end")                                                                              \
    X(attrFar, "far")                                                                              \
    X(attrFile, "file")                                                                            \
    X(attrFilename, "filename")                                                                    \
    X(attrFnc, "fnc")                                                                              \
    X(attrFov, "fov")                                                                              \
    X(attrG, "g")                                                                                  \
    X(attrIndex, "index")                                                                          \
    X(attrIsMirror, "ismirror")                                                                    \
    X(attrLeft, "left")                                                                            \
    X(attrLength, "length")                                                                        \
    X(attrLooped, "looped")                                                                        \
    X(attrMaxX, "maxx")                                                                            \
    X(attrMaxY, "maxy")                                                                            \
    X(attrMaxZ, "maxz")                                                                            \
    X(attrMeshCount, "meshCount")                                                                  \
    X(attrMinX, "minx")                                                                            \
    X(attrMinY, "miny")                                                                            \
    X(attrMinZ, "minz")                                                                            \
    X(attrMirrorVis, "mirrorvis")                                                                  \
    X(attrName, "name")                                                                            \
    X(attrNear, "near")                                                                            \
    X(attrNewTex, "newtex")                                                                        \
    X(attrObjectName, "objectname")                                                                \
    X(attrOffset, "offset")                                                                        \
    X(attrOldTex, "oldtex")                                                                        \
    X(attrParentObject, "parentobject")                                                            \
    X(attrPaused, "paused")                                                                        \
    X(attrR, "r")                                                                                  \
    X(attrRangeAdj, "rangeAdj")                                                                    \
    X(attrRatio, "ratio")                                                                          \
    X(attrRight, "right")                                                                          \
    X(attrSceneName, "scenename")                                                                  \
    X(attrShadowCaster, "shadowcaster")                                                            \
    X(attrShadowReceiver, "shadowreceiver")                                                        \
    X(attrSpeed, "speed")                                                                          \
    X(attrStart, "start")                                                                          \
    X(attrStatic, "static")                                                                        \
    X(attrSubName, "subname")                                                                      \
    X(attrTex, "tex")                                                                              \
    X(attrTextureFile, "texturefile")                                                              \
    X(attrTop, "top")                                                                              \
    X(attrType, "type")                                                                            \
    X(attrValue, "value")                                                                          \
    X(attrX, "x")                                                                                  \
    X(attrY, "y")                                                                                  \
    X(attrZ, "z")

// Each entry of the list becomes one enumerator in list order, after xmlNameNone at 0: tagScene is
// 1, tagParticleScale 45, attrA 46 and attrZ 105, so xmlNameCount is 106. Inserting or moving an
// entry shifts every number after it, so the numbers hold within one build only and should not be
// stored. The one-byte type keeps the records small and caps the list: xmlNameCount itself must
// fit in 255, and an enumerator beyond that does not compile. A spelling listed twice would get
// two numbers, of which a look-up by text can return just one.
enum XmlName : uint8_t
{
    // Stands first so that its value is 0 and listed names start at 1. Different unlisted names
    // all share it, so two equal numbers mean the same name only when they are not this one;
    // otherwise the texts have to be compared. For the same reason it is no key to search by: on
    // the fast backend's records XmlNode::Attribute(XmlName) compares numbers alone, and given
    // this value it would stop at the first attribute whose name is unlisted, whatever its text.
    xmlNameNone, // a name outside the list
#define VT_XML_NAME_ID(id, text) id,
    VT_XML_NAMES(VT_XML_NAME_ID)
#undef VT_XML_NAME_ID
        xmlNameCount
};

// The spelling of a listed name ("" for xmlNameNone).
const char* XmlNameText(XmlName eName);

// The number of a name, spelled exactly; xmlNameNone when it is not listed. Reads the name
// once, while it compares it.
XmlName FindXmlName(const char* szName);
// The same for a name followed by at least 15 readable bytes (the names of a text parsed in
// place, which ends in padding): reads it a word at a time.
XmlName FindXmlNameInText(const char* szName);

// Which of a reader's uiCount wanted names a listed name is: built once from the names, then
// one look-up per child or attribute of a walk (XmlNode::ChildElements, Attributes).
class XmlNameSlots
{
public:
    // A slot is an index into the caller's list of wanted names, so 0 is a real slot (the first
    // name) and cannot mean "not wanted"; the top value of the byte is taken for that instead.
    // This leaves 0 to 254 for real slots, more than the 105 listed names can need. A slot has to
    // be compared with this value before it is used as an index, since a result array with one
    // place per wanted name has no element 255.
    static constexpr uint8_t uiNoSlot = 0xff;
    XmlNameSlots(const XmlName* aeNames, size_t uiCount);
    // Takes the count from the array's type, so that it cannot disagree with the list: for an
    // array holding attrX, attrY and attrZ, n is 3 and the two-argument constructor gets that
    // count. It binds to true arrays only; a list known by pointer needs the constructor above
    // with its count. The order of the array is the order of the slots, and so the order in which
    // ChildElements and Attributes lay out their results: reordering the list means reordering the
    // code that reads them. The object holds no pointer to the array, which may therefore go away
    // after construction.
    template <size_t n>
    explicit XmlNameSlots(const XmlName (&aeNames)[n]) : XmlNameSlots(aeNames, n)
    {
    }
    // A single table read with no branch, cheap enough to make for every child or attribute of a
    // walk. No range check is needed: the name is one byte and the table has an entry for each
    // value a byte can take, xmlNameNone included. With slots built from attrX, attrY and attrZ,
    // the name attrY is number 104, and entry 104 gives slot 1, its place in that list. A name
    // that was not asked for is an ordinary case here, not an error, so the result may be
    // uiNoSlot.
    uint8_t SlotOf(XmlName eName) const { return m_auiSlot[eName]; }
    // The overloads of ChildElements and Attributes that take slots are given no size for their
    // result array, so this is the number of elements the caller must provide. For slots built
    // from three names, apChildren or aszValues needs room for three entries, indexed 0 to 2.
    size_t Count() const { return m_uiCount; }

private:
    // Indexed by name number, holding the slot. It has 256 entries rather than xmlNameCount so
    // that any XmlName value stays inside it, and growing the name list needs no change here.
    // There is no default initialiser, so the constructor has to fill every entry, unwanted names
    // too, because SlotOf reads whichever one it is asked for. One entry per name also means that
    // a name repeated in the wanted list can keep only one slot. The table lies inside the object,
    // so copying the object copies all 256 bytes; build it once and pass it by reference.
    uint8_t m_auiSlot[256];
    // Kept beside the table because the table alone would give the number of wanted names only by
    // a scan of all its entries, and would count a repeated name once.
    size_t m_uiCount;
};

} // namespace veltrask
