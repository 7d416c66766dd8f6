/*
 * Holds the grammar of scene and object documents as constant tables and answers look-ups in it.
 * An element's meaning depends on its parent, so a reader starts at elementDocument and goes down
 * link by link with FindChildLink, or asks VocabularyOf to work upwards from a node. BuildIndex
 * turns the tables into small hash tables, and BuildNumberIndex then asks those for every listed
 * name number, so the three static objects must stay defined in that order. VariantBits turns a
 * "type" value into a bit that the rows' variant masks are compared with. EditDistance and
 * SuggestName serve the "did you mean" part of messages.
 */
#include "veltrask/vocabulary.h"

#include "veltrask/formattables.h"
#include "veltrask/strutil.h"

#include "veltrask/xmlview.h"
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace veltrask
{

namespace
{
// Makes the pointer and count of a span from a real array. A pointer would compile as well but
// give a wrong count, because sizeof would then measure the pointer.
#define VT_SPAN(array)                                                                             \
    {                                                                                              \
        array, sizeof(array) / sizeof(array[0])                                                    \
    }

// Variant bits. ENTITY in an entity set, by "type":
constexpr uint32_t kModel = 1u << 0;
// A bit's number is the place of the word in the attribute's list of allowed words, because
// VariantBits returns 1u << i for the word at i. Reordering the name table therefore changes what
// these masks select, and the constants must be changed with it.
constexpr uint32_t kAmbLight = 1u << 1;
constexpr uint32_t kDirLight = 1u << 2;
constexpr uint32_t kPointLight = 1u << 3;
constexpr uint32_t kSpotLight = 1u << 4;
constexpr uint32_t kEffect = 1u << 5;
// The four light bits 2, 4, 8 and 16 make 30, so a model (1) or an effect (32) has no bit in
// common with it.
constexpr uint32_t kAnyLight = kAmbLight | kDirLight | kPointLight | kSpotLight;
// Bits 8 and 16 make 24: point lights and spot lights match, ambient and directional lights do
// not.
constexpr uint32_t kRangedLight = kPointLight | kSpotLight;
// ENTITY of an object document, by "type":
constexpr uint32_t kObjectModel = 1u << 0;
// An effect is bit 1 here and bit 5 in an entity set, because objectTypes keeps only two of the
// names and "effect" moves up to the second place. The two groups of constants must not be mixed.
constexpr uint32_t kObjectEffect = 1u << 1;
// CAMERA, by "type":
constexpr uint32_t kPersp = 1u << 0;
// Tested against the "type" of the CAMERA, also for the rows of its SETTINGS child, which has no
// type of its own.
constexpr uint32_t kOrtho = 1u << 1;
// POS, TARGET, UP, by "type":
constexpr uint32_t kBone = 1u << 0;

// The allowed words of an enumerated attribute, as a null-terminated list taken from the
// format's name tables (the codes in lsOnly alone, when given). The lists are filled
// before main; the element table below holds only their addresses.
template <size_t n> struct NameList
{
    // One slot more than there are names, all null at first. However few names are kept, a null
    // follows the last of them and ends the list for ValueCount and VariantBits.
    const char* asz[n + 1] = {};
    explicit NameList(const FormatNames<n>& names, std::initializer_list<uint32_t> lsOnly = {})
    {
        // Kept names move together but stay in the order of the name table; the order inside
        // lsOnly has no effect. With two names kept, slots 0 and 1 are filled and slot 2 stays
        // null.
        size_t i = 0;
        for (const FormatName& name : names)
            if (lsOnly.size() == 0 ||
                std::find(lsOnly.begin(), lsOnly.end(), name.uiCode) != lsOnly.end())
                asz[i++] = name.szName;
    }
};

// BuildIndex reads names and addresses from the element table but none of these words, so the
// index does not depend on when the lists are filled.
const NameList<aXmlSceneTypeNames.Count()> sceneTypes(aXmlSceneTypeNames);
const NameList<aEntityTypeNames.Count()> entityTypes(aEntityTypeNames);
// A shorter list of the same names: an object document may hold a model or an effect but no light.
// The words' places, and so their variant bits, differ from those of entityTypes.
const NameList<aEntityTypeNames.Count()> objectTypes(aEntityTypeNames,
                                                     {entityTypeModel, entityTypeEffect});
const NameList<aCameraTypeNames.Count()> cameraTypes(aCameraTypeNames);
// "none" is no binding type of a document: an unbound camera has no binding element.
const NameList<aBindTypeNames.Count()> bindTypes(aBindTypeNames, {bindTypeBone, bindTypeSpline});
const NameList<aFogTypeNames.Count()> fogTypes(aFogTypeNames);
const NameList<aDistanceAttenuationNames.Count()> distFunctions(aDistanceAttenuationNames);
const NameList<aAngleAttenuationNames.Count()> angleFunctions(aAngleAttenuationNames);
const NameList<aBoneModifierNames.Count()> boneModifiers(aBoneModifierNames);

// The NameList types differ in their array length; a plain pointer to the first word lets lists of
// every length fit the one aszValues field of a row.
const char* const* const aszSceneTypes = sceneTypes.asz;
const char* const* const aszEntityTypes = entityTypes.asz;
const char* const* const aszObjectTypes = objectTypes.asz;
// Lists written by hand need their closing nullptr, since nothing else tells a reader of aszValues
// where they end.
const char* const aszTrueFalse[] = {"true", "false", nullptr};
// An object's static flag accepts this word alone, whereas an entity of a scene takes its flag
// from aszTrueFalse.
const char* const aszFalseOnly[] = {"false", nullptr};
const char* const* const aszCameraTypes = cameraTypes.asz;
const char* const* const aszBindTypes = bindTypes.asz;
const char* const* const aszFogTypes = fogTypes.asz;
const char* const* const aszDistFunctions = distFunctions.asz;
const char* const* const aszAngleFunctions = angleFunctions.asz;
const char* const* const aszBoneModifiers = boneModifiers.asz;

// Short names for the type column of the attribute rows. A row of type E needs a list of words:
// ExplainIfMissing writes out that list, and without one its sentence would end after "it must
// be".
constexpr ValueType T = ValueType::text;
constexpr ValueType E = ValueType::enumeration;
constexpr ValueType I = ValueType::integer;
constexpr ValueType R = ValueType::real;

// X and A fill the match column of the child rows and decide how BuildIndex files a link: X in the
// exact table alone, A also in the list that is searched without regard to case.
constexpr NameMatch X = NameMatch::exact;
constexpr NameMatch A = NameMatch::anyCase;
constexpr Occurrence F = Occurrence::first;
constexpr Occurrence L = Occurrence::list;

// --- attributes ---

const VocabularyAttribute aSceneAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "scene name", "'HEAD' scene name"},
    {"type", E, true, nullptr, aszSceneTypes, 0, "scene type",
     "which 'SCEN' chunks are written and their 'HEAD' chunk type"},
};
// Rows marked true carry no default, and rows marked false give one. A default is mostly prose for
// a reader, but that of a variant attribute is also compared with the words by VariantBits, so
// "model" must be spelled like a word of aszObjectTypes.
const VocabularyAttribute aObjectAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "entity name", "common block: name"},
    {"type", E, false, "model", aszObjectTypes, 0, "object type",
     "'ENTY' entity type (1 model, 6 effect)"},
    {"static", E, true, nullptr, aszFalseOnly, 0, "static flag of an object",
     "none: an object is always dynamic ('ENTY' dynamic flag 1)"},
};
// A camera without a type counts as "persp": VariantBits takes this default when it is given a
// null value, which selects fov and ratio in the settings.
const VocabularyAttribute aCameraAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "camera name",
     "camera record: name (at most 15 characters)"},
    {"type", E, false, "persp", aszCameraTypes, 0, "camera type",
     "camera record: type (1 persp, 2 ortho)"},
};
// The variant bits of these rows belong to the parent CAMERA. SETTINGS names no variant attribute,
// so VariantBits asked for this element gives 0; the bits must be taken from the camera's type.
// The rows for near and far carry 0 and are tied to no type.
const VocabularyAttribute aCameraSettingsAttributes[] = {
    {"fov", R, true, nullptr, nullptr, kPersp, "field of view",
     "camera record: fov (perspective cameras only)"},
    {"ratio", R, true, nullptr, nullptr, kPersp, "aspect ratio",
     "camera record: ratio (perspective cameras only)"},
    {"top", R, true, nullptr, nullptr, kOrtho, "top",
     "camera record: top (orthographic cameras only)"},
    {"bottom", R, true, nullptr, nullptr, kOrtho, "bottom",
     "camera record: bottom (orthographic cameras only)"},
    {"left", R, true, nullptr, nullptr, kOrtho, "left",
     "camera record: left (orthographic cameras only)"},
    {"right", R, true, nullptr, nullptr, kOrtho, "right",
     "camera record: right (orthographic cameras only)"},
    {"near", R, true, nullptr, nullptr, 0, "near plane", "camera record: near"},
    {"far", R, true, nullptr, nullptr, 0, "far plane", "camera record: far"},
};
const VocabularyAttribute aTranslationAttributes[] = {
    {"x", R, true, nullptr, nullptr, 0, "translation x", "matrix: tx"},
    {"y", R, true, nullptr, nullptr, 0, "translation y", "matrix: ty"},
    {"z", R, true, nullptr, nullptr, 0, "translation z", "matrix: tz"},
};
const VocabularyAttribute aRotationAttributes[] = {
    {"x", R, true, nullptr, nullptr, 0, "rotation x", "matrix: rotation about X, degrees"},
    {"y", R, true, nullptr, nullptr, 0, "rotation y", "matrix: rotation about Y, degrees"},
    {"z", R, true, nullptr, nullptr, 0, "rotation z", "matrix: rotation about Z, degrees"},
};
const VocabularyAttribute aScalingAttributes[] = {
    {"x", R, true, nullptr, nullptr, 0, "scaling x",
     "transformation block: scaling x (not cameras)"},
    {"y", R, true, nullptr, nullptr, 0, "scaling y",
     "transformation block: scaling y (not cameras)"},
    {"z", R, true, nullptr, nullptr, 0, "scaling z",
     "transformation block: scaling z (not cameras)"},
};
// Shared by POS, TARGET and UP, so a change here reaches all three. Their own type attribute
// selects the variant: "subname" is tied to bone bindings, and a spline binding has no use for it.
const VocabularyAttribute aBindingAttributes[] = {
    {"type", E, true, nullptr, aszBindTypes, 0, "camera binding type",
     "binding record: type (1 bone, 2 spline)"},
    {"scenename", T, true, nullptr, nullptr, 0, "binding scene name", "binding record: scene name"},
    {"objectname", T, true, nullptr, nullptr, 0, "binding object name",
     "binding record: object name"},
    {"subname", T, true, nullptr, nullptr, kBone, "binding sub name",
     "binding record: sub name (bone bindings only)"},
    {"x", R, true, nullptr, nullptr, 0, "binding offset x", "binding record: offset x"},
    {"y", R, true, nullptr, nullptr, 0, "binding offset y", "binding record: offset y"},
    {"z", R, true, nullptr, nullptr, 0, "binding offset z", "binding record: offset z"},
};
const VocabularyAttribute aFogAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "fog name", "fog record: name (at most 15 characters)"},
    {"index", I, true, nullptr, nullptr, 0, "fog activation index", "fog record: activation index"},
};
// Unlike the camera's SETTINGS, these attributes are the same for every fog type, so no row has a
// variant bit.
const VocabularyAttribute aFogSettingsAttributes[] = {
    {"type", E, true, nullptr, aszFogTypes, 0, "fog type",
     "fog record: type (0 off, 1 linear, 2 exp, 3 exp2, 4 revexp, 5 revexp2)"},
    {"near", R, true, nullptr, nullptr, 0, "fog near", "fog record: near"},
    {"far", R, true, nullptr, nullptr, 0, "fog far", "fog record: far"},
    {"rangeAdj", E, true, nullptr, aszTrueFalse, 0, "fog range adjustment",
     "fog record: range adjustment (1 true, 0 false)"},
};
// The defaults form a chain from r to a. With r="200" and b="10" the colour is 200, 200, 10, 10,
// so an omitted alpha follows blue. Fogs and lights share this table through the one element
// elementColor.
const VocabularyAttribute aColorAttributes[] = {
    {"r", I, false, "0", nullptr, 0, "colour channel \"r\"", "colour: r, 0 to 255"},
    {"g", I, false, "the value of \"r\"", nullptr, 0, "colour channel \"g\"",
     "colour: g, 0 to 255"},
    {"b", I, false, "the value of \"g\"", nullptr, 0, "colour channel \"b\"",
     "colour: b, 0 to 255"},
    {"a", I, false, "the value of \"b\"", nullptr, 0, "colour channel \"a\"",
     "colour: a, 0 to 255"},
};
const VocabularyAttribute aSplineAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "spline name",
     "spline record: name code (at most 4 characters)"},
    {"file", T, true, nullptr, nullptr, 0, "spline file", "spline record: file"},
};
const VocabularyAttribute aNullObjectAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "null object name",
     "null object record: name (at most 15 characters)"},
};
// The order of the words behind "type" gives the bits kModel to kEffect, which the rows of
// aEntityChildren use. There is no default, so a missing type yields no bit at all.
const VocabularyAttribute aEntityAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "entity name",
     "common block: name (longer than 15 characters is reported, written whole)"},
    {"type", E, true, nullptr, aszEntityTypes, 0, "entity type",
     "'ENTY' entity type (1 model, 2 amblight, 3 dirlight, 4 pointlight, 5 spotlight, 6 effect)"},
    {"static", E, true, nullptr, aszTrueFalse, 0, "static flag",
     "which scene chunk holds the entity; 'ENTY' dynamic flag"},
};
// Each omitted bound is 0 by itself: maxx="5" alone describes a box from 0 to 5 in x that is flat
// in y and z.
const VocabularyAttribute aCustomBoxAttributes[] = {
    {"minx", R, false, "0", nullptr, 0, "custom box minimum x",
     "common block: box minimum x; tree box"},
    {"miny", R, false, "0", nullptr, 0, "custom box minimum y",
     "common block: box minimum y; tree box"},
    {"minz", R, false, "0", nullptr, 0, "custom box minimum z",
     "common block: box minimum z; tree box"},
    {"maxx", R, false, "0", nullptr, 0, "custom box maximum x",
     "common block: box maximum x; tree box"},
    {"maxy", R, false, "0", nullptr, 0, "custom box maximum y",
     "common block: box maximum y; tree box"},
    {"maxz", R, false, "0", nullptr, 0, "custom box maximum z",
     "common block: box maximum z; tree box"},
};
const VocabularyAttribute aVisibilityAttributes[] = {
    {"value", I, false, "1", nullptr, 0, "visibility", "common block: visibility"},
};
// Once the element is present all five flags are required. All set to true make 0x2F, as no
// attribute stands for 0x10. Without the element the word is 0x09, that is "default" and
// "mirrorvis".
const VocabularyAttribute aRenderFlagsAttributes[] = {
    {"default", E, true, nullptr, aszTrueFalse, 0, "render flag \"default\"",
     "common block: render flags bit 0x01"},
    {"shadowcaster", E, true, nullptr, aszTrueFalse, 0, "render flag \"shadowcaster\"",
     "common block: render flags bit 0x02"},
    {"shadowreceiver", E, true, nullptr, aszTrueFalse, 0, "render flag \"shadowreceiver\"",
     "common block: render flags bit 0x04"},
    {"mirrorvis", E, true, nullptr, aszTrueFalse, 0, "render flag \"mirrorvis\"",
     "common block: render flags bit 0x08"},
    {"ismirror", E, true, nullptr, aszTrueFalse, 0, "render flag \"ismirror\"",
     "common block: render flags bit 0x20"},
};
// "parentobject" is the one name a link cannot do without; the other two only narrow it down and
// may be left out.
const VocabularyAttribute aObjectLinkAttributes[] = {
    {"scenename", T, false, "none", nullptr, 0, "link scene name", "common block: link scene name"},
    {"parentobject", T, true, nullptr, nullptr, 0, "link parent object",
     "common block: link object name"},
    {"subname", T, false, "none", nullptr, 0, "link sub name", "common block: link sub-name"},
};
const VocabularyAttribute aModelAttributes[] = {
    {"filename", T, true, nullptr, nullptr, 0, "model file", "model block: model file"},
};
const VocabularyAttribute aAnimationAttributes[] = {
    {"filename", T, true, nullptr, nullptr, 0, "animation file", "model block: animation file"},
    {"speed", R, false, "0", nullptr, 0, "animation speed", "model block: animation speed"},
    {"offset", R, false, "0", nullptr, 0, "animation offset", "model block: animation offset"},
};
// The count includes the model's own mesh, which is the first level. A count of 2 therefore takes
// one further level and a count of 3 takes two.
const VocabularyAttribute aLodModelAttributes[] = {
    {"count", I, false, "1", nullptr, 0, "level count",
     "model block: level count (2 or more writes the second level, 3 or more the third)"},
};
const VocabularyAttribute aLodLevelAttributes[] = {
    {"distance", R, false, "-1", nullptr, 0, "level distance", "model block: level distance"},
    {"filename", T, true, nullptr, nullptr, 0, "level file", "model block: level file"},
};
const VocabularyAttribute aLodSubMeshAttributes[] = {
    {"meshCount", I, false, "0", nullptr, 0, "submesh count",
     "model block: submesh count (0 without a level entry)"},
};
// An omitted index repeats the one before and does not count on: after index="2", an entry without
// an index sets the range of submesh 2 again. Omitting both start and end gives -1 and -1, an
// unset range.
const VocabularyAttribute aSubMeshLevelAttributes[] = {
    {"index", I, false, "the index of the entry before (0 for the first)", nullptr, 0,
     "submesh index", "which submesh range the entry sets (0 to meshCount - 1)"},
    {"start", R, false, "-1", nullptr, 0, "submesh range start", "model block: range start"},
    {"end", R, false, "-1", nullptr, 0, "submesh range end", "model block: range end"},
};
// The length rule of both texts is worded by ExplainTextureIdLength, which accepts exactly 4
// bytes.
const VocabularyAttribute aColorMapAttributes[] = {
    {"oldtex", T, true, nullptr, nullptr, 0, "old texture identifier",
     "model block: colour map text (exactly 4 characters)"},
    {"newtex", T, true, nullptr, nullptr, 0, "new texture identifier",
     "model block: colour map text (exactly 4 characters)"},
};
const VocabularyAttribute aLightmapAttributes[] = {
    {"tex", T, true, nullptr, nullptr, 0, "light map", "model block: light map"},
};
const VocabularyAttribute aAmbientLightAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "ambient light name",
     "model block: ambient light flag 1 and name"},
};
const VocabularyAttribute aLightsAttributes[] = {
    {"customcount", I, false, "0", nullptr, 0, "custom light count",
     "model block: custom light count"},
    {"dynamiccount", I, false, "0", nullptr, 0, "dynamic light count",
     "model block: dynamic light count"},
};
const VocabularyAttribute aCustomLightAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "custom light name", "model block: custom light name"},
};
const VocabularyAttribute aBoneModAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "bone name", "model block: bone name"},
    {"value", E, true, nullptr, aszBoneModifiers, 0, "bone modifier value",
     "model block: bone modifier code (1 noFix, 2 yFixed)"},
};
const VocabularyAttribute aModelFogAttributes[] = {
    {"index", I, false, "0", nullptr, 0, "fog index", "model block: fog index"},
};
// The stored number is the square, so a range of 5 is stored as 25. A RANGE element without a
// value gives 0, while a light with no RANGE element at all gets -1.
const VocabularyAttribute aRangeAttributes[] = {
    {"value", R, false, "0", nullptr, 0, "light range", "light: range, stored squared"},
};
// This is text and not an enumeration, because any word is accepted: everything but "true" is
// stored as 0. Listing the words "true" and "false" here would describe a stricter reader than the
// stored column does.
const VocabularyAttribute aDisposableAttributes[] = {
    {"value", T, true, nullptr, nullptr, 0, "disposable flag",
     "light: disposable (1 for \"true\", 0 for any other text)"},
};
const VocabularyAttribute aDistAttenAttributes[] = {
    {"fnc", E, true, nullptr, aszDistFunctions, 0, "distance attenuation function",
     "light: distance attenuation code (0 off, 1 gentle, 2 medium, 3 steep)"},
    {"dist", R, false, "0", nullptr, 0, "attenuation distance", "light: distance, at least 0"},
    {"bright", R, false, "0", nullptr, 0, "attenuation brightness",
     "light: brightness, at least 0"},
};
// The function is required but the cut-off is not; an omitted cut-off is 0, which still meets its
// lower limit.
const VocabularyAttribute aAngleAttenAttributes[] = {
    {"fnc", E, true, nullptr, aszAngleFunctions, 0, "angle attenuation function",
     "light: angle attenuation code (0 off, 1 flat, 2 cos, 3 cos2, 4 sharp, 5 ring, 6 ring2)"},
    {"cutoff", R, false, "0", nullptr, 0, "attenuation cut-off", "light: cut-off, at least 0"},
};
const VocabularyAttribute aDescriptionAttributes[] = {
    {"archivefile", T, true, nullptr, nullptr, 0, "effect archive file",
     "effect block: archive file"},
    {"texturefile", T, true, nullptr, nullptr, 0, "effect texture file",
     "effect block: texture file"},
    {"effectname", T, true, nullptr, nullptr, 0, "effect name", "effect block: effect name"},
};
// The two flags treat an empty text differently: paused="" is stored as 0, looped="" as 1. Their
// defaults differ as well, so an effect plays in a loop unless told otherwise.
const VocabularyAttribute aPlaybackAttributes[] = {
    {"length", R, false, "-1", nullptr, 0, "playback length", "effect block: length"},
    {"paused", T, false, "not paused", nullptr, 0, "paused flag",
     "effect block: paused (1 for \"true\", else 0)"},
    {"looped", T, false, "looped", nullptr, 0, "looped flag",
     "effect block: looped (1 for \"true\" or an empty text, else 0)"},
};
const VocabularyAttribute aParticleScaleAttributes[] = {
    {"x", R, false, "1", nullptr, 0, "particle scale x", "effect block: particle scale x, above 0"},
    {"y", R, false, "1", nullptr, 0, "particle scale y", "effect block: particle scale y, above 0"},
};
// Used by the default camera and the default fog alike. Both hold just a name that refers to an
// entry of another set.
const VocabularyAttribute aDefaultNameAttributes[] = {
    {"name", T, true, nullptr, nullptr, 0, "default name",
     "'DFLT': present flag 1 and the name (at most 15 characters)"},
};

// --- children ---

const VocabularyChild aDocumentChildren[] = {
    {elementScene, X, F, false, 0},
    {elementObject, X, F, false, 0},
};
// The sets are found by exact spelling and only the first of each is read; case is ignored only
// for the items inside them, whose links carry A.
const VocabularyChild aSceneChildren[] = {
    {elementCameraSet, X, F, false, 0}, {elementFogSet, X, F, false, 0},
    {elementSplineSet, X, F, false, 0}, {elementNullObjectSet, X, F, false, 0},
    {elementEntitySet, X, F, false, 0}, {elementSceneSettings, X, F, false, 0},
};
const VocabularyChild aCameraSetChildren[] = {{elementCamera, A, L, false, 0}};
const VocabularyChild aCameraChildren[] = {
    {elementCameraSettings, X, F, true, 0},
    {elementTransformation, X, F, true, 0},
    {elementBinding, X, F, false, 0},
};
// Cameras, null objects, entities and objects all link to this one element, so a change to its
// children applies to each of them. Scaling is required for cameras too, although their records do
// not store it.
const VocabularyChild aTransformationChildren[] = {
    {elementTranslation, X, F, true, 0},
    {elementRotation, X, F, true, 0},
    {elementScaling, X, F, true, 0},
};
const VocabularyChild aBindingChildren[] = {
    {elementBindPos, X, F, false, 0},
    {elementBindTarget, X, F, false, 0},
    {elementBindUp, X, F, false, 0},
};
const VocabularyChild aFogSetChildren[] = {{elementFog, A, L, false, 0}};
const VocabularyChild aFogChildren[] = {
    {elementFogSettings, X, F, true, 0},
    {elementColor, X, F, false, 0},
};
const VocabularyChild aSplineSetChildren[] = {{elementSpline, A, L, false, 0}};
const VocabularyChild aNullObjectSetChildren[] = {{elementNullObject, A, L, false, 0}};
const VocabularyChild aNullObjectChildren[] = {{elementTransformation, X, F, true, 0}};
// Two kinds of item share this list. A STOP has neither attributes nor children and stands only
// for its place among the entities.
const VocabularyChild aEntitySetChildren[] = {
    {elementEntity, A, L, false, 0},
    {elementStop, A, L, false, 0},
};
// The last column ties a link to the entity's type. COLOR carries 30: for a model (1) the masks
// have no common bit, for a dirlight (4) they do. DIST_ATTEN carries 24, which a pointlight (8)
// meets and a dirlight does not. Links with 0 are not tied to a type. COLORMAP is the one link
// here that is read as a list.
const VocabularyChild aEntityChildren[] = {
    {elementTransformation, X, F, true, 0},        {elementCustomBox, X, F, false, 0},
    {elementVisibility, X, F, false, 0},           {elementRenderFlags, X, F, false, 0},
    {elementObjectLink, X, F, false, 0},           {elementModel, X, F, false, kModel},
    {elementAnimation, X, F, false, kModel},       {elementLodModel, X, F, false, kModel},
    {elementLodSubMesh, X, F, false, kModel},      {elementColorMap, X, L, false, kModel},
    {elementLightmap, X, F, false, kModel},        {elementAmbientLight, X, F, false, kModel},
    {elementLights, X, F, false, kModel},          {elementBoneModifiers, X, F, false, kModel},
    {elementModelFog, X, F, false, kModel},        {elementColor, X, F, false, kAnyLight},
    {elementRange, X, F, false, kRangedLight},     {elementDisposable, X, F, false, kRangedLight},
    {elementDistAtten, X, F, false, kRangedLight}, {elementAngleAtten, X, F, false, kSpotLight},
    {elementDescription, X, F, false, kEffect},    {elementPlayback, X, F, false, kEffect},
    {elementParticleScale, X, F, false, kEffect},
};
// The same elements as in aEntityChildren without those of the lights, but with the bits of the
// object's own word list. Using kEffect (32) here would match nothing, since VariantBits gives 2
// for the effect of an object document. A link new to models or effects has to be added to both
// tables.
const VocabularyChild aObjectChildren[] = {
    {elementTransformation, X, F, true, 0},
    {elementCustomBox, X, F, false, 0},
    {elementVisibility, X, F, false, 0},
    {elementRenderFlags, X, F, false, 0},
    {elementObjectLink, X, F, false, 0},
    {elementModel, X, F, false, kObjectModel},
    {elementAnimation, X, F, false, kObjectModel},
    {elementLodModel, X, F, false, kObjectModel},
    {elementLodSubMesh, X, F, false, kObjectModel},
    {elementColorMap, X, L, false, kObjectModel},
    {elementLightmap, X, F, false, kObjectModel},
    {elementAmbientLight, X, F, false, kObjectModel},
    {elementLights, X, F, false, kObjectModel},
    {elementBoneModifiers, X, F, false, kObjectModel},
    {elementModelFog, X, F, false, kObjectModel},
    {elementDescription, X, F, false, kObjectEffect},
    {elementPlayback, X, F, false, kObjectEffect},
    {elementParticleScale, X, F, false, kObjectEffect},
};
// A level list is read by position after its first entry, so the name in this link identifies only
// that first one; ChildOf applies the same rule when it names a node.
const VocabularyChild aLodModelChildren[] = {{elementLodLevel, X, Occurrence::levels, false, 0}};
const VocabularyChild aLodSubMeshChildren[] = {
    {elementSubMeshLevel, X, Occurrence::entries, false, 0}};
// Lists of this kind, like COLORMAP and BONEMOD, are repeated yet matched by exact spelling. Being
// a list does not by itself make a link ignore case.
const VocabularyChild aLightsChildren[] = {{elementCustomLight, X, L, false, 0}};
const VocabularyChild aBoneModifiersChildren[] = {{elementBoneMod, X, L, false, 0}};
const VocabularyChild aSceneSettingsChildren[] = {
    {elementDefaultCamera, X, F, false, 0},
    {elementDefaultFog, X, F, false, 0},
};

// A null pointer with count 0, so the loops of BuildIndex over such a span run zero times and do
// not touch the pointer.
constexpr VocabularySpan<VocabularyAttribute> kNoAttributes = {nullptr, 0};
constexpr VocabularySpan<VocabularyChild> kNoChildren = {nullptr, 0};
constexpr ValueCheck N = ValueCheck::none;

// In ElementId order.
const VocabularyElement aElements[elementCount] = {
    {"", kNoAttributes, VT_SPAN(aDocumentChildren), nullptr, N, "the document"},
    {"SCENE", VT_SPAN(aSceneAttributes), VT_SPAN(aSceneChildren), nullptr, N,
     "one scene: one 'SCEN' chunk, or two for a main scene with dynamic and static parts"},
    {"ENTITY", VT_SPAN(aObjectAttributes), VT_SPAN(aObjectChildren), "type", N,
     "the entity of an object document: the 'ENTY' chunk of the .object file"},
    {"CAMERASET", kNoAttributes, VT_SPAN(aCameraSetChildren), nullptr, N, "the cameras: 'CAMS'"},
    {"CAMERA", VT_SPAN(aCameraAttributes), VT_SPAN(aCameraChildren), "type", N,
     "one camera record"},
    {"SETTINGS", VT_SPAN(aCameraSettingsAttributes), kNoChildren, nullptr,
     ValueCheck::cameraSettings, "the camera's projection"},
    {"TRANSFORMATION", kNoAttributes, VT_SPAN(aTransformationChildren), nullptr, N,
     "placement: the transformation block (cameras: the matrix only)"},
    {"TRANSLATION", VT_SPAN(aTranslationAttributes), kNoChildren, nullptr, N,
     "position in world units"},
    {"ROTATION", VT_SPAN(aRotationAttributes), kNoChildren, nullptr, N,
     "angles in degrees, applied about X, then Y, then Z"},
    {"SCALING", VT_SPAN(aScalingAttributes), kNoChildren, nullptr, N,
     "scale factors, stored beside the matrix"},
    {"BINDING", kNoAttributes, VT_SPAN(aBindingChildren), nullptr, N,
     "the camera's three binding records"},
    {"POS", VT_SPAN(aBindingAttributes), kNoChildren, "type", N, "position binding record"},
    {"TARGET", VT_SPAN(aBindingAttributes), kNoChildren, "type", N, "target binding record"},
    {"UP", VT_SPAN(aBindingAttributes), kNoChildren, "type", N, "up binding record"},
    {"FOGSET", kNoAttributes, VT_SPAN(aFogSetChildren), nullptr, N, "the fog settings: 'FOGS'"},
    {"FOG", VT_SPAN(aFogAttributes), VT_SPAN(aFogChildren), nullptr, N, "one fog record"},
    {"SETTINGS", VT_SPAN(aFogSettingsAttributes), kNoChildren, nullptr, N,
     "the fog's function and range"},
    {"COLOR", VT_SPAN(aColorAttributes), kNoChildren, nullptr, N,
     "colour: four channels r, g, b, a; nothing is written without it"},
    {"SPLINESET", kNoAttributes, VT_SPAN(aSplineSetChildren), nullptr, N,
     "the spline references: 'SPLN'"},
    {"SPLINE", VT_SPAN(aSplineAttributes), kNoChildren, nullptr, N, "one spline record"},
    {"NULLOBJECTSET", kNoAttributes, VT_SPAN(aNullObjectSetChildren), nullptr, N,
     "the null objects: 'NULO'"},
    {"NULLOBJECT", VT_SPAN(aNullObjectAttributes), VT_SPAN(aNullObjectChildren), nullptr, N,
     "one null object record"},
    {"ENTITYSET", kNoAttributes, VT_SPAN(aEntitySetChildren), nullptr, N,
     "the entities: 'OBJS' of each scene chunk"},
    {"ENTITY", VT_SPAN(aEntityAttributes), VT_SPAN(aEntityChildren), "type", N,
     "one model, light or effect: an 'ENTY' chunk in the scene chunk that holds it"},
    {"STOP", kNoAttributes, kNoChildren, nullptr, N, "an empty 'STOP' chunk in every 'OBJS'"},
    {"CUSTOM_BBOX", VT_SPAN(aCustomBoxAttributes), kNoChildren, nullptr, ValueCheck::customBox,
     "the entity's box: common block; for models also the static tree"},
    {"VISIBILITY", VT_SPAN(aVisibilityAttributes), kNoChildren, nullptr, N, "visibility value"},
    {"RENDERFLAGS", VT_SPAN(aRenderFlagsAttributes), kNoChildren, nullptr, N,
     "the render flag word (0x09 without the element)"},
    {"OBJECT_LINK", VT_SPAN(aObjectLinkAttributes), kNoChildren, nullptr, N,
     "link flag 1 and the three link names"},
    {"MODEL", VT_SPAN(aModelAttributes), kNoChildren, nullptr, N, "the mesh file"},
    {"ANIMATION", VT_SPAN(aAnimationAttributes), kNoChildren, nullptr, N, "the animation"},
    {"LOD_MDL", VT_SPAN(aLodModelAttributes), VT_SPAN(aLodModelChildren), nullptr, N,
     "levels of detail of the whole mesh"},
    {"LODLEVEL", VT_SPAN(aLodLevelAttributes), kNoChildren, nullptr, N,
     "a further level of detail: the first LODLEVEL and the element after it (whatever "
     "its name) are read"},
    {"LOD_SUBMESH", VT_SPAN(aLodSubMeshAttributes), VT_SPAN(aLodSubMeshChildren), nullptr, N,
     "visible ranges of single submeshes"},
    {"LODLEVEL", VT_SPAN(aSubMeshLevelAttributes), kNoChildren, nullptr, N,
     "the range of one submesh: the first LODLEVEL and every element after it (whatever its "
     "name) are read"},
    {"COLORMAP", VT_SPAN(aColorMapAttributes), kNoChildren, nullptr, N,
     "one texture replacement (every COLORMAP is read)"},
    {"LIGHTMAP", VT_SPAN(aLightmapAttributes), kNoChildren, nullptr, N, "the light map"},
    {"AMBI_LIGHT", VT_SPAN(aAmbientLightAttributes), kNoChildren, nullptr, N,
     "the ambient light the model uses"},
    {"LIGHTS", VT_SPAN(aLightsAttributes), VT_SPAN(aLightsChildren), nullptr, N,
     "light assignments"},
    {"CUSTOMLIGHT", VT_SPAN(aCustomLightAttributes), kNoChildren, nullptr, N,
     "one assigned light (every CUSTOMLIGHT is read)"},
    {"BONEMODIFIERS", kNoAttributes, VT_SPAN(aBoneModifiersChildren), nullptr, N, "bone modifiers"},
    {"BONEMOD", VT_SPAN(aBoneModAttributes), kNoChildren, nullptr, N,
     "one bone modifier (every BONEMOD is read)"},
    {"FOG", VT_SPAN(aModelFogAttributes), kNoChildren, nullptr, N, "the model's fog index"},
    {"RANGE", VT_SPAN(aRangeAttributes), kNoChildren, nullptr, N,
     "the light's range (-1 without the element)"},
    {"DISPOSABLE", VT_SPAN(aDisposableAttributes), kNoChildren, nullptr, N,
     "whether the light may be dropped (1 without the element)"},
    {"DIST_ATTEN", VT_SPAN(aDistAttenAttributes), kNoChildren, nullptr, N,
     "distance attenuation; nothing is written without it"},
    {"ANGLE_ATTEN", VT_SPAN(aAngleAttenAttributes), kNoChildren, nullptr, N,
     "angle attenuation; nothing is written without it"},
    {"DESCRIPTION", VT_SPAN(aDescriptionAttributes), kNoChildren, nullptr, N,
     "where the effect comes from"},
    {"PLAYBACK", VT_SPAN(aPlaybackAttributes), kNoChildren, nullptr, N, "how the effect plays"},
    {"PARTICLE_SCALE", VT_SPAN(aParticleScaleAttributes), kNoChildren, nullptr, N,
     "the particle size"},
    {"SETTINGS", kNoAttributes, VT_SPAN(aSceneSettingsChildren), nullptr, N,
     "the scene's defaults: 'DFLT'"},
    {"CAMERA", VT_SPAN(aDefaultNameAttributes), kNoChildren, nullptr, N,
     "the default camera: names a CAMERA of the CAMERASET"},
    {"FOG", VT_SPAN(aDefaultNameAttributes), kNoChildren, nullptr, N,
     "the default fog: names a FOG of the FOGSET"},
};

// Names of one element's child links or attributes in a small hash table. The hash takes
// the first two characters, which a lookup reads anyway, so that a name given without its
// length is read once, while it is compared, and never measured with strlen.
class NameTable
{
public:
    // Stores the pointer and not the text, so szName must outlive the table; the names added here
    // are literals of the static tables. Entry numbers are uint8_t, which limits a table to 255
    // names.
    void Add(const char* szName, const void* pItem)
    {
        const size_t uiLength = std::strlen(szName);
        // A missing character counts as 0. Both forms of Find must build the bucket in the same
        // way, or a short name would be looked for in the wrong chain.
        const uint32_t uiBucket =
            Bucket(uiLength > 0 ? szName[0] : 0, uiLength > 1 ? szName[1] : 0);
        // The new entry goes to the front of its chain and points to the former head. For two
        // names in one bucket the first gets next 0 and head 1, the second next 1 and head 2, so
        // Find visits the second first. A name added twice would be answered with the later item.
        m_lsEntries.push_back({szName, uiLength, pItem, m_auiHead[uiBucket]});
        m_auiHead[uiBucket] = uint8_t(m_lsEntries.size()); // entry number + 1; 0 ends a chain
    }
    // szName ends with its NUL.
    const void* Find(const char* szName) const
    {
        // The second character is read only if the first is not the NUL, so an empty name is not
        // read past its end.
        const char c0 = szName[0];
        for (uint8_t i = m_auiHead[Bucket(c0, c0 ? szName[1] : 0)]; i != 0;
             i = m_lsEntries[i - 1].uiNext)
        {
            const Entry& entry = m_lsEntries[i - 1];
            if (SameText(entry.szName, szName))
                return entry.pItem;
        }
        return nullptr;
    }
    const void* Find(const char* szName, size_t uiLength) const
    {
        for (uint8_t i =
                 m_auiHead[Bucket(uiLength > 0 ? szName[0] : 0, uiLength > 1 ? szName[1] : 0)];
             i != 0; i = m_lsEntries[i - 1].uiNext)
        {
            const Entry& entry = m_lsEntries[i - 1];
            // The length is compared first, so FOG is not found for the text FOGSET although the
            // two share a bucket.
            if (entry.uiLength == uiLength && Same(entry.szName, szName, uiLength))
                return entry.pItem;
        }
        return nullptr;
    }

private:
    // The names are a few characters long: a loop beats a call of memcmp or strcmp.
    static bool Same(const char* szA, const char* szB, size_t uiLength)
    {
        for (size_t i = 0; i < uiLength; ++i)
            if (szA[i] != szB[i])
                return false;
        return true;
    }
    // Both NUL-terminated; stops at the first difference, so it reads neither text past
    // its end.
    static bool SameText(const char* szKnown, const char* szName)
    {
        for (;; ++szKnown, ++szName)
        {
            if (*szKnown != *szName)
                return false;
            if (*szKnown == '\0')
                return true;
        }
    }
    static constexpr uint32_t uiBuckets = 32;
    static uint32_t Bucket(char c0, char c1)
    {
        // The casts keep characters above 0x7F from turning negative. COLOR and COLORMAP show a
        // chain: both begin with C (67) and O (79), 469 + 237 is 706, and 706 % 32 is bucket 2.
        return (uint32_t(uint8_t(c0)) * 7u + uint32_t(uint8_t(c1)) * 3u) % uiBuckets;
    }
    struct Entry
    {
        const char* szName;
        size_t uiLength;
        const void* pItem;
        // Number + 1 of the next entry in the same bucket, or 0 at the end of the chain.
        uint8_t uiNext;
    };
    std::vector<Entry> m_lsEntries;
    // All zero at first, so a look-up in a table without names ends at once with null.
    uint8_t m_auiHead[uiBuckets] = {};
};

// Per element: its child links and its attributes by name, and its variant attribute.
// A name spelled exactly as a link's finds it in the table; the links of set items, which
// are compared without regard to case, are also in lsAnyCaseChildren for other spellings.
struct ElementIndex
{
    // Holds all exact links, and those of set items whose name no other link of the parent shares.
    NameTable children;
    // In table order, which decides which link wins when several match without regard to case.
    std::vector<const VocabularyChild*> lsAnyCaseChildren;
    NameTable attributes;
    // The row behind szVariantAttribute, or null for elements whose children and attributes do not
    // depend on a type of their own.
    const VocabularyAttribute* pVariant = nullptr;
};

std::array<ElementIndex, elementCount> BuildIndex()
{
    std::array<ElementIndex, elementCount> index;
    for (size_t i = 0; i < elementCount; ++i)
    {
        const VocabularyElement& element = aElements[i];
        // The loop variable must stay a reference: its address is stored, and a copy would be gone
        // after the loop. The stored pointers lead into the static tables and not into the array
        // being built, so returning that array leaves them valid.
        for (const VocabularyChild& child : element.children)
            if (child.eMatch == NameMatch::exact)
                index[i].children.Add(aElements[child.eId].szName, &child);
        for (const VocabularyChild& child : element.children)
        {
            if (child.eMatch == NameMatch::exact)
                continue;
            index[i].lsAnyCaseChildren.push_back(&child);
            // The exact spelling of an item's name finds the item at once, unless another
            // link's name differs from it only in case: then the lookup keeps the order of
            // the rules (exact links first, then the items in table order).
            bool bAlone = true;
            for (const VocabularyChild& other : element.children)
                bAlone = bAlone && (&other == &child || !EqualsNoCase(aElements[other.eId].szName,
                                                                      aElements[child.eId].szName));
            // Today every set item is alone: ENTITYSET has ENTITY and STOP, so both go into the
            // table, and only spellings such as "Entity" need the slower list.
            if (bAlone)
                index[i].children.Add(aElements[child.eId].szName, &child);
        }
        for (const VocabularyAttribute& attribute : element.attributes)
            index[i].attributes.Add(attribute.szName, &attribute);
        // Must follow the loop above, because the variant attribute is looked up among the names
        // just added.
        if (element.szVariantAttribute)
            index[i].pVariant = static_cast<const VocabularyAttribute*>(
                index[i].attributes.Find(element.szVariantAttribute));
    }
    return index;
}

// Defined after the tables and before lsNumberIndex. Objects of one source file are initialised in
// the order of their definitions, and BuildNumberIndex reads this array.
const std::array<ElementIndex, elementCount> aIndex = BuildIndex();

// The same look-ups by the number of a listed name, for each element: what the look-up by
// the name's text finds, so that both agree by construction.
struct NameNumberIndex
{
    // Both arrays are indexed by XmlName and start out null, which means that the element does not
    // read that name. Slot 0 is not filled by BuildNumberIndex.
    std::array<const VocabularyChild*, xmlNameCount> apChildren{};
    std::array<const VocabularyAttribute*, xmlNameCount> apAttributes{};
};

std::vector<NameNumberIndex> BuildNumberIndex()
{
    std::vector<NameNumberIndex> lsIndex(elementCount);
    for (size_t i = 0; i < elementCount; ++i)
        for (unsigned uiName = 1; uiName < xmlNameCount; ++uiName)
        {
            const char* szName = XmlNameText(XmlName(uiName));
            // Asks the exact table only. A null here therefore does not prove that a child is
            // unknown, since a set item may still match in another case; FindChildLink goes on to
            // the text for that reason.
            lsIndex[i].apChildren[uiName] =
                static_cast<const VocabularyChild*>(aIndex[i].children.Find(szName));
            lsIndex[i].apAttributes[uiName] =
                static_cast<const VocabularyAttribute*>(aIndex[i].attributes.Find(szName));
        }
    return lsIndex;
}

const std::vector<NameNumberIndex> lsNumberIndex = BuildNumberIndex();

// Only for the slow path of error lines: which child link of a parent a named node is,
// under the walk's special rules for the level lists.
ElementId ChildOf(ElementId eParent, XmlNode pNode)
{
    // An unknown parent makes everything below it unknown, since there is no table to look in.
    // Nodes that are not elements, such as comments or text, are unknown as well.
    if (eParent == elementCount || !pNode->ToElement())
        return elementCount;
    // Every child element counts as a level here, whatever its name, because the reader takes the
    // elements after the first by position. An error inside an oddly named second level is thus
    // still explained with the attributes of a level.
    if (eParent == elementLodModel || eParent == elementLodSubMesh)
        return eParent == elementLodModel ? elementLodLevel : elementSubMeshLevel;
    if (eParent == elementDocument)
    {
        // Every top-level element from the first SCENE on is converted as a scene.
        if (pNode->Document()->FirstChildElement("SCENE"))
            return elementScene;
    }
    // In a document without a SCENE, a top-level ENTITY is found through aDocumentChildren and
    // becomes elementObject, not the entity of a set.
    const VocabularyChild* pLink = FindChildLink(eParent, pNode->Value());
    return pLink ? pLink->eId : elementCount;
}
} // namespace

const VocabularyElement& Vocabulary(ElementId eId)
{
    // eId must be below elementCount. That value is what VocabularyOf answers for an unknown node,
    // so its result has to be tested before it is used here.
    return aElements[eId];
}

size_t ValueCount(const VocabularyAttribute& attribute)
{
    // Counts up to the closing null: 2 for aszTrueFalse, and 0 for an attribute without a list.
    size_t n = 0;
    if (attribute.aszValues)
        while (attribute.aszValues[n])
            ++n;
    return n;
}

namespace
{
const VocabularyChild* AnyCaseChildLink(const ElementIndex& entry, const char* szName)
{
    // Finds items spelled in another case, such as "Camera" in a CAMERASET. For a parent without
    // set items the list is empty and the answer is null at once.
    for (const VocabularyChild* pLink : entry.lsAnyCaseChildren)
        if (EqualsNoCase(aElements[pLink->eId].szName, szName))
            return pLink;
    return nullptr;
}
} // namespace

const VocabularyChild* FindChildLink(ElementId eParent, const char* szName)
{
    // eParent must be a real element, not elementCount. Exact spelling is tried first, so an exact
    // link wins over one that matches only without regard to case.
    const ElementIndex& entry = aIndex[eParent];
    if (const void* pLink = entry.children.Find(szName))
        return static_cast<const VocabularyChild*>(pLink);
    return AnyCaseChildLink(entry, szName);
}

const VocabularyChild* FindChildLink(ElementId eParent, const char* szName, size_t uiLength)
{
    const ElementIndex& entry = aIndex[eParent];
    if (const void* pLink = entry.children.Find(szName, uiLength))
        return static_cast<const VocabularyChild*>(pLink);
    // The length is not passed on, so szName must end with a NUL even though its length is given.
    return AnyCaseChildLink(entry, szName);
}

const VocabularyChild* FindChildLink(ElementId eParent, XmlNode pChild)
{
    // A listed name spelled exactly finds what the exact table finds; the links of set items
    // in other spellings are looked for as the text's look-up looks for them.
    const XmlName eName = pChild->NameId();
    // A listed name that finds nothing by number falls through to the text, where the links that
    // ignore case get their turn.
    if (eName != xmlNameNone)
        if (const VocabularyChild* pLink = lsNumberIndex[eParent].apChildren[eName])
            return pLink;
    return FindChildLink(eParent, pChild->Value());
}

const VocabularyAttribute* FindAttribute(ElementId eElement, XmlAttribute attribute)
{
    const XmlName eName = attribute->NameId();
    // For a listed name the null from the table is final: attributes are matched by exact spelling
    // only, so a search by text could find nothing more.
    if (eName != xmlNameNone)
        return lsNumberIndex[eElement].apAttributes[eName];
    return FindAttribute(eElement, attribute->Name());
}

const VocabularyAttribute* const* AttributesByNumber(ElementId eElement)
{
    // Gives the element's whole row of xmlNameCount pointers, for a caller that looks up many
    // attributes of one element. It is indexed by XmlName, holds null where the name is not read,
    // and belongs to the static index, so it must not be freed.
    return lsNumberIndex[eElement].apAttributes.data();
}

const VocabularyAttribute* FindAttribute(ElementId eElement, const char* szName)
{
    // Null means that the converter does not read an attribute of this name on this element; names
    // are compared with regard to case.
    return static_cast<const VocabularyAttribute*>(aIndex[eElement].attributes.Find(szName));
}

const VocabularyAttribute* FindAttribute(ElementId eElement, const char* szName, size_t uiLength)
{
    return static_cast<const VocabularyAttribute*>(
        aIndex[eElement].attributes.Find(szName, uiLength));
}

const VocabularyAttribute* VariantAttribute(ElementId eElement)
{
    // Null for an element without a type of its own, such as a camera's SETTINGS, whose rows
    // depend on the parent.
    return aIndex[eElement].pVariant;
}

uint32_t VariantBits(ElementId eElement, const char* szValue)
{
    // Gives a single bit or 0. For an entity, "pointlight" is the fourth word, so the result is 1u
    // << 3, which is 8: it meets kRangedLight (24) but not kSpotLight (16).
    const VocabularyAttribute* pAttribute = aIndex[eElement].pVariant;
    if (!pAttribute)
        return 0;
    // A missing value counts as the default: an object without a type gives bit 0, "model". An
    // entity has no default, so the second test ends with 0.
    if (!szValue)
        szValue = pAttribute->szDefault;
    if (!szValue)
        return 0;
    // Relies on the variant attribute having a list of words, so an element may name only an
    // enumerated attribute as its variant.
    for (size_t i = 0; pAttribute->aszValues[i]; ++i)
        if (EqualsNoCase(pAttribute->aszValues[i], szValue))
            return 1u << i;
    // An unknown word selects no variant, just like an element without one; a caller that must
    // tell the two apart can ask VariantAttribute.
    return 0;
}

ElementId VocabularyOf(XmlNode pNode)
{
    if (!pNode)
        return elementCount;
    XmlNode pParent = pNode->Parent(); // null at the top level
    // Climbs to the top level and names the nodes on the way back down, since each step needs the
    // parent's element. A SETTINGS below a CAMERA becomes elementCameraSettings and one below a
    // FOG elementFogSettings. The climb is repeated on each call, which suits error messages
    // better than a walk over a whole document.
    return ChildOf(pParent ? VocabularyOf(pParent) : elementDocument, pNode);
}

int EditDistance(const char* szA, const char* szB, bool bIgnoreCase)
{
    const size_t n = std::strlen(szA), m = std::strlen(szB);
    auto same = [bIgnoreCase](char a, char b)
    {
        // std::tolower is defined only for unsigned char values and EOF, so a char that may be
        // negative is cast first.
        if (bIgnoreCase)
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        return a == b;
    };
    // Three rows of the optimal string alignment distance.
    std::vector<int> lsTwoBack(m + 1), lsBack(m + 1), lsRow(m + 1);
    // The row for an empty szA: reaching the first j characters of szB takes j insertions. If szA
    // is empty the loop below does not run and the result is the length of szB.
    for (size_t j = 0; j <= m; ++j)
        lsBack[j] = int(j);
    for (size_t i = 1; i <= n; ++i)
    {
        // Column 0 stands for an empty szB: the first i characters of szA must all be deleted.
        lsRow[0] = int(i);
        for (size_t j = 1; j <= m; ++j)
        {
            int iCost = same(szA[i - 1], szB[j - 1]) ? 0 : 1;
            // The three choices are deleting a character of szA, inserting one of szB, and
            // replacing one, which costs nothing if the two are the same.
            int iBest = std::min({lsBack[j] + 1, lsRow[j - 1] + 1, lsBack[j - 1] + iCost});
            // Two neighbours in swapped order count as one step. For "modle" and "model" at i = 5,
            // j = 5 the pairs match crosswise, so the cost is lsTwoBack[3] + 1, that is 0 + 1,
            // where replacing both letters would cost 2.
            if (i > 1 && j > 1 && same(szA[i - 1], szB[j - 2]) && same(szA[i - 2], szB[j - 1]))
                iBest = std::min(iBest, lsTwoBack[j - 2] + 1);
            lsRow[j] = iBest;
        }
        // Rotates the buffers without copying: the row before moves to lsTwoBack, the new row to
        // lsBack, and the oldest becomes lsRow, to be overwritten. The order of the two swaps
        // matters.
        lsTwoBack.swap(lsBack);
        lsBack.swap(lsRow);
    }
    // The last swap has moved the finished row here; lsRow holds an old one.
    return lsBack[m];
}

const char* SuggestName(const char* szName, const char* const* aszCandidates, size_t uiCount,
                        bool bCaseMatters)
{
    const char* szBest = nullptr;
    // One above the greatest distance accepted, so a suggestion is at most 2 steps away.
    int iBest = 3;
    for (size_t i = 0; i < uiCount; ++i)
    {
        const char* szCandidate = aszCandidates[i];
        // Null places in the list are skipped, and so is the name itself, which would be no
        // suggestion.
        if (!szCandidate || std::strcmp(szCandidate, szName) == 0)
            continue;
        // Where case does not matter a name differing only in case is no mistake.
        int iDistance = EditDistance(szName, szCandidate, true);
        // With bCaseMatters set, a distance of 0 is the best hit there is: "Scene" is answered
        // with "SCENE". Without it such a candidate is passed over and the search goes on.
        if (!bCaseMatters && iDistance == 0)
            continue;
        // The comparison is strict, so of several equally close candidates the first in the list
        // is kept.
        if (iDistance < iBest)
        {
            iBest = iDistance;
            szBest = szCandidate;
        }
    }
    // One of the pointers passed in, not a copy, or null if nothing is close enough.
    return szBest;
}

} // namespace veltrask
