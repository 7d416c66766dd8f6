/*
 * Helpers for reading elements and attributes from a TinyXML tree. The plain lookups answer a
 * missing item with null, false or an unchanged variable, while the required ones report it
 * through the conversion context, naming the element concerned. Element names in IsItem and values
 * in AttributeIs are compared without regard to case; attribute and child lookups use TinyXML's
 * exact match.
 */
#include "xmlread.h"

#include "context.h"
#include "strutil.h"

const TiXmlElement* FindChild(const TiXmlNode* pParent, const char* szName)
{
    return pParent ? pParent->FirstChildElement(szName) : nullptr;
}

bool IsItem(const TiXmlNode* pNode, const char* szName)
{
    // ToElement rules out text and comments, whose Value() is their content and might equal the
    // name.
    return pNode && pNode->ToElement() && EqualsNoCase(pNode->Value(), szName);
}

bool AttributeIs(const TiXmlElement* pElement, const char* szName, const char* szValue)
{
    const char* szText = pElement->Attribute(szName);
    return szText && EqualsNoCase(szText, szValue);
}

void QueryFloat(const TiXmlElement* pElement, const char* szName, float& fValue)
{
    // The status is dropped on purpose of the reference parameter: if the attribute is missing or
    // not a number, fValue keeps the caller's default.
    pElement->QueryFloatAttribute(szName, &fValue);
}

void QueryInt(const TiXmlElement* pElement, const char* szName, int& iValue)
{
    pElement->QueryIntAttribute(szName, &iValue);
}

namespace
{
// Serves both causes, an absent attribute and one that does not parse. [[noreturn]] holds only as
// long as ctx.Fail does not return.
[[noreturn]] void FailMissingNumber(ConversionContext& ctx, const TiXmlElement* pElement,
                                    const char* szName)
{
    ctx.Fail(pElement, Format("ERROR: Attribute \"%s\" of %s is missing or not a number!\n", szName,
                              pElement->Value()));
}
} // namespace

float ReadRequiredFloat(ConversionContext& ctx, const TiXmlElement* pElement, const char* szName)
{
    float fValue = 0.0f;
    if (pElement->QueryFloatAttribute(szName, &fValue) != TIXML_SUCCESS)
        FailMissingNumber(ctx, pElement, szName);
    return fValue;
}

int ReadRequiredInt(ConversionContext& ctx, const TiXmlElement* pElement, const char* szName)
{
    int iValue = 0;
    if (pElement->QueryIntAttribute(szName, &iValue) != TIXML_SUCCESS)
        FailMissingNumber(ctx, pElement, szName);
    return iValue;
}

// pParent must not be null here, although FindChild accepts that: the message takes the parent's
// name.
const TiXmlElement* RequireChild(ConversionContext& ctx, const TiXmlElement* pParent,
                                 const char* szName)
{
    const TiXmlElement* pChild = FindChild(pParent, szName);
    if (!pChild)
        ctx.Fail(pParent,
                 Format("ERROR: Element %s is missing in %s!\n", szName, pParent->Value()));
    return pChild;
}
