// Reading the XML tree: element lookup, item tests and attribute queries.
//
// Element names are matched case-sensitively when a child is looked up by name; the
// names of items inside a set and all attribute values compare without regard to case.
// Numbers are read with the results of TinyXML's own queries (numbers.h), which leave the
// target unchanged when the attribute is missing or is not a number; where no default
// exists the Read* helpers below make the attribute required. An integer whose digits
// denote a value outside the 32-bit signed range is refused wherever it is read:
//   ERROR: Attribute "<name>" of <ELEMENT> is out of range (<text>)!
// with the location line, exit status 1.
#pragma once

#include "veltrask/xmlview.h"
#include <cstddef>
#include <cstdint>

namespace veltrask
{

class ConversionContext;

// First child element with exactly this name, or null.
XmlNode FindChild(XmlNode pParent, const char* szName);
inline XmlNode FindChild(XmlNode pParent, XmlName eName)
{
    return pParent ? pParent->FirstChildElement(eName) : nullptr;
}

// The first child element of each of the uiCount names, exactly as FindChild finds it,
// in one walk over the children; null where there is none.
void FindChildren(XmlNode pParent, const char* const* aszNames, size_t uiCount,
                  XmlNode* apChildren);
template <size_t n>
void FindChildren(XmlNode pParent, const char* const (&aszNames)[n], XmlNode (&apChildren)[n])
{
    FindChildren(pParent, aszNames, n, apChildren);
}
// The same by the names' numbers: apChildren[i] is the first child of the name of slot i.
inline void FindChildren(XmlNode pParent, const XmlNameSlots& slots, XmlNode* apChildren)
{
    pParent->ChildElements(slots, apChildren);
}

// The value of each of the uiCount attributes, exactly as pElement->Attribute(name)
// gives it (null where absent), in one walk over the element's attributes.
void FindAttributes(XmlNode pElement, const char* const* aszNames, size_t uiCount,
                    const char** aszValues);
template <size_t n>
void FindAttributes(XmlNode pElement, const char* const (&aszNames)[n], const char* (&aszValues)[n])
{
    FindAttributes(pElement, aszNames, n, aszValues);
}
// The same by the names' numbers: aszValues[i] is the value of the name of slot i.
inline void FindAttributes(XmlNode pElement, const XmlNameSlots& slots, const char** aszValues)
{
    pElement->Attributes(slots, aszValues);
}

// One read of a byte the program owns, so that the processor has the translation of its
// page when the prefetches of the lines around it come: some processors drop a prefetch
// whose page is not in their translation buffer, and the records of a large document span
// far more pages than that buffer holds. A read that misses waits for memory, unlike a
// prefetch, so it is worth it only where several reads of one page would wait otherwise.
inline void TouchPage(const void* p)
{
    (void)*static_cast<const volatile unsigned char*>(p);
}

// A hint to the processor to fetch the bytes from pNode on, before they are read. The view
// keeps a node's children right after the node, so walking the tree in document order is
// faster when the next node's bytes are asked for while the current one is worked on. A
// hint only: addresses that are no memory of the program are never read.
inline void PrefetchBytes(const void* p, size_t uiBytes)
{
    uintptr_t uiAddress = reinterpret_cast<uintptr_t>(p);
    for (uintptr_t uiEnd = uiAddress + uiBytes; uiAddress < uiEnd; uiAddress += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(uiAddress));
}

inline void PrefetchNode(XmlNode pNode, size_t uiBytes)
{
    PrefetchBytes(pNode.Address(), uiBytes);
}

// The same for an element's attributes and its start tag's text (its name and what follows
// it), whose addresses its own bytes give: fetch its node a little earlier.
inline void PrefetchStartTag(XmlNode pElement)
{
    if (XmlAttribute pAttribute = pElement->FirstAttribute())
        __builtin_prefetch(pAttribute.Address());
    const uintptr_t uiName = reinterpret_cast<uintptr_t>(pElement->Value());
    __builtin_prefetch(reinterpret_cast<const void*>(uiName));
    __builtin_prefetch(reinterpret_cast<const void*>(uiName + 64));
}

// True when the node is an element whose name equals szName without regard to case.
bool IsItem(XmlNode pNode, const char* szName);

// True when the node is an element of this name, or of its spelling in another letter case.
bool IsItem(XmlNode pNode, XmlName eName);

// True when the attribute exists and equals szValue without regard to case.
bool AttributeIs(XmlNode pElement, const char* szName, const char* szValue);

// Query helpers: change the target only when the attribute holds a number.
void QueryFloat(XmlNode pElement, const char* szName, float& fValue);
void QueryInt(ConversionContext& ctx, XmlNode pElement, const char* szName, int& iValue);
// The same for a listed name.
void QueryFloat(XmlNode pElement, XmlName eName, float& fValue);
void QueryInt(ConversionContext& ctx, XmlNode pElement, XmlName eName, int& iValue);

// The same on an attribute text found before (szText null: the attribute is absent).
void QueryFloatText(const char* szText, float& fValue);

// A numeric attribute without a default: when it is missing or not a number, prints
//   ERROR: Attribute "<name>" of <ELEMENT> is missing or not a number!
// with the location line and ends the conversion with exit status 1.
float ReadRequiredFloat(ConversionContext& ctx, XmlNode pElement, const char* szName);
int ReadRequiredInt(ConversionContext& ctx, XmlNode pElement, const char* szName);
// The same on the text of pElement's attribute szName, found before (null: absent).
float ReadRequiredFloatText(ConversionContext& ctx, XmlNode pElement, const char* szName,
                            const char* szText);

// A child element without a default: when it is missing, prints
//   ERROR: Element <CHILD> is missing in <ELEMENT>!
// with the location line of the parent and ends the conversion with exit status 1.
XmlNode RequireChild(ConversionContext& ctx, XmlNode pParent, const char* szName);
// The same for a child that FindChildren looked up (pChild null: it is missing).
XmlNode RequireFoundChild(ConversionContext& ctx, XmlNode pParent, XmlNode pChild,
                          const char* szName);

} // namespace veltrask
