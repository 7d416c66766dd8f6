/*
 * Looks up children and attributes of XML nodes and reads numbers from attribute text. The Query
 * functions serve optional values: a missing or unreadable attribute leaves the caller's variable
 * as it was. The ReadRequired functions fail with a message in the same cases. An integer that is
 * out of range fails in both families.
 */
#include "veltrask/xmlread.h"

#include "veltrask/context.h"
#include "veltrask/numbers.h"
#include "veltrask/strutil.h"

#include <cstring>

namespace veltrask
{

// A null parent gives null, so the result of one lookup can be passed straight into the next, as
// WriteSceneChunk does with SETTINGS and its defaults.
XmlNode FindChild(XmlNode pParent, const char* szName)
{
    return pParent ? pParent->FirstChildElement(szName) : nullptr;
}

// Unlike FindChild, this needs a parent that is not null.
void FindChildren(XmlNode pParent, const char* const* aszNames, size_t uiCount, XmlNode* apChildren)
{
    pParent->ChildElements(aszNames, uiCount, apChildren);
}

void FindAttributes(XmlNode pElement, const char* const* aszNames, size_t uiCount,
                    const char** aszValues)
{
    pElement->Attributes(aszNames, uiCount, aszValues);
}

bool IsItem(XmlNode pNode, const char* szName)
{
    // The element test keeps out a comment or text node whose content happens to equal the name.
    return pNode && pNode->ToElement() && EqualsNoCase(pNode->Value(), szName);
}

bool IsItem(XmlNode pNode, XmlName eName)
{
    // The exact spelling has the name's number; any other spelling is compared as text.
    if (!pNode)
        return false;
    // A node that has a number is decided by it alone; the slower text comparison is left for
    // nodes without one.
    const XmlName eNodeName = pNode->NameId();
    if (eNodeName != xmlNameNone)
        return eNodeName == eName;
    return pNode->ToElement() && EqualsNoCase(pNode->Value(), XmlNameText(eName));
}

// A missing attribute counts as not equal and is no error.
bool AttributeIs(XmlNode pElement, const char* szName, const char* szValue)
{
    const char* szText = pElement->Attribute(szName);
    return szText && EqualsNoCase(szText, szValue);
}

namespace
{
// Never returns, so callers may use the scanned value right after their check.
[[noreturn]] void FailMissingNumber(ConversionContext& ctx, XmlNode pElement, const char* szName)
{
    ctx.Diag().Fail(pElement, Format("ERROR: Attribute \"%s\" of %s is missing or not a number!\n",
                                     szName, pElement->Value()));
}

// The integer of an attribute that holds one; a value that does not fit 32 bits fails.
ScannedInt ScanIntAttribute(ConversionContext& ctx, XmlNode pElement, const char* szName,
                            const char* szText)
{
    // Text that is no integer comes back with bOk false, and the caller decides whether that
    // matters. A number such as 99999999999 fails here at once, even for an optional attribute,
    // rather than being silently replaced by the default.
    ScannedInt scanned = ScanInt(szText);
    if (scanned.bOk && scanned.bOutOfRange)
        ctx.Diag().Fail(pElement, Format("ERROR: Attribute \"%s\" of %s is out of range (%s)!\n",
                                         szName, pElement->Value(), szText));
    return scanned;
}
} // namespace

void QueryFloat(XmlNode pElement, const char* szName, float& fValue)
{
    QueryFloatText(pElement->Attribute(szName), fValue);
}

void QueryFloat(XmlNode pElement, XmlName eName, float& fValue)
{
    QueryFloatText(pElement->Attribute(eName), fValue);
}

void QueryInt(ConversionContext& ctx, XmlNode pElement, XmlName eName, int& iValue)
{
    const char* szText = pElement->Attribute(eName);
    if (!szText)
        return;
    ScannedInt scanned = ScanIntAttribute(ctx, pElement, XmlNameText(eName), szText);
    if (scanned.bOk)
        iValue = scanned.iValue;
}

// The caller must set fValue to its default beforehand, since nothing is stored on failure.
void QueryFloatText(const char* szText, float& fValue)
{
    if (!szText)
        return;
    ScannedFloat scanned = ScanFloat(szText);
    if (scanned.bOk)
        fValue = scanned.fValue;
}

void QueryInt(ConversionContext& ctx, XmlNode pElement, const char* szName, int& iValue)
{
    const char* szText = pElement->Attribute(szName);
    if (!szText)
        return;
    ScannedInt scanned = ScanIntAttribute(ctx, pElement, szName, szText);
    if (scanned.bOk)
        iValue = scanned.iValue;
}

float ReadRequiredFloat(ConversionContext& ctx, XmlNode pElement, const char* szName)
{
    return ReadRequiredFloatText(ctx, pElement, szName, pElement->Attribute(szName));
}

// Takes text already fetched, so ReadRequiredVector can look up three attributes in one call;
// szName serves only the message.
float ReadRequiredFloatText(ConversionContext& ctx, XmlNode pElement, const char* szName,
                            const char* szText)
{
    ScannedFloat scanned = szText ? ScanFloat(szText) : ScannedFloat{false, 0.0f, nullptr};
    if (!scanned.bOk)
        FailMissingNumber(ctx, pElement, szName);
    return scanned.fValue;
}

int ReadRequiredInt(ConversionContext& ctx, XmlNode pElement, const char* szName)
{
    const char* szText = pElement->Attribute(szName);
    // Missing text is treated as a failed scan, so both cases end in the same message.
    ScannedInt scanned = szText ? ScanIntAttribute(ctx, pElement, szName, szText)
                                : ScannedInt{false, 0, nullptr, false};
    if (!scanned.bOk)
        FailMissingNumber(ctx, pElement, szName);
    return scanned.iValue;
}

XmlNode RequireChild(ConversionContext& ctx, XmlNode pParent, const char* szName)
{
    return RequireFoundChild(ctx, pParent, FindChild(pParent, szName), szName);
}

// For a child already looked up, for instance by FindChildren. The message reads the parent's
// name, so pParent must not be null when the child is missing.
XmlNode RequireFoundChild(ConversionContext& ctx, XmlNode pParent, XmlNode pChild,
                          const char* szName)
{
    if (!pChild)
        ctx.Diag().Fail(pParent,
                        Format("ERROR: Element %s is missing in %s!\n", szName, pParent->Value()));
    return pChild;
}

} // namespace veltrask
