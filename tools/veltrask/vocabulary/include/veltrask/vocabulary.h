// The document vocabulary: every element the converter reads, where it may stand, its
// attributes, which of them are required, their types and allowed values, and how names
// are compared.
//
// Name rules, as the writers look things up:
//   - a child element looked up by name is found only with its exact spelling
//     (NameMatch::exact): "CUSTOM_BBOX", not "Custom_BBox";
//   - the items inside a set ("CAMERA" in CAMERASET, "ENTITY" and "STOP" in ENTITYSET, ...)
//     are compared without regard to case (NameMatch::anyCase);
//   - attribute names are exact; attribute values (enumerated words, "true"/"false") are
//     compared without regard to case.
//
// Some elements and attributes are read only for one kind of their element or of its
// parent: the children of ENTITY depend on its "type", the settings of a CAMERA on its
// "type", the "subname" of a camera binding on the binding's "type". Such an element has
// a variant attribute; its value's position in the attribute's value list gives one bit,
// and a child or attribute whose uiReadFor mask lacks that bit is not read.
//
// The table drives the warnings about the input (vocabularycheck.cpp), the plain-words
// errors before requirement checks (plainwords.cpp), and is what docs/document-format.md
// and docs/veltrask.xsd describe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "veltrask/xmlview.h"

namespace veltrask
{

enum class ValueType
{
    text,        // any text
    enumeration, // one of the listed words, compared without regard to case
    integer,     // read like sscanf "%d"; text after the digits is ignored
    real,        // a float, read like sscanf "%lf" and narrowed; text after it is ignored
};

enum class NameMatch
{
    exact,   // looked up by name: exact spelling
    anyCase, // an item of a set: compared without regard to case
};

enum class Occurrence
{
    first,   // only the first child of this name is read
    list,    // every child of this name is read, in document order
    levels,  // the first LODLEVEL and the element after it (whatever its name) are read
    entries, // the first LODLEVEL and every element after it (whatever its name) are read
};

// Checks on the values of an element beyond each attribute's own type.
enum class ValueCheck
{
    none,
    customBox,      // minimum above maximum on an axis
    cameraSettings, // near >= far; perspective field of view outside (0, 180)
};

enum ElementId : uint8_t
{
    elementDocument, // the document itself: its top-level elements
    elementScene,
    elementObject, // the ENTITY root of an object document
    elementCameraSet,
    elementCamera,
    elementCameraSettings,
    elementTransformation,
    elementTranslation,
    elementRotation,
    elementScaling,
    elementBinding,
    elementBindPos,
    elementBindTarget,
    elementBindUp,
    elementFogSet,
    elementFog,
    elementFogSettings,
    elementColor,
    elementSplineSet,
    elementSpline,
    elementNullObjectSet,
    elementNullObject,
    elementEntitySet,
    elementEntity,
    elementStop,
    elementCustomBox,
    elementVisibility,
    elementRenderFlags,
    elementObjectLink,
    elementModel,
    elementAnimation,
    elementLodModel,
    elementLodLevel,
    elementLodSubMesh,
    elementSubMeshLevel,
    elementColorMap,
    elementLightmap,
    elementAmbientLight,
    elementLights,
    elementCustomLight,
    elementBoneModifiers,
    elementBoneMod,
    elementModelFog,
    elementRange,
    elementDisposable,
    elementDistAtten,
    elementAngleAtten,
    elementDescription,
    elementPlayback,
    elementParticleScale,
    elementSceneSettings,
    elementDefaultCamera,
    elementDefaultFog,
    elementCount
};

template <class T> struct VocabularySpan
{
    const T* pItems;
    size_t uiCount;
    const T* begin() const { return pItems; }
    const T* end() const { return pItems + uiCount; }
    size_t size() const { return uiCount; }
};

struct VocabularyAttribute
{
    const char* szName;
    ValueType eType;
    bool bRequired;
    const char* szDefault;        // what a missing attribute leaves; null when required
    const char* const* aszValues; // enumeration: the words in canonical spelling, null-ended
    uint32_t uiReadFor;           // variant bits it is read for; 0: always
    const char* szSubject;        // how an error line names it ("camera type")
    const char* szField;          // what it becomes in the chunk file
};

struct VocabularyChild
{
    ElementId eId;
    NameMatch eMatch;
    Occurrence eOccurs;
    bool bRequired;
    uint32_t uiReadFor; // variant bits of the parent it is read for; 0: always
};

struct VocabularyElement
{
    const char* szName;
    VocabularySpan<VocabularyAttribute> attributes;
    VocabularySpan<VocabularyChild> children;
    const char* szVariantAttribute; // null when the element has no variants of its own
    ValueCheck eCheck;
    const char* szMeaning; // one line for the reference: what it is and where it goes
};

const VocabularyElement& Vocabulary(ElementId eId);

// Number of values of an enumeration (the null-ended list).
size_t ValueCount(const VocabularyAttribute& attribute);

// Lookups for the walk over a document: hashed tables, no allocation, and the name read
// once, while it is compared (no strlen).
// The child link of this element that a child named szName stands for, under the name
// rules of the link (exact or any case); null when no link matches.
const VocabularyChild* FindChildLink(ElementId eParent, const char* szName);
const VocabularyAttribute* FindAttribute(ElementId eElement, const char* szName);
// The same with the length of the name known.
const VocabularyChild* FindChildLink(ElementId eParent, const char* szName, size_t uiLength);
const VocabularyAttribute* FindAttribute(ElementId eElement, const char* szName, size_t uiLength);

// The same for a node's child element and an element's attribute of the parsed document: by
// the number of the name where it has one (one look-up in a table), else by its text.
const VocabularyChild* FindChildLink(ElementId eParent, XmlNode pChild);
const VocabularyAttribute* FindAttribute(ElementId eElement, XmlAttribute attribute);
// The element's attributes by the number of their name (xmlNameCount entries, null where it
// has none of that name), for a walk over many attributes of one element: what
// FindAttribute gives for an attribute whose name has a number.
const VocabularyAttribute* const* AttributesByNumber(ElementId eElement);

// The element's variant attribute (the one szVariantAttribute names), or null.
const VocabularyAttribute* VariantAttribute(ElementId eElement);

// Variant bits an element has by its own variant attribute (szValue may be null: the
// attribute's default); 0 when the value is none of the listed words.
uint32_t VariantBits(ElementId eElement, const char* szValue);

// Which vocabulary element a node of a parsed document is, found through its parents as
// the writers find it; elementCount when the converter does not read it. For error lines,
// not for the fast path.
ElementId VocabularyOf(XmlNode pNode);

// Edit distance with transpositions counted as one edit, optionally ignoring case.
int EditDistance(const char* szA, const char* szB, bool bIgnoreCase);

// The known name closest to szName within two edits, or null. bCaseMatters: names that
// differ only in case count as a suggestion (distance 0 when case is ignored).
const char* SuggestName(const char* szName, const char* const* aszCandidates, size_t uiCount,
                        bool bCaseMatters);

} // namespace veltrask
