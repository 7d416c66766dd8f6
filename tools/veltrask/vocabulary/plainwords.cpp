/*
 * Words the error messages for values of a document that are missing, unknown or out of range, and
 * hands each to Diagnostics as an error tied to the node concerned. Some functions take a value
 * already read and return silently when it is acceptable, so they can be called on every value;
 * the others report at once and rely on the caller's own test. Allowed words and subjects come
 * from the vocabulary tables through AttributeSpec, so these texts follow a change of the tables.
 * The Explain functions return nothing, so the caller must decide by itself how to go on.
 */
#include "veltrask/plainwords.h"

#include "veltrask/diagnostics.h"
#include "veltrask/strutil.h"
#include "veltrask/vocabulary.h"

#include "veltrask/xmlview.h"
#include <cmath>
#include <cstring>
#include <string>

namespace veltrask
{

namespace
{
// szText must not be null, since it is appended to a std::string; callers replace a missing text
// first, as ExplainStaticOutsideMain does.
std::string Quoted(const char* szText)
{
    return std::string("\"") + szText + "\"";
}

std::string Number(float fValue)
{
    // %g keeps six significant digits and drops trailing zeros: 0.1f prints as 0.1 and -1.0f as
    // -1.
    return Format("%g", double(fValue));
}

void Explain(Diagnostics& diagnostics, XmlNode pNode, const std::string& szText)
{
    diagnostics.Diagnose(Severity::error, pNode, "", szText);
}

const VocabularyAttribute* AttributeSpec(XmlNode pElement, const char* szAttribute)
{
    // The element's name alone is not enough, since names such as SETTINGS recur; VocabularyOf
    // decides by the parents. The result is null for an unknown element as well as for an unknown
    // attribute, so callers must test it.
    ElementId eId = VocabularyOf(pElement);
    return eId == elementCount ? nullptr : FindAttribute(eId, szAttribute);
}

// "one of "a", "b" and "c"", ""a" or "b"", ""a"".
std::string Alternatives(const VocabularyAttribute& spec, const char* szOr)
{
    const size_t n = ValueCount(spec);
    std::string szText = n > 2 ? "one of " : "";
    for (size_t i = 0; i < n; ++i)
    {
        // The last word gets szOr in front, the others a comma: three words give one of "a", "b"
        // or "c" when szOr is " or ".
        if (i > 0)
            szText += i + 1 == n ? szOr : ", ";
        szText += Quoted(spec.aszValues[i]);
    }
    return szText;
}
} // namespace

void ExplainIfMissing(Diagnostics& diagnostics, XmlNode pElement, const char* szAttribute,
                      const char* szValue)
{
    // Only a null pointer counts as missing; an attribute that is present but empty passes here.
    if (szValue)
        return;
    std::string szText =
        std::string(pElement->Value()) + " has no " + Quoted(szAttribute) + " attribute";
    const VocabularyAttribute* pSpec = AttributeSpec(pElement, szAttribute);
    // A missing enumerated attribute is answered with its allowed words; an attribute the tables
    // do not know gets the plain sentence.
    if (pSpec && pSpec->eType == ValueType::enumeration)
        szText += "; it must be " + Alternatives(*pSpec, " or ");
    else
        szText += ", which is required";
    Explain(diagnostics, pElement, szText);
}

void ExplainIfNoChild(Diagnostics& diagnostics, XmlNode pParent, const char* szChild,
                      XmlNode pChild)
{
    if (pChild)
        return;
    Explain(diagnostics, pParent,
            std::string(pParent->Value()) + " has no " + szChild + " element, which is required");
}

void ExplainWrongValue(Diagnostics& diagnostics, XmlNode pElement, const char* szAttribute)
{
    const char* szValue = pElement->Attribute(szAttribute);
    const VocabularyAttribute* pSpec = AttributeSpec(pElement, szAttribute);
    // Without a value, a table row or a list of words there is nothing to compare with, so no
    // message is made.
    if (!szValue || !pSpec || !pSpec->aszValues)
        return;
    const size_t n = ValueCount(*pSpec);
    std::string szText = std::string(pSpec->szSubject) + " " + Quoted(szValue) + " is ";
    // One allowed word is the case of an object's static flag: "true" is reported as not "false".
    if (n == 1)
        szText += "not " + Quoted(pSpec->aszValues[0]);
    else if (n == 2)
        szText += "neither " + Quoted(pSpec->aszValues[0]) + " nor " + Quoted(pSpec->aszValues[1]);
    else
        szText += "not " + Alternatives(*pSpec, " or ");
    // The last argument says that case does not matter, so a word that differs from the value only
    // in case is not offered.
    if (const char* szSuggestion = SuggestName(szValue, pSpec->aszValues, n, false))
        szText += ", did you mean " + Quoted(szSuggestion) + "?";
    Explain(diagnostics, pElement, szText);
}

void ExplainStaticOutsideMain(Diagnostics& diagnostics, XmlNode pEntity)
{
    // The scene is two levels above the entity: the parent is the entity set, and the parent of
    // that is the scene.
    XmlNode pSet = pEntity->Parent();
    XmlNode pScene = pSet ? pSet->Parent()->ToElement() : nullptr;
    const char* szSceneType = pScene ? pScene->Attribute("type") : nullptr;
    Explain(diagnostics, pEntity,
            std::string("static=\"true\" is allowed only in a main scene, and this scene's type "
                        "is ") +
                Quoted(szSceneType ? szSceneType : "") + "; a static entity needs type \"main\"");
}

void ExplainSubMeshRange(Diagnostics& diagnostics, XmlNode pEntry, int iIndex, float fStart,
                         float fEnd)
{
    // Reports without testing. Start 5 with end 3 breaks the order, while start 5 with end -1 is
    // an open range.
    Explain(diagnostics, pEntry,
            "submesh " + std::to_string(iIndex) + " has the range start " + Number(fStart) +
                ", end " + Number(fEnd) +
                "; a range is unset (both -1), ordered (start <= end) or open (start >= 0 "
                "and end -1)");
}

void ExplainTextureIdLength(Diagnostics& diagnostics, XmlNode pColorMap, const char* szAttribute,
                            const char* szTex)
{
    // strlen counts bytes up to the NUL, so a character stored in two bytes counts twice.
    const size_t uiLength = std::strlen(szTex);
    if (uiLength == 4)
        return;
    Explain(diagnostics, pColorMap,
            Quoted(szAttribute) + " " + Quoted(szTex) + " has " + std::to_string(uiLength) +
                " characters; a texture identifier has exactly 4");
}

void ExplainColorChannel(Diagnostics& diagnostics, XmlNode pColor, const char* szChannel,
                         int iValue)
{
    if (iValue >= 0 && iValue < 256)
        return;
    std::string szText = "colour channel " + Quoted(szChannel) + " is " + std::to_string(iValue);
    // An omitted channel repeats the one before it, so r="300" alone makes g fail too; the note
    // tells the reader why a channel that is not in the document is reported.
    if (!pColor->Attribute(szChannel))
        szText += " (taken from the channel before it)";
    Explain(diagnostics, pColor, szText + "; a channel lies in 0 to 255");
}

void ExplainNegative(Diagnostics& diagnostics, XmlNode pElement, const char* szAttribute,
                     float fValue)
{
    // The test is written as >= because every comparison with NaN is false: NaN falls through to
    // the message, which then names it in words.
    if (fValue >= 0.0f)
        return;
    Explain(diagnostics, pElement,
            std::string(pElement->Value()) + " " + Quoted(szAttribute) + " is " +
                (std::isnan(fValue) ? std::string("not a number") : Number(fValue)) +
                "; it must be a number of at least 0");
}

void ExplainParticleScale(Diagnostics& diagnostics, XmlNode pScale, float fScaleX, float fScaleY)
{
    Explain(diagnostics, pScale,
            "particle scale x " + Number(fScaleX) + ", y " + Number(fScaleY) +
                ": both must be above 0");
}

void ExplainEmptyTreeSplit(Diagnostics& diagnostics, XmlNode pScene, const Vec3& vMin,
                           const Vec3& vMax)
{
    // The corners are printed as passed in, so a reader can spot an axis whose minimum exceeds its
    // maximum.
    Explain(diagnostics, pScene,
            "the static tree cannot be built: no static model's box overlaps either half of "
            "the box (" +
                Number(vMin.x) + ", " + Number(vMin.y) + ", " + Number(vMin.z) + ")-(" +
                Number(vMax.x) + ", " + Number(vMax.y) + ", " + Number(vMax.z) +
                "); a custom box whose minimum lies above its maximum overlaps no box");
}

} // namespace veltrask
