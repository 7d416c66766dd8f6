#include "veltrask/vocabularycheck.h"

#include "veltrask/diagnostics.h"
#include "veltrask/formattables.h"
#include "veltrask/numbers.h"
#include "veltrask/slices.h"
#include "veltrask/strutil.h"
#include "veltrask/vocabulary.h"

#include "veltrask/xmlview.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// What only a warning needs (its text, suggestions) is made out of line, so that the walk's
// own functions, run for every element and attribute, stay small.
#if defined(__GNUC__)
#define VT_WARNING_PATH __attribute__((noinline, cold))
#else
#define VT_WARNING_PATH
#endif

namespace veltrask
{

namespace
{
// The variant an element's children and attributes are read for, and the element whose
// attribute chose it (for the messages).
struct Variant
{
    uint32_t uiBits = 0; // 0: no variant, or one the writers reject anyway: everything counts
    XmlNode pHolder = nullptr;
    ElementId eHolder = elementCount;
};

bool ReadFor(uint32_t uiReadFor, const Variant& variant)
{
    return uiReadFor == 0 || variant.uiBits == 0 || (uiReadFor & variant.uiBits) != 0;
}

std::string Quoted(const char* szText)
{
    return std::string("\"") + szText + "\"";
}

std::string NumberText(double dValue)
{
    return Format("%g", dValue);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Text after the scan stopped, trailing blanks aside; null when nothing else follows.
const char* Trailing(const char* pEnd)
{
    const char* p = pEnd;
    while (*p && IsBlank(*p))
        ++p;
    return *p ? pEnd : nullptr;
}

// The common spellings that every scan reads whole and that give a finite value: an
// optional sign, digits and at most one point, no exponent. Anything else takes the scan.
const int iPlainWholeDigits = 30;

bool IsPlainReal(const PlainDecimal& plain)
{
    return plain.pEnd && !plain.bExponent && plain.iWholeDigits <= iPlainWholeDigits;
}

// The same forms as IsPlainReal(ReadPlainDecimal(p)) and, for integers, digits only, at
// most 9 of them; checked without reading the value, which the walk does not need.
bool IsPlainReal(const char* p)
{
    return IsPlainFixedForm(p, iPlainWholeDigits, true);
}

bool IsPlainInteger(const char* p)
{
    return IsPlainFixedForm(p, 9, false);
}

// Namespace declarations and the schema instance attributes with which an XML editor finds
// docs/veltrask.xsd (xsi:noNamespaceSchemaLocation): for the editor, not the converter.
bool IsSchemaReference(const char* szName)
{
    return std::strncmp(szName, "xmlns", 5) == 0 || std::strncmp(szName, "xsi:", 4) == 0;
}

// The names of the known children of an element, for suggestions.
std::vector<const char*> ChildNames(ElementId eParent)
{
    std::vector<const char*> lsNames;
    for (const VocabularyChild& child : Vocabulary(eParent).children)
        lsNames.push_back(Vocabulary(child.eId).szName);
    return lsNames;
}

std::string WithSuggestion(std::string szText, const char* szSuggestion)
{
    if (szSuggestion)
        szText += ", did you mean " + Quoted(szSuggestion) + "?";
    return szText;
}

std::string PlaceOf(ElementId eParent)
{
    return eParent == elementDocument ? std::string("at the top level")
                                      : std::string("in ") + Vocabulary(eParent).szName;
}

// Which value of its variant attribute the element that chose the variant has, as the
// document spells it (or its default): CAMERA has type "ortho".
std::string VariantWord(const Variant& variant)
{
    const VocabularyElement& holder = Vocabulary(variant.eHolder);
    const char* szValue = variant.pHolder->Attribute(holder.szVariantAttribute);
    std::string szWord = std::string(holder.szName) + " has " + holder.szVariantAttribute + " ";
    if (szValue)
        return szWord + Quoted(szValue);
    return szWord + Quoted(FindAttribute(variant.eHolder, holder.szVariantAttribute)->szDefault) +
           " (the default)";
}

// The corner a custom box attribute gives ("minx" .. "maxz": min x y z, max x y z), or -1.
int CornerOf(const char* szName)
{
    const bool bMin = szName[0] == 'm' && szName[1] == 'i' && szName[2] == 'n';
    const bool bMax = szName[0] == 'm' && szName[1] == 'a' && szName[2] == 'x';
    if ((bMin || bMax) && szName[3] >= 'x' && szName[3] <= 'z' && szName[4] == '\0')
        return (bMin ? 0 : 3) + (szName[3] - 'x');
    return -1;
}

// What the pass over an element's attributes keeps for the checks of its values.
struct AttributeTexts
{
    const char* aszCorner[6] = {}; // custom box: the texts of min x y z, max x y z
};

struct SceneFacts
{
    const char* szType = nullptr; // the scene's "type", canonical; null when invalid
    bool bDynamicEntity = false;  // the dynamic chunk of a main scene writes an entity set
};

// The variant bits of ENTITY for the entity types of one kind (format tables).
uint32_t EntityKindBits(EntityKind eKind)
{
    uint32_t uiBits = 0;
    for (const FormatName& type : aEntityTypeNames)
        if (EntityKindOf(type.uiCode) == eKind)
            uiBits |= VariantBits(elementEntity, type.szName);
    return uiBits;
}

// Sets of this many items or more are walked ahead in slices on helper threads, at most
// uiMostWalkSlices at once (the entity writers' helpers run beside them).
const size_t uiSlicedWalkItems = 2048;
const size_t uiMostWalkSlices = 4;

class DocumentWalk
{
public:
    DocumentWalk(Diagnostics& diagnostics, unsigned uiHelpers)
        : m_diagnostics(diagnostics), m_uiHelpers(uiHelpers)
    {
    }

    void Document(const XmlDocumentView& doc);

private:
    // The element is read for the variant it is read for itself, or, when it has a variant
    // attribute, for the one that attribute chooses.
    void Element(XmlNode pElement, ElementId eId, const Variant& inherited)
    {
        const VocabularyElement& spec = Vocabulary(eId);
        if (!spec.szVariantAttribute)
            return ElementFor(pElement, eId, spec, inherited);
        Variant own;
        own.uiBits = VariantBits(eId, pElement->Attribute(spec.szVariantAttribute));
        own.pHolder = pElement;
        own.eHolder = eId;
        ElementFor(pElement, eId, spec, own);
    }
    void ElementFor(XmlNode pElement, ElementId eId, const VocabularyElement& spec,
                    const Variant& variant);
    void Attributes(XmlNode pElement, ElementId eId, const VocabularyElement& spec,
                    const Variant& variant, AttributeTexts& texts);
    void Children(XmlNode pElement, ElementId eId, const VocabularyElement& spec,
                  const Variant& variant);
    void Child(XmlNode pElement, XmlNode pChild, ElementId eId, const VocabularyElement& spec,
               const Variant& variant, bool bSilent, uint64_t& uiSeen);
    std::vector<char> SilentItems(const XmlChildTable& table, ElementId eId,
                                  const Variant& variant) const;
    void Levels(XmlNode pElement, ElementId eId, const Variant& variant);
    void Number(XmlNode pElement, const char* szName, const char* szText,
                const VocabularyAttribute& spec)
    {
        if (!(spec.eType == ValueType::real ? IsPlainReal(szText) : IsPlainInteger(szText)))
            NotPlainNumber(pElement, szName, szText, spec);
    }
    VT_WARNING_PATH void NotPlainNumber(XmlNode pElement, const char* szName, const char* szText,
                                        const VocabularyAttribute& spec);
    VT_WARNING_PATH void UnknownAttribute(XmlNode pElement, const VocabularyElement& spec,
                                          const char* szName);
    VT_WARNING_PATH void AttributeNotRead(XmlNode pElement, const char* szName,
                                          const Variant& variant);
    VT_WARNING_PATH void ChildNotRead(XmlNode pChild, const Variant& variant);
    VT_WARNING_PATH void SecondChild(XmlNode pElement, XmlNode pChild);
    void Count(XmlNode pElement, const char* szName, const char* szText);
    void CheckValues(XmlNode pElement, ValueCheck eCheck, const Variant& variant,
                     const AttributeTexts& texts);
    void Scene(XmlNode pScene);
    void EntityStored(XmlNode pEntity, uint32_t uiVariantBits);
    void DefaultFound(XmlNode pScene, const char* szDefault, const char* szSet, const char* szItem,
                      const char* szKind);

    void Warn(XmlNode pNode, const char* szCode, const std::string& szText)
    {
        m_diagnostics.Diagnose(Severity::warning, pNode, szCode, szText);
    }
    VT_WARNING_PATH void UnknownElement(XmlNode pChild, ElementId eParent, const char* szTail = "");

    Diagnostics& m_diagnostics;
    const unsigned m_uiHelpers; // threads that may walk a large set's items ahead
    SceneFacts m_scene;
};

void DocumentWalk::Document(const XmlDocumentView& doc)
{
    XmlNode pScene = doc.FirstChildElement("SCENE");
    XmlNode pObject = pScene ? nullptr : doc.FirstChildElement("ENTITY");
    bool bConverted = false; // from the first SCENE on, every element is converted as one
    for (XmlNode pTop = doc.FirstChildElement(); pTop; pTop = pTop->NextSiblingElement())
    {
        if (pTop == pScene)
            bConverted = true;
        if (pTop == pObject)
            Element(pTop, elementObject, Variant());
        else if (bConverted)
        {
            // An ENTITY here fails the scene type check; anything else is a misspelling.
            if (std::strcmp(pTop->Value(), "ENTITY") == 0)
                continue;
            if (std::strcmp(pTop->Value(), "SCENE") != 0)
                UnknownElement(pTop, elementDocument, "; it is converted as a SCENE");
            Scene(pTop);
        }
        else if (pScene || pObject)
        {
            if (std::strcmp(pTop->Value(), "SCENE") == 0 ||
                std::strcmp(pTop->Value(), "ENTITY") == 0)
                Warn(pTop, "unknown-element",
                     Format("element \"%s\" is not read: %s", pTop->Value(),
                            pScene ? "only the first SCENE and what follows it are converted"
                                   : "an object document converts its first ENTITY only"));
            else
                UnknownElement(pTop, elementDocument);
        }
        // Without SCENE and ENTITY the document is rejected as a whole.
    }
}

void DocumentWalk::UnknownElement(XmlNode pChild, ElementId eParent, const char* szTail)
{
    std::vector<const char*> lsNames = ChildNames(eParent);
    const char* szSuggestion = SuggestName(pChild->Value(), lsNames.data(), lsNames.size(), true);
    Warn(pChild, "unknown-element",
         WithSuggestion("unknown element " + Quoted(pChild->Value()) + " " + PlaceOf(eParent),
                        szSuggestion) +
             szTail);
}

void DocumentWalk::Scene(XmlNode pScene)
{
    m_scene = SceneFacts();
    if (const char* szType = pScene->Attribute("type"))
    {
        const VocabularyAttribute* pType = FindAttribute(elementScene, "type");
        for (size_t i = 0; pType->aszValues[i]; ++i)
            if (EqualsNoCase(szType, pType->aszValues[i]))
                m_scene.szType = pType->aszValues[i];
    }
    // Whether the scene has a dynamic entity at all (usually one of the first).
    if (XmlNode pEntitySet = pScene->FirstChildElement("ENTITYSET"))
        for (XmlNode pNode = pEntitySet->FirstChild(); pNode && !m_scene.bDynamicEntity;
             pNode = pNode->NextSibling())
        {
            XmlNode pEntity = pNode->ToElement();
            if (pEntity && EqualsNoCase(pEntity->Value(), "ENTITY"))
            {
                const char* szStatic = pEntity->Attribute("static");
                m_scene.bDynamicEntity = szStatic && EqualsNoCase(szStatic, "false");
            }
        }

    Element(pScene, elementScene, Variant());

    DefaultFound(pScene, "CAMERA", "CAMERASET", "CAMERA", "camera");
    DefaultFound(pScene, "FOG", "FOGSET", "FOG", "fog");
}

void DocumentWalk::ElementFor(XmlNode pElement, ElementId eId, const VocabularyElement& spec,
                              const Variant& variant)
{
    AttributeTexts texts;
    Attributes(pElement, eId, spec, variant, texts);
    if (eId == elementLodModel || eId == elementLodSubMesh)
        Levels(pElement, eId, variant);
    else
        Children(pElement, eId, spec, variant);
    if (spec.eCheck != ValueCheck::none)
        CheckValues(pElement, spec.eCheck, variant, texts);
    if (eId == elementEntity)
        EntityStored(pElement, variant.uiBits);
}

void DocumentWalk::Attributes(XmlNode pElement, ElementId eId, const VocabularyElement& spec,
                              const Variant& variant, AttributeTexts& texts)
{
    const bool bBox = spec.eCheck == ValueCheck::customBox;
    const VocabularyAttribute* const* apByNumber = AttributesByNumber(eId);
    for (XmlAttribute pAttribute = pElement->FirstAttribute(); pAttribute;
         pAttribute = pAttribute->Next())
    {
        const char* szName = pAttribute->Name();
        const XmlName eName = pAttribute->NameId();
        const VocabularyAttribute* pSpec =
            eName != xmlNameNone ? apByNumber[eName] : FindAttribute(eId, szName);
        if (bBox)
        {
            const int iCorner = CornerOf(szName);
            if (iCorner >= 0)
                texts.aszCorner[iCorner] = pAttribute->Value();
        }
        if (!pSpec)
        {
            UnknownAttribute(pElement, spec, szName);
            continue;
        }
        if (!ReadFor(pSpec->uiReadFor, variant))
        {
            AttributeNotRead(pElement, szName, variant);
            continue;
        }
        if (pSpec->eType == ValueType::real || pSpec->eType == ValueType::integer)
            Number(pElement, szName, pAttribute->Value(), *pSpec);
        if ((eId == elementLodSubMesh && std::strcmp(szName, "meshCount") == 0) ||
            (eId == elementLodModel && std::strcmp(szName, "count") == 0))
            Count(pElement, szName, pAttribute->Value());
    }
}

void DocumentWalk::UnknownAttribute(XmlNode pElement, const VocabularyElement& spec,
                                    const char* szName)
{
    if (IsSchemaReference(szName))
        return;
    std::vector<const char*> lsNames;
    for (const VocabularyAttribute& known : spec.attributes)
        lsNames.push_back(known.szName);
    const char* szSuggestion = SuggestName(szName, lsNames.data(), lsNames.size(), true);
    Warn(pElement, "unknown-attribute",
         WithSuggestion("unknown attribute " + Quoted(szName) + " of " + pElement->Value(),
                        szSuggestion));
}

void DocumentWalk::AttributeNotRead(XmlNode pElement, const char* szName, const Variant& variant)
{
    Warn(pElement, "unknown-attribute",
         "attribute " + Quoted(szName) + " of " + pElement->Value() +
             " is not read: " + VariantWord(variant));
}

// A model has tens of submeshes and a few levels of detail. A count above a million
// (8 MB of submesh ranges for one model, each range written whether set or not) is no
// model's: it is a slip, however the file stores it.
const int iMostPlausibleCount = 1000000;

void DocumentWalk::Count(XmlNode pElement, const char* szName, const char* szText)
{
    const ScannedInt scanned = ScanInt(szText);
    if (scanned.bOk && !scanned.bOutOfRange && scanned.iValue > iMostPlausibleCount)
        Warn(pElement, "suspicious-value",
             Quoted(szName) + " = " + Quoted(szText) + " is read as " +
                 std::to_string(scanned.iValue) + ", more than any model has (at most " +
                 std::to_string(iMostPlausibleCount) + " expected)");
}

// A number in another form than the plain ones: what the writers read from it.
void DocumentWalk::NotPlainNumber(XmlNode pElement, const char* szName, const char* szText,
                                  const VocabularyAttribute& spec)
{
    const bool bReal = spec.eType == ValueType::real;
    std::string szWhat = Quoted(szName) + " = " + Quoted(szText);
    bool bOk;
    const char* pEnd;
    std::string szValue;
    double dValue = 0.0;
    if (bReal)
    {
        ScannedFloat scanned = ScanFloat(szText);
        bOk = scanned.bOk;
        pEnd = scanned.pEnd;
        dValue = scanned.fValue;
        szValue = NumberText(dValue);
    }
    else
    {
        ScannedInt scanned = ScanInt(szText);
        if (scanned.bOutOfRange)
            return; // the conversion refuses it with its own message
        bOk = scanned.bOk;
        pEnd = scanned.pEnd;
        szValue = std::to_string(scanned.iValue);
    }
    if (!bOk)
    {
        // A required number that is not one ends the conversion with its own message.
        if (!spec.bRequired)
            Warn(pElement, "number-suffix",
                 szWhat + " is not a number and is ignored (default: " + spec.szDefault + ")");
        return;
    }
    if (const char* szRest = Trailing(pEnd))
        Warn(pElement, "number-suffix",
             szWhat + " is read as " + szValue + "; the text " + Quoted(szRest) +
                 " after the number is ignored");
    if (bReal && !std::isfinite(dValue))
        Warn(pElement, "suspicious-value",
             szWhat + " is read as " + szValue + ", which is not a finite number");
}

void DocumentWalk::Children(XmlNode pElement, ElementId eId, const VocabularyElement& spec,
                            const Variant& variant)
{
    uint64_t uiSeen = 0; // one bit per child link that reads only the first element
    // The items of a large set that the view holds as a table are walked ahead on helper
    // threads; those with nothing to say are not walked again here.
    const XmlChildTable table = m_uiHelpers > 0 ? pElement->ChildTable() : XmlChildTable();
    if (table.Size() >= uiSlicedWalkItems)
    {
        const std::vector<char> lsSilent = SilentItems(table, eId, variant);
        for (size_t i = 0; i < table.Size(); ++i)
            if (XmlNode pChild = table[i].ToElement())
                Child(pElement, pChild, eId, spec, variant, lsSilent[i] != 0, uiSeen);
        return;
    }
    for (XmlNode pChild = pElement->FirstChildElement(); pChild;
         pChild = pChild->NextSiblingElement())
        Child(pElement, pChild, eId, spec, variant, false, uiSeen);
}

// One child element of pElement in document order: bSilent when walking it is known to say
// nothing.
void DocumentWalk::Child(XmlNode pElement, XmlNode pChild, ElementId eId,
                         const VocabularyElement& spec, const Variant& variant, bool bSilent,
                         uint64_t& uiSeen)
{
    const VocabularyChild* pLink = FindChildLink(eId, pChild);
    if (!pLink)
    {
        UnknownElement(pChild, eId);
        return;
    }
    if (!ReadFor(pLink->uiReadFor, variant))
    {
        ChildNotRead(pChild, variant);
        return;
    }
    if (pLink->eOccurs == Occurrence::first)
    {
        const uint64_t uiBit = uint64_t(1) << (pLink - spec.children.begin());
        if (uiSeen & uiBit)
        {
            SecondChild(pElement, pChild);
            return;
        }
        uiSeen |= uiBit;
    }
    if (!bSilent)
        Element(pChild, pLink->eId, variant);
}

void DocumentWalk::ChildNotRead(XmlNode pChild, const Variant& variant)
{
    Warn(pChild, "unknown-element",
         "element " + Quoted(pChild->Value()) + " is not read: " + VariantWord(variant));
}

void DocumentWalk::SecondChild(XmlNode pElement, XmlNode pChild)
{
    Warn(pChild, "duplicate-element",
         Format("second %s in %s is not read: only the first one is", pChild->Value(),
                pElement->Value()));
}

// Per item of the table: whether walking it, as Child would, says nothing. Each slice is
// walked with diagnostics that refuse every diagnostic (before a position is asked for), so
// an item counts as silent only when its walk ran to its end; anything else is walked again
// in order.
std::vector<char> DocumentWalk::SilentItems(const XmlChildTable& table, ElementId eId,
                                            const Variant& variant) const
{
    const size_t uiSize = table.Size();
    std::vector<char> lsSilent(uiSize, 0);
    const size_t uiSlices =
        std::max<size_t>(1, std::min({size_t(m_uiHelpers), uiMostWalkSlices, uiSize / 1024}));
    auto fnSlice = [&](size_t uiSlice)
    {
        try
        {
            std::ostream nullOut(nullptr);
            Diagnostics refusing(nullOut, nullOut);
            refusing.RefuseDiagnostics();
            DocumentWalk walk(refusing, 0);
            walk.m_scene = m_scene;
            const size_t uiEnd = uiSize * (uiSlice + 1) / uiSlices;
            for (size_t i = uiSize * uiSlice / uiSlices; i < uiEnd; ++i)
            {
                const XmlNode pChild = table[i].ToElement();
                const VocabularyChild* pLink = pChild ? FindChildLink(eId, pChild) : nullptr;
                if (!pLink)
                    continue;
                try
                {
                    walk.Element(pChild, pLink->eId, variant);
                    lsSilent[i] = 1;
                }
                catch (const DiagnosticRefused&)
                {
                    // It has something to say: walked again in order, which says it.
                }
            }
        }
        catch (...)
        {
            // Out of memory, say: the rest of the slice is walked in order, which fails alike.
        }
    };
    RunSlices(uiSlices, fnSlice);
    return lsSilent;
}

// LOD_MDL reads its first LODLEVEL and the element after it; LOD_SUBMESH its first
// LODLEVEL and every element after it. Either reads those whatever their names.
void DocumentWalk::Levels(XmlNode pElement, ElementId eId, const Variant& variant)
{
    const ElementId eLevel = Vocabulary(eId).children.begin()->eId;
    int iRead = 0;
    for (XmlNode pChild = pElement->FirstChildElement(); pChild;
         pChild = pChild->NextSiblingElement())
    {
        const bool bNamed = pChild->NameId() == tagLodLevel;
        const bool bRead = iRead == 0 ? bNamed : (eId == elementLodSubMesh || iRead == 1);
        if (!bRead)
        {
            if (bNamed)
                Warn(pChild, "duplicate-element",
                     "third LODLEVEL in LOD_MDL is not read: only the first two levels are");
            else
                UnknownElement(pChild, eId);
            continue;
        }
        if (!bNamed)
            UnknownElement(pChild, eId, "; it is read as a LODLEVEL all the same");
        ++iRead;
        Element(pChild, eLevel, variant);
    }
}

// Whether the float the writer reads from szMin lies above the one it reads from szMax
// (a missing attribute reads 0). Plain numbers that are clearly in order need no scan.
bool AboveAsRead(const char* szMin, const char* szMax, float& fMin, float& fMax)
{
    const char* const szZero = "0";
    szMin = szMin ? szMin : szZero;
    szMax = szMax ? szMax : szZero;
    if (std::strcmp(szMin, szMax) == 0)
        return false;
    // Plain numbers whose values one exact operation gives need no scan.
    double dMin = 0.0, dMax = 0.0;
    bool bExact = ReadShortDecimal(szMin, dMin) && ReadShortDecimal(szMax, dMax);
    if (!bExact)
    {
        const PlainDecimal plainMin = ReadPlainDecimal(szMin), plainMax = ReadPlainDecimal(szMax);
        bExact = IsPlainReal(plainMin) && IsPlainReal(plainMax) &&
                 ExactPlainValue(plainMin, dMin) && ExactPlainValue(plainMax, dMax);
    }
    if (bExact && dMin < dMax - 1e-12 * (std::fabs(dMin) + std::fabs(dMax)))
        return false; // the decimals are in order, and rounding keeps the order
    fMin = fMax = 0.0f;
    ScannedFloat scanned = ScanFloat(szMin);
    if (scanned.bOk)
        fMin = scanned.fValue;
    scanned = ScanFloat(szMax);
    if (scanned.bOk)
        fMax = scanned.fValue;
    return fMin > fMax;
}

// A float as the writer reads it: the value when the attribute holds a number.
bool ReadReal(XmlNode pElement, const char* szName, float& fValue)
{
    const char* szText = pElement->Attribute(szName);
    if (!szText)
        return false;
    ScannedFloat scanned = ScanFloat(szText);
    if (scanned.bOk)
        fValue = scanned.fValue;
    return scanned.bOk;
}

void DocumentWalk::CheckValues(XmlNode pElement, ValueCheck eCheck, const Variant& variant,
                               const AttributeTexts& texts)
{
    if (eCheck == ValueCheck::customBox)
    {
        // The six corners' texts, found in the pass over the attributes.
        const char* const* aszCorner = texts.aszCorner;
        std::string szAxes;
        for (int iAxis = 0; iAxis < 3; ++iAxis)
        {
            float fMin = 0.0f, fMax = 0.0f;
            if (AboveAsRead(aszCorner[iAxis], aszCorner[iAxis + 3], fMin, fMax))
                szAxes += std::string(szAxes.empty() ? "" : ", ") + char('x' + iAxis) + " (" +
                          NumberText(fMin) + " > " + NumberText(fMax) + ")";
        }
        if (!szAxes.empty())
            Warn(pElement, "suspicious-value",
                 "custom box minimum lies above its maximum on " + szAxes);
        return;
    }

    // Camera settings: only values that were read and are finite are judged here.
    float fNear = 0.0f, fFar = 0.0f;
    if (ReadReal(pElement, "near", fNear) && ReadReal(pElement, "far", fFar) &&
        std::isfinite(fNear) && std::isfinite(fFar) && fNear >= fFar)
        Warn(pElement, "suspicious-value",
             "camera near " + NumberText(fNear) + " is not below far " + NumberText(fFar));
    float fFov = 0.0f;
    const bool bPerspective =
        variant.uiBits == 0 || variant.uiBits == VariantBits(elementCamera, "persp");
    if (bPerspective && ReadReal(pElement, "fov", fFov) && std::isfinite(fFov) &&
        !(fFov > 0.0f && fFov < 180.0f))
        Warn(pElement, "suspicious-value",
             "perspective field of view " + NumberText(fFov) + " lies outside (0, 180)");
}

void DocumentWalk::EntityStored(XmlNode pEntity, uint32_t uiVariantBits)
{
    static const uint32_t uiLights = EntityKindBits(EntityKind::light);
    static const uint32_t uiEffect = EntityKindBits(EntityKind::effect);
    const bool bLight = (uiVariantBits & uiLights) != 0;
    const bool bEffect = uiVariantBits == uiEffect;
    // Models are stored in every scene that allows them.
    if (!m_scene.szType || !(bLight || bEffect))
        return;
    const char* szStatic = pEntity->Attribute("static");
    if (!szStatic)
        return; // rejected by the writers
    const bool bStatic = EqualsNoCase(szStatic, "true");
    const bool bMain = std::strcmp(m_scene.szType, "main") == 0;
    const bool bOutsideMain = !bMain && bLight;
    const bool bNoEntitySet = bMain && (bLight || (bEffect && bStatic)) && !m_scene.bDynamicEntity;
    if (!bOutsideMain && !bNoEntitySet)
        return;

    const char* szName = pEntity->Attribute("name");
    std::string szWhat =
        std::string(pEntity->Attribute("type")) + (szName ? " " + Quoted(szName) : std::string());
    if (bOutsideMain)
        Warn(pEntity, "entity-not-stored",
             szWhat + " is not stored: the chunk of a " + m_scene.szType +
                 " scene holds no lights (only the dynamic chunk of a main scene does)");
    else
        Warn(pEntity, "entity-not-stored",
             szWhat + " is not stored: the scene has no dynamic entity, so its dynamic chunk, " +
                 "which holds " + (bLight ? "the lights" : "the effects") +
                 ", writes no entity set (entity count 0)");
}

void DocumentWalk::DefaultFound(XmlNode pScene, const char* szDefault, const char* szSet,
                                const char* szItem, const char* szKind)
{
    XmlNode pSettings = pScene->FirstChildElement("SETTINGS");
    XmlNode pDefault = pSettings ? pSettings->FirstChildElement(szDefault) : nullptr;
    const char* szName = pDefault ? pDefault->Attribute("name") : nullptr;
    if (!szName)
        return;
    std::vector<const char*> lsNames;
    if (XmlNode pSet = pScene->FirstChildElement(szSet))
        for (XmlNode pNode = pSet->FirstChild(); pNode; pNode = pNode->NextSibling())
        {
            XmlNode pItem = pNode->ToElement();
            const char* szItemName = pItem ? pItem->Attribute("name") : nullptr;
            if (!szItemName || !EqualsNoCase(pItem->Value(), szItem))
                continue;
            if (std::strcmp(szItemName, szName) == 0)
                return;
            lsNames.push_back(szItemName);
        }
    const char* szSuggestion = SuggestName(szName, lsNames.data(), lsNames.size(), true);
    Warn(pDefault, "default-not-found",
         WithSuggestion(std::string("default ") + szKind + " " + Quoted(szName) + " names no " +
                            szKind + " of the scene",
                        szSuggestion));
}
} // namespace

void CheckDocumentVocabulary(Diagnostics& diagnostics, const XmlDocumentView& doc,
                             unsigned uiHelpers)
{
    DocumentWalk(diagnostics, uiHelpers).Document(doc);
}

void WarnUnreachedTreeObjects(Diagnostics& diagnostics, const RenderBSPTree& tree,
                              const TreeObjectList& lsObjects, XmlNode pScene)
{
    if (lsObjects.empty())
        return;
    // The static chunk holds only the static models, numbered by their position.
    std::vector<bool> lsReached(lsObjects.size(), false);
    for (uint32_t i = 0; i < tree.IndexCount(); ++i)
        if (tree.IndexTable()[i] < lsReached.size())
            lsReached[tree.IndexTable()[i]] = true;
    bool bAllReached = true;
    for (const TreeObject& object : lsObjects)
        bAllReached = bAllReached && object.uiEntityIndex < lsReached.size() &&
                      lsReached[object.uiEntityIndex];
    if (bAllReached || !pScene)
        return;

    XmlNode pEntitySet = pScene->FirstChildElement("ENTITYSET");
    uint32_t uiIndex = 0;
    for (XmlNode pNode = pEntitySet ? pEntitySet->FirstChild() : nullptr; pNode;
         pNode = pNode->NextSibling())
    {
        XmlNode pEntity = pNode->ToElement();
        if (!pEntity || !EqualsNoCase(pEntity->Value(), "ENTITY"))
            continue;
        const char* szType = pEntity->Attribute("type");
        const char* szStatic = pEntity->Attribute("static");
        if (!szType || !szStatic || !EqualsNoCase(szType, "model") ||
            !EqualsNoCase(szStatic, "true"))
            continue;
        if (uiIndex < lsReached.size() && !lsReached[uiIndex])
        {
            const char* szName = pEntity->Attribute("name");
            diagnostics.Diagnose(
                Severity::warning, pEntity, "tree-unreached",
                "static model " + Quoted(szName ? szName : "") +
                    " lies in no leaf of the stored tree, so the tree never finds it");
        }
        ++uiIndex;
    }
}

} // namespace veltrask
