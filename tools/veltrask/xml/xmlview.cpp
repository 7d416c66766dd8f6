/*
 * Offers one read-only interface over XML that was parsed by either pugixml or TinyXML. Nodes and
 * attributes are small handles, a pointer to a record plus the view it belongs to, and the queries
 * branch on the backend behind them. ParseXmlView tries the pugixml builder first and falls back
 * to TinyXML, noting the reason in the result. Handles refer to data that the view holds, so they
 * must not outlive it. Position queries may move a cursor kept in the view, although they are
 * const.
 */
#include "veltrask/xmlview.h"

#include "veltrask/tinyxmlrules.h"
#include "xmlbuild.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tinyxml.h>

namespace veltrask
{

// ---------------------------------------------------------------------------------------
// Nodes and attributes: handles on pugixml's or TinyXML's own
// ---------------------------------------------------------------------------------------

namespace
{
const TiXmlNode* TinyNode(const void* p)
{
    return static_cast<const TiXmlNode*>(p);
}

const TiXmlAttribute* TinyAttribute(const void* p)
{
    return static_cast<const TiXmlAttribute*>(p);
}
} // namespace

const char* XmlAttribute::TinyName() const
{
    return TinyAttribute(m_pAttribute)->Name();
}

const char* XmlAttribute::TinyValue() const
{
    return TinyAttribute(m_pAttribute)->Value();
}

XmlAttribute XmlAttribute::TinyNext() const
{
    return XmlAttribute(TinyAttribute(m_pAttribute)->Next(), m_pView);
}

XmlNodeKind XmlNode::TinyKind() const
{
    switch (TinyNode(m_pNode)->Type())
    {
    case TiXmlNode::TINYXML_ELEMENT:
        return XmlNodeKind::element;
    case TiXmlNode::TINYXML_TEXT:
        return XmlNodeKind::text;
    case TiXmlNode::TINYXML_COMMENT:
        return XmlNodeKind::comment;
    case TiXmlNode::TINYXML_DECLARATION:
        return XmlNodeKind::declaration;
    case TiXmlNode::TINYXML_DOCUMENT:
        return XmlNodeKind::document;
    default:
        return XmlNodeKind::unknown;
    }
}

const char* XmlNode::TinyValue() const
{
    // A declaration shows an empty value; its contents are read through Version, Encoding and
    // Standalone.
    return TinyNode(m_pNode)->ToDeclaration() ? "" : TinyNode(m_pNode)->Value();
}

bool XmlNode::TinyIsCData() const
{
    // ToText gives null for other kinds of node, so the test stops there.
    return TinyNode(m_pNode)->ToText() && TinyNode(m_pNode)->ToText()->CDATA();
}

XmlNode XmlNode::TinyParent() const
{
    const TiXmlNode* pParent = TinyNode(m_pNode)->Parent();
    // A top-level node has the TiXmlDocument as its parent. That is reported as an empty handle,
    // so a climb through the parents ends at the top-level element.
    return pParent && !pParent->ToDocument() ? XmlNode(pParent, m_pView) : XmlNode();
}

XmlNode XmlNode::TinyFirstChild() const
{
    return XmlNode(TinyNode(m_pNode)->FirstChild(), m_pView);
}

XmlNode XmlNode::TinyNextSibling() const
{
    return XmlNode(TinyNode(m_pNode)->NextSibling(), m_pView);
}

XmlAttribute XmlNode::TinyFirstAttribute() const
{
    const TiXmlElement* pElement = TinyNode(m_pNode)->ToElement();
    // TinyXML keeps attributes on elements only; other nodes give an empty handle.
    return pElement ? XmlAttribute(pElement->FirstAttribute(), m_pView) : XmlAttribute();
}

namespace
{
// The first element named szName among node and its next siblings.
XmlNode ElementFrom(XmlNode node, const char* szName)
{
    // Comparing the first characters spares most calls of strcmp. If both names are empty the NULs
    // match and strcmp settles it.
    for (; node; node = node.NextSibling())
        if (node.Kind() == XmlNodeKind::element && node.Value()[0] == szName[0] &&
            std::strcmp(node.Value(), szName) == 0)
            return node;
    return XmlNode();
}
} // namespace

XmlNode XmlNode::FirstChildElement(const char* szName) const
{
    if (Tiny())
        return XmlNode(TinyNode(m_pNode)->FirstChildElement(szName), m_pView);
    return ElementFrom(FirstChild(), szName);
}

XmlNode XmlNode::NextSiblingElement(const char* szName) const
{
    if (Tiny())
        return XmlNode(TinyNode(m_pNode)->NextSiblingElement(szName), m_pView);
    return ElementFrom(NextSibling(), szName);
}

// Finds the first child element for each name in one pass and leaves an empty handle where there
// is none. apChildren must have room for uiCount handles. With the names {a, b} and the children
// b, a, b, the first b fills slot 1 and a fills slot 0; uiMissing is then 0 and the second b is
// not visited.
void XmlNode::ChildElements(const char* const* aszNames, size_t uiCount, XmlNode* apChildren) const
{
    for (size_t i = 0; i < uiCount; ++i)
        apChildren[i] = XmlNode();
    size_t uiMissing = uiCount;
    for (XmlNode child = FirstChildElement(); child && uiMissing;
         child = child.NextSiblingElement())
    {
        const char* szName = child.Value();
        // Filled slots are skipped, so if a name is listed twice, the second child of that name
        // goes to the second slot.
        for (size_t i = 0; i < uiCount; ++i)
            if (!apChildren[i] && szName[0] == aszNames[i][0] &&
                std::strcmp(szName, aszNames[i]) == 0)
            {
                apChildren[i] = child;
                --uiMissing;
                break;
            }
    }
}

// Gives the first child for each slot as the overload above does, but maps the child's name id to
// its slot instead of comparing strings. apChildren needs slots.Count() entries.
void XmlNode::ChildElements(const XmlNameSlots& slots, XmlNode* apChildren) const
{
    const size_t uiCount = slots.Count();
    for (size_t i = 0; i < uiCount; ++i)
        apChildren[i] = XmlNode();
    size_t uiMissing = uiCount;
    for (XmlNode child = FirstChildElement(); child && uiMissing;
         child = child.NextSiblingElement())
    {
        const uint8_t uiSlot = slots.SlotOf(child.NameId());
        // The first child of a name wins; later ones must not lower uiMissing, or the loop would
        // end before the other slots are filled.
        if (uiSlot != XmlNameSlots::uiNoSlot && !apChildren[uiSlot])
        {
            apChildren[uiSlot] = child;
            --uiMissing;
        }
    }
}

// Null means that the attribute is absent or, with TinyXML, that the node is not an element. An
// attribute that is present but empty gives "".
const char* XmlNode::Attribute(const char* szName) const
{
    if (Tiny())
    {
        const TiXmlElement* pElement = TinyNode(m_pNode)->ToElement();
        return pElement ? pElement->Attribute(szName) : nullptr;
    }
    for (XmlAttribute a = FirstAttribute(); a; a = a.Next())
    {
        const char* szAttributeName = a.Name();
        if (szAttributeName[0] == szName[0] && std::strcmp(szAttributeName, szName) == 0)
            return a.Value();
    }
    return nullptr;
}

namespace
{
// Where szName stands among the uiCount names still missing (values null), or uiCount.
size_t MissingNameIndex(const char* szName, const char* const* aszNames, size_t uiCount,
                        const char* const* aszValues)
{
    // Passing over names that already have a value makes later searches shorter as the array fills
    // up.
    for (size_t i = 0; i < uiCount; ++i)
        if (!aszValues[i] && szName[0] == aszNames[i][0] && std::strcmp(szName, aszNames[i]) == 0)
            return i;
    return uiCount;
}
} // namespace

void XmlNode::Attributes(const char* const* aszNames, size_t uiCount, const char** aszValues) const
{
    for (size_t i = 0; i < uiCount; ++i)
        aszValues[i] = nullptr;
    // The parsers refuse an element that repeats an attribute, so each name occurs once.
    size_t uiMissing = uiCount;
    // Stops as soon as the last wanted name is found, so attributes behind it cost nothing.
    for (XmlAttribute a = FirstAttribute(); a && uiMissing; a = a.Next())
    {
        size_t i = MissingNameIndex(a.Name(), aszNames, uiCount, aszValues);
        if (i < uiCount)
        {
            aszValues[i] = a.Value();
            --uiMissing;
        }
    }
}

void XmlNode::Attributes(const XmlNameSlots& slots, const char** aszValues) const
{
    const size_t uiCount = slots.Count();
    for (size_t i = 0; i < uiCount; ++i)
        aszValues[i] = nullptr;
    size_t uiMissing = uiCount;
    for (XmlAttribute a = FirstAttribute(); a && uiMissing; a = a.Next())
    {
        const uint8_t uiSlot = slots.SlotOf(a.NameId());
        // There is no test for a filled slot as in ChildElements: this relies on attribute names
        // being unique within the element, or uiMissing would be lowered twice for one slot.
        if (uiSlot != XmlNameSlots::uiNoSlot)
        {
            aszValues[uiSlot] = a.Value();
            --uiMissing;
        }
    }
}

// The queries read the value text with sscanf, as TinyXML's do.
int XmlNode::QueryIntAttribute(const char* szName, int* piValue) const
{
    const char* szValue = Attribute(szName);
    if (!szValue)
        return xmlQueryNoAttribute;
    // A leading number is enough: "12px" and "12.9" both give 12. For "abc" or an empty value
    // sscanf does not return 1, and *piValue keeps what the caller put there.
    return std::sscanf(szValue, "%d", piValue) == 1 ? xmlQuerySuccess : xmlQueryWrongType;
}

int XmlNode::QueryDoubleAttribute(const char* szName, double* pdValue) const
{
    const char* szValue = Attribute(szName);
    if (!szValue)
        return xmlQueryNoAttribute;
    // The decimal separator that %lf accepts follows the C locale of the process.
    return std::sscanf(szValue, "%lf", pdValue) == 1 ? xmlQuerySuccess : xmlQueryWrongType;
}

// Reads a double and narrows it. *pfValue is written on success only, so a caller can preset a
// default.
int XmlNode::QueryFloatAttribute(const char* szName, float* pfValue) const
{
    double dValue = 0.0;
    int iResult = QueryDoubleAttribute(szName, &dValue);
    if (iResult == xmlQuerySuccess)
        *pfValue = float(dValue);
    return iResult;
}

namespace
{
// Picks the version (0), encoding (1) or standalone (2) text of a TinyXML declaration. Null tells
// the three callers to use the strings stored in the view, while "" is a final answer for a
// TinyXML node that is no declaration.
const char* DeclarationValue(XmlNode node, const void* pNode, int iWhich)
{
    if (node.Document()->Backend() == XmlBackend::tinyxml)
    {
        const TiXmlDeclaration* pDeclaration = TinyNode(pNode)->ToDeclaration();
        if (!pDeclaration)
            return "";
        return iWhich == 0   ? pDeclaration->Version()
               : iWhich == 1 ? pDeclaration->Encoding()
                             : pDeclaration->Standalone();
    }
    return nullptr; // the view's own
}
} // namespace

const char* XmlNode::Version() const
{
    if (const char* sz = DeclarationValue(*this, m_pNode, 0))
        return sz;
    return Kind() == XmlNodeKind::declaration ? m_pView->m_szVersion.c_str() : "";
}

const char* XmlNode::Encoding() const
{
    if (const char* sz = DeclarationValue(*this, m_pNode, 1))
        return sz;
    return Kind() == XmlNodeKind::declaration ? m_pView->m_szEncoding.c_str() : "";
}

const char* XmlNode::Standalone() const
{
    if (const char* sz = DeclarationValue(*this, m_pNode, 2))
        return sz;
    return Kind() == XmlNodeKind::declaration ? m_pView->m_szStandalone.c_str() : "";
}

void XmlNode::Position(int& iRow, int& iColumn) const
{
    if (Tiny())
    {
        iRow = TinyNode(m_pNode)->Row();
        iColumn = TinyNode(m_pNode)->Column();
        return;
    }
    // pPlace points into the view's text, so the difference is the byte offset that Position turns
    // into a row and column.
    m_pView->Position(size_t(Fast()->pPlace - m_pView->m_szText.c_str()), iRow, iColumn);
}

int XmlNode::Row() const
{
    int iRow = 0, iColumn = 0;
    Position(iRow, iColumn);
    return iRow;
}

int XmlNode::Column() const
{
    int iRow = 0, iColumn = 0;
    Position(iRow, iColumn);
    return iColumn;
}

// ---------------------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------------------

XmlDocumentView::XmlDocumentView() = default;
XmlDocumentView::~XmlDocumentView() = default;

XmlNode XmlDocumentView::FirstChild() const
{
    if (m_eBuiltBy == XmlBackend::tinyxml)
        return XmlNode(m_pTinyDocument->FirstChild(), this);
    // The start of the first node block is the document's own record; its children are the
    // top-level nodes.
    return XmlNode(m_lsNodeBlocks.front().get(), this).FirstChild();
}

XmlNode XmlDocumentView::FirstChildElement() const
{
    return XmlNode::FirstElementFrom(FirstChild());
}

XmlNode XmlDocumentView::FirstChildElement(const char* szName) const
{
    return ElementFrom(FirstChild(), szName);
}

// Turns a byte offset into a row and column counted from 1, by binary search where a column is one
// byte and by walking the text otherwise.
void XmlDocumentView::Position(size_t uiOffset, int& iRow, int& iColumn) const
{
    if (m_bOneColumnPerByte)
    {
        // The rows are the newlines before the offset; the columns the bytes after the last.
        uiOffset = std::min(uiOffset, m_szText.size());
        // Take newlines at 3 and 7. Offset 8 has two before it, so its line starts at 8 and the
        // result is row 3, column 1. Offset 7, the second newline itself, has one before it and a
        // line start of 4: row 2, column 4.
        const size_t uiRows = size_t(
            std::lower_bound(m_lsNewlines.begin(), m_lsNewlines.end(), uiOffset,
                             [](uint32_t uiNewline, size_t uiAt) { return uiNewline < uiAt; }) -
            m_lsNewlines.begin());
        const size_t uiLineStart = uiRows > 0 ? size_t(m_lsNewlines[uiRows - 1]) + 1 : 0;
        iRow = int(uiRows) + 1;
        iColumn = int(uiOffset - uiLineStart) + 1;
        return;
    }
    // The walk can only go forward, so an earlier offset restarts it from the beginning. Queries
    // in document order continue from the last stop and together cost one pass over the text.
    if (uiOffset < m_uiWalkOffset)
    {
        m_uiWalkOffset = 0;
        m_uiWalkNewline = 0;
        m_iWalkRow = 0;
        m_iWalkColumn = 0;
    }
    xmlcompat::WalkPosition(m_szText.data(), m_szText.size(), m_lsNewlines, m_bUtf8, uiOffset,
                            m_uiWalkOffset, m_uiWalkNewline, m_iWalkRow, m_iWalkColumn);
    // The cursor counts from 0, the caller's numbers from 1.
    iRow = m_iWalkRow + 1;
    iColumn = m_iWalkColumn + 1;
}

// ---------------------------------------------------------------------------------------
// Parsing: the builders (xmlbuild_*.cpp) and the fallback from one to the other
// ---------------------------------------------------------------------------------------

std::unique_ptr<XmlDocumentView> ParseXmlView(XmlText szText, XmlBackend eBackend,
                                              XmlLoadResult& result, const XmlTextSource& fnReload)
{
    // Clears whatever an earlier parse left in a reused result.
    result = XmlLoadResult();
    if (eBackend == XmlBackend::tinyxml)
        return XmlViewBuilder::FromTinyXml(szText, result);
    std::string szReason;
    // The second argument is true when there is no fnReload. In that case szText must still hold
    // the source if this attempt fails, as nothing else could supply it for TinyXML.
    std::unique_ptr<XmlDocumentView> pView =
        XmlViewBuilder::FromPugixml(szText, !fnReload, szReason);
    if (pView)
    {
        result.bLoaded = true;
        return pView;
    }
    // Only an emptied text is fetched again; one that is still there is parsed as it stands.
    if (fnReload && szText.empty())
        szText = fnReload();
    pView = XmlViewBuilder::FromTinyXml(szText, result);
    // Set after the TinyXML run and whatever came of it, so a caller can tell a fallback from a
    // direct TinyXML parse.
    result.bFellBack = true;
    result.szFallbackReason = szReason;
    return pView;
}

std::unique_ptr<XmlDocumentView> ParseXmlView(const std::string& szText, XmlBackend eBackend,
                                              XmlLoadResult& result, const XmlTextSource& fnReload)
{
    return ParseXmlView(XmlText(szText), eBackend, result, fnReload);
}

std::unique_ptr<XmlDocumentView> ParseTinyXmlView(const XmlText& szText, XmlLoadResult& result)
{
    result = XmlLoadResult();
    return XmlViewBuilder::FromTinyXml(szText, result);
}

// Runs the pugixml builder alone: there is no fallback, so the caller has to deal with a null view
// and szReason.
std::unique_ptr<XmlDocumentView> ParseFastXmlView(XmlText szText, size_t uiDepthLimit,
                                                  size_t uiAttributeLimit, std::string& szReason,
                                                  unsigned uiHelpers)
{
    return XmlViewBuilder::FromPugixml(szText, false, szReason, uiDepthLimit, uiAttributeLimit,
                                       uiHelpers);
}

} // namespace veltrask
