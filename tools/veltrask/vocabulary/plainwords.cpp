#include "veltrask/plainwords.h"

#include "veltrask/context.h"
#include "veltrask/failure.h"
#include "veltrask/strutil.h"
#include "veltrask/vocabulary.h"

#include <cmath>
#include <cstring>
#include <string>
#include "veltrask/xmlview.h"

namespace veltrask
{

namespace
{
std::string Quoted(const char* szText)
{
    return std::string("\"") + szText + "\"";
}

std::string Number(float fValue)
{
    return Format("%g", double(fValue));
}

void Explain(ConversionContext& ctx, XmlNode pNode, const std::string& szText)
{
    ctx.Diagnose(Severity::error, pNode, "", szText);
}

const VocabularyAttribute* AttributeSpec(XmlNode pElement, const char* szAttribute)
{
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
        if (i > 0)
            szText += i + 1 == n ? szOr : ", ";
        szText += Quoted(spec.aszValues[i]);
    }
    return szText;
}
} // namespace

void ExplainIfMissing(ConversionContext& ctx, XmlNode pElement, const char* szAttribute,
                      const char* szValue)
{
    if (szValue)
        return;
    std::string szText =
        std::string(pElement->Value()) + " has no " + Quoted(szAttribute) + " attribute";
    const VocabularyAttribute* pSpec = AttributeSpec(pElement, szAttribute);
    if (pSpec && pSpec->eType == ValueType::enumeration)
        szText += "; it must be " + Alternatives(*pSpec, " or ");
    else
        szText += ", which is required";
    Explain(ctx, pElement, szText);
}

void ExplainIfNoChild(ConversionContext& ctx, XmlNode pParent, const char* szChild,
                      XmlNode pChild)
{
    if (pChild)
        return;
    Explain(ctx, pParent,
            std::string(pParent->Value()) + " has no " + szChild + " element, which is required");
}

void ExplainWrongValue(ConversionContext& ctx, XmlNode pElement,
                       const char* szAttribute)
{
    const char* szValue = pElement->Attribute(szAttribute);
    const VocabularyAttribute* pSpec = AttributeSpec(pElement, szAttribute);
    if (!szValue || !pSpec || !pSpec->aszValues)
        return;
    const size_t n = ValueCount(*pSpec);
    std::string szText = std::string(pSpec->szSubject) + " " + Quoted(szValue) + " is ";
    if (n == 1)
        szText += "not " + Quoted(pSpec->aszValues[0]);
    else if (n == 2)
        szText += "neither " + Quoted(pSpec->aszValues[0]) + " nor " + Quoted(pSpec->aszValues[1]);
    else
        szText += "not " + Alternatives(*pSpec, " or ");
    if (const char* szSuggestion = SuggestName(szValue, pSpec->aszValues, n, false))
        szText += ", did you mean " + Quoted(szSuggestion) + "?";
    Explain(ctx, pElement, szText);
}

void ExplainStaticOutsideMain(ConversionContext& ctx, XmlNode pEntity)
{
    XmlNode pSet = pEntity->Parent();
    XmlNode pScene = pSet ? pSet->Parent()->ToElement() : nullptr;
    const char* szSceneType = pScene ? pScene->Attribute("type") : nullptr;
    Explain(ctx, pEntity,
            std::string("static=\"true\" is allowed only in a main scene, and this scene's type "
                        "is ") +
                Quoted(szSceneType ? szSceneType : "") + "; a static entity needs type \"main\"");
}

void ExplainSubMeshRange(ConversionContext& ctx, XmlNode pEntry, int iIndex,
                         float fStart, float fEnd)
{
    Explain(ctx, pEntry,
            "submesh " + std::to_string(iIndex) + " has the range start " + Number(fStart) +
                ", end " + Number(fEnd) +
                "; a range is unset (both -1), ordered (start <= end) or open (start >= 0 "
                "and end -1)");
}

void ExplainTextureIdLength(ConversionContext& ctx, XmlNode pColorMap,
                            const char* szAttribute, const char* szTex)
{
    const size_t uiLength = std::strlen(szTex);
    if (uiLength == 4)
        return;
    Explain(ctx, pColorMap,
            Quoted(szAttribute) + " " + Quoted(szTex) + " has " + std::to_string(uiLength) +
                " characters; a texture identifier has exactly 4");
}

void ExplainColorChannel(ConversionContext& ctx, XmlNode pColor, const char* szChannel,
                         int iValue)
{
    if (iValue >= 0 && iValue < 256)
        return;
    std::string szText = "colour channel " + Quoted(szChannel) + " is " + std::to_string(iValue);
    if (!pColor->Attribute(szChannel))
        szText += " (taken from the channel before it)";
    Explain(ctx, pColor, szText + "; a channel lies in 0 to 255");
}

void ExplainNegative(ConversionContext& ctx, XmlNode pElement, const char* szAttribute,
                     float fValue)
{
    if (fValue >= 0.0f)
        return;
    Explain(ctx, pElement,
            std::string(pElement->Value()) + " " + Quoted(szAttribute) + " is " +
                (std::isnan(fValue) ? std::string("not a number") : Number(fValue)) +
                "; it must be a number of at least 0");
}

void ExplainParticleScale(ConversionContext& ctx, XmlNode pScale, float fScaleX,
                          float fScaleY)
{
    Explain(ctx, pScale,
            "particle scale x " + Number(fScaleX) + ", y " + Number(fScaleY) +
                ": both must be above 0");
}

void ExplainTreeFailure(ConversionContext& ctx, XmlNode pScene,
                        const RequirementFailure& failure, const Vec3& vMin, const Vec3& vMax)
{
    if (failure.Condition() != "!((pNode->pChild[0]==NULL)&&(pNode->pChild[1]==NULL))")
        return;
    Explain(ctx, pScene,
            "the static tree cannot be built: no static model's box overlaps either half of "
            "the box (" +
                Number(vMin.x) + ", " + Number(vMin.y) + ", " + Number(vMin.z) + ")-(" +
                Number(vMax.x) + ", " + Number(vMax.y) + ", " + Number(vMax.z) +
                "); a custom box whose minimum lies above its maximum overlaps no box");
}

} // namespace veltrask
