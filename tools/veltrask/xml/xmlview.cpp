#include "veltrask/xmlview.h"

#include "veltrask/tinyxmlrules.h"
#include "xmlbuild.h"

#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <tinyxml.h>

namespace veltrask
{

// ---------------------------------------------------------------------------------------
// Nodes and attributes: handles on pugixml's or TinyXML's own
// ---------------------------------------------------------------------------------------

namespace
{
pugi::xml_node Pugi(const void* p)
{
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(p)));
}

pugi::xml_attribute PugiAttribute(const void* p)
{
    return pugi::xml_attribute(static_cast<pugi::xml_attribute_struct*>(const_cast<void*>(p)));
}

const TiXmlNode* Tiny(const void* p)
{
    return static_cast<const TiXmlNode*>(p);
}

// TinyXML keeps "!DOCTYPE ..." of a DOCTYPE: the bytes after '<' up to the first '>'.
const char* DoctypeRaw(const char* szValue)
{
    const char* p = szValue;
    while (xmlcompat::IsParserSpace(p[-1]))
        --p;
    return p - 8;
}
} // namespace

const char* XmlAttribute::Name() const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
        return static_cast<const TiXmlAttribute*>(m_pAttribute)->Name();
    return PugiAttribute(m_pAttribute).name();
}

const char* XmlAttribute::Value() const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
        return static_cast<const TiXmlAttribute*>(m_pAttribute)->Value();
    return m_pView->Decoded(PugiAttribute(m_pAttribute).value());
}

XmlAttribute XmlAttribute::Next() const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
        return XmlAttribute(static_cast<const TiXmlAttribute*>(m_pAttribute)->Next(), m_pView);
    return XmlAttribute(PugiAttribute(m_pAttribute).next_attribute().internal_object(), m_pView);
}

XmlNodeKind XmlNode::Kind() const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
    {
        switch (Tiny(m_pNode)->Type())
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
    switch (Pugi(m_pNode).type())
    {
    case pugi::node_element:
        return XmlNodeKind::element;
    case pugi::node_pcdata:
    case pugi::node_cdata:
        return XmlNodeKind::text;
    case pugi::node_comment:
        return XmlNodeKind::comment;
    case pugi::node_declaration:
        return XmlNodeKind::declaration;
    case pugi::node_document:
        return XmlNodeKind::document;
    default:
        return XmlNodeKind::unknown;
    }
}

const char* XmlNode::Value() const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
        return Tiny(m_pNode)->ToDeclaration() ? "" : Tiny(m_pNode)->Value();
    pugi::xml_node node = Pugi(m_pNode);
    switch (node.type())
    {
    case pugi::node_element:
        return node.name();
    case pugi::node_pcdata:
        return m_pView->Decoded(node.value());
    case pugi::node_doctype:
        return DoctypeRaw(node.value());
    case pugi::node_pi:
        return m_pView->Decoded(node.name()); // the pass keeps TinyXML's bytes
    case pugi::node_declaration:
        return "";
    default:
        return node.value();
    }
}

bool XmlNode::IsCData() const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
        return Tiny(m_pNode)->ToText() && Tiny(m_pNode)->ToText()->CDATA();
    return Pugi(m_pNode).type() == pugi::node_cdata;
}

XmlNode XmlNode::Parent() const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
    {
        const TiXmlNode* pParent = Tiny(m_pNode)->Parent();
        return pParent && !pParent->ToDocument() ? XmlNode(pParent, m_pView) : XmlNode();
    }
    pugi::xml_node parent = Pugi(m_pNode).parent();
    return parent.type() == pugi::node_element ? XmlNode(parent.internal_object(), m_pView)
                                               : XmlNode();
}

XmlNode XmlNode::FirstChild() const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
        return XmlNode(Tiny(m_pNode)->FirstChild(), m_pView);
    return m_pView->Visible(Pugi(m_pNode).first_child().internal_object());
}

XmlNode XmlNode::NextSibling() const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
        return XmlNode(Tiny(m_pNode)->NextSibling(), m_pView);
    return m_pView->Visible(Pugi(m_pNode).next_sibling().internal_object());
}

namespace
{
// The first element among node and its next siblings.
XmlNode ElementFrom(XmlNode node)
{
    while (node && node.Kind() != XmlNodeKind::element)
        node = node.NextSibling();
    return node;
}

// The first pugixml element named szName among node and its next siblings (pugixml's
// elements are never hidden in the view).
const void* PugiElementFrom(pugi::xml_node node, const char* szName)
{
    for (; node; node = node.next_sibling())
        if (node.type() == pugi::node_element && node.name()[0] == szName[0] &&
            std::strcmp(node.name(), szName) == 0)
            return node.internal_object();
    return nullptr;
}
} // namespace

XmlNode XmlNode::FirstChildElement() const
{
    return ElementFrom(FirstChild());
}

XmlNode XmlNode::FirstChildElement(const char* szName) const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
        return XmlNode(Tiny(m_pNode)->FirstChildElement(szName), m_pView);
    const void* pElement = PugiElementFrom(Pugi(m_pNode).first_child(), szName);
    return pElement ? XmlNode(pElement, m_pView) : XmlNode();
}

XmlNode XmlNode::NextSiblingElement() const
{
    return ElementFrom(NextSibling());
}

XmlNode XmlNode::NextSiblingElement(const char* szName) const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
        return XmlNode(Tiny(m_pNode)->NextSiblingElement(szName), m_pView);
    const void* pElement = PugiElementFrom(Pugi(m_pNode).next_sibling(), szName);
    return pElement ? XmlNode(pElement, m_pView) : XmlNode();
}

void XmlNode::ChildElements(const char* const* aszNames, size_t uiCount, XmlNode* apChildren) const
{
    for (size_t i = 0; i < uiCount; ++i)
        apChildren[i] = XmlNode();
    size_t uiMissing = uiCount;
    auto take = [&](const void* pChild, const char* szName)
    {
        for (size_t i = 0; i < uiCount; ++i)
            if (!apChildren[i] && szName[0] == aszNames[i][0] &&
                std::strcmp(szName, aszNames[i]) == 0)
            {
                apChildren[i] = XmlNode(pChild, m_pView);
                --uiMissing;
                return;
            }
    };
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
    {
        for (const TiXmlElement* pChild = Tiny(m_pNode)->FirstChildElement(); pChild && uiMissing;
             pChild = pChild->NextSiblingElement())
            take(pChild, pChild->Value());
        return;
    }
    // Only text nodes are ever hidden, so the elements are pugixml's own.
    for (pugi::xml_node child = Pugi(m_pNode).first_child(); child && uiMissing;
         child = child.next_sibling())
        if (child.type() == pugi::node_element)
            take(child.internal_object(), child.name());
}

XmlAttribute XmlNode::FirstAttribute() const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
    {
        const TiXmlElement* pElement = Tiny(m_pNode)->ToElement();
        return pElement ? XmlAttribute(pElement->FirstAttribute(), m_pView) : XmlAttribute();
    }
    pugi::xml_node node = Pugi(m_pNode);
    if (node.type() != pugi::node_element)
        return XmlAttribute();
    return XmlAttribute(node.first_attribute().internal_object(), m_pView);
}

const char* XmlNode::Attribute(const char* szName) const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
    {
        const TiXmlElement* pElement = Tiny(m_pNode)->ToElement();
        return pElement ? pElement->Attribute(szName) : nullptr;
    }
    pugi::xml_node node = Pugi(m_pNode);
    if (node.type() != pugi::node_element)
        return nullptr;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    {
        const char* szAttributeName = a.name();
        if (szAttributeName[0] == szName[0] && std::strcmp(szAttributeName, szName) == 0)
            return m_pView->Decoded(a.value());
    }
    return nullptr;
}

namespace
{
// Where szName stands among the uiCount names still missing (values null), or uiCount.
size_t MissingNameIndex(const char* szName, const char* const* aszNames, size_t uiCount,
                        const char* const* aszValues)
{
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
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
    {
        const TiXmlElement* pElement = Tiny(m_pNode)->ToElement();
        for (const TiXmlAttribute* a = pElement ? pElement->FirstAttribute() : nullptr;
             a && uiMissing; a = a->Next())
        {
            size_t i = MissingNameIndex(a->Name(), aszNames, uiCount, aszValues);
            if (i < uiCount)
            {
                aszValues[i] = a->Value();
                --uiMissing;
            }
        }
        return;
    }
    pugi::xml_node node = Pugi(m_pNode);
    if (node.type() != pugi::node_element)
        return;
    for (pugi::xml_attribute a = node.first_attribute(); a && uiMissing; a = a.next_attribute())
    {
        size_t i = MissingNameIndex(a.name(), aszNames, uiCount, aszValues);
        if (i < uiCount)
        {
            aszValues[i] = m_pView->Decoded(a.value());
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
    return std::sscanf(szValue, "%d", piValue) == 1 ? xmlQuerySuccess : xmlQueryWrongType;
}

int XmlNode::QueryDoubleAttribute(const char* szName, double* pdValue) const
{
    const char* szValue = Attribute(szName);
    if (!szValue)
        return xmlQueryNoAttribute;
    return std::sscanf(szValue, "%lf", pdValue) == 1 ? xmlQuerySuccess : xmlQueryWrongType;
}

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
const char* DeclarationValue(const void* pNode, XmlBackend eBackend, int iWhich)
{
    if (eBackend == XmlBackend::tinyxml)
    {
        const TiXmlDeclaration* pDeclaration = Tiny(pNode)->ToDeclaration();
        if (!pDeclaration)
            return "";
        return iWhich == 0   ? pDeclaration->Version()
               : iWhich == 1 ? pDeclaration->Encoding()
                             : pDeclaration->Standalone();
    }
    pugi::xml_node node = Pugi(pNode);
    if (node.type() != pugi::node_declaration)
        return "";
    return node.attribute(iWhich == 0   ? "version"
                          : iWhich == 1 ? "encoding"
                                        : "standalone")
        .value();
}
} // namespace

const char* XmlNode::Version() const
{
    return DeclarationValue(m_pNode, m_pView->m_eBuiltBy, 0);
}

const char* XmlNode::Encoding() const
{
    return DeclarationValue(m_pNode, m_pView->m_eBuiltBy, 1);
}

const char* XmlNode::Standalone() const
{
    return DeclarationValue(m_pNode, m_pView->m_eBuiltBy, 2);
}

void XmlNode::Position(int& iRow, int& iColumn) const
{
    if (m_pView->m_eBuiltBy == XmlBackend::tinyxml)
    {
        iRow = Tiny(m_pNode)->Row();
        iColumn = Tiny(m_pNode)->Column();
        return;
    }
    // Where TinyXML stamps the node: its '<', or the first byte of a text it keeps.
    pugi::xml_node node = Pugi(m_pNode);
    const char* pBegin = m_pView->m_szText.c_str();
    const char* pStart = pBegin;
    switch (node.type())
    {
    case pugi::node_element:
        pStart = node.name() - 1;
        break;
    case pugi::node_declaration:
    case pugi::node_pi:
        pStart = node.name() - 2;
        break;
    case pugi::node_comment:
        pStart = node.value() - xmlcompat::svCommentOpen.size();
        break;
    case pugi::node_cdata:
        pStart = node.value() - xmlcompat::svCdataOpen.size();
        break;
    case pugi::node_doctype:
        pStart = DoctypeRaw(node.value()) - 1;
        break;
    case pugi::node_pcdata:
    {
        const char* p = node.value();
        pStart = xmlcompat::SkipTinyWhiteSpace(p, p + std::strlen(p), m_pView->m_bUtf8);
        break;
    }
    default:
        break;
    }
    m_pView->Position(size_t(pStart - pBegin), iRow, iColumn);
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
    return Visible(m_pPugiDocument->first_child().internal_object());
}

XmlNode XmlDocumentView::FirstChildElement() const
{
    return ElementFrom(FirstChild());
}

XmlNode XmlDocumentView::FirstChildElement(const char* szName) const
{
    XmlNode node = FirstChild();
    while (node && (node.Kind() != XmlNodeKind::element || std::strcmp(node.Value(), szName) != 0))
        node = node.NextSibling();
    return node;
}

const char* XmlDocumentView::Decoded(const char* szRaw) const
{
    if (m_mapDecoded.empty())
        return szRaw;
    auto it = m_mapDecoded.find(szRaw);
    return it == m_mapDecoded.end() ? szRaw : it->second;
}

bool XmlDocumentView::Hidden(const void* pNode) const
{
    return !m_setHidden.empty() && m_setHidden.count(pNode) != 0;
}

XmlNode XmlDocumentView::Visible(const void* pNode) const
{
    while (pNode && Hidden(pNode))
        pNode = Pugi(pNode).next_sibling().internal_object();
    return XmlNode(pNode, this);
}

void XmlDocumentView::Position(size_t uiOffset, int& iRow, int& iColumn) const
{
    if (uiOffset < m_uiWalkOffset)
    {
        m_uiWalkOffset = 0;
        m_uiWalkNewline = 0;
        m_iWalkRow = 0;
        m_iWalkColumn = 0;
    }
    xmlcompat::WalkPosition(m_szText.data(), m_szText.size(), m_lsNewlines, m_bUtf8, uiOffset,
                            m_uiWalkOffset, m_uiWalkNewline, m_iWalkRow, m_iWalkColumn);
    iRow = m_iWalkRow + 1;
    iColumn = m_iWalkColumn + 1;
}

// ---------------------------------------------------------------------------------------
// Parsing: the builders (xmlbuild_*.cpp) and the fallback from one to the other
// ---------------------------------------------------------------------------------------

std::unique_ptr<XmlDocumentView> ParseXmlView(XmlText szText, XmlBackend eBackend,
                                              XmlLoadResult& result, const XmlTextSource& fnReload)
{
    result = XmlLoadResult();
    if (eBackend == XmlBackend::tinyxml)
        return XmlViewBuilder::FromTinyXml(szText, result);
    std::string szReason;
    std::unique_ptr<XmlDocumentView> pView =
        XmlViewBuilder::FromPugixml(szText, !fnReload, szReason);
    if (pView)
    {
        result.bLoaded = true;
        return pView;
    }
    if (fnReload && szText.empty())
        szText = fnReload();
    pView = XmlViewBuilder::FromTinyXml(szText, result);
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

std::unique_ptr<XmlDocumentView> ParseFastXmlView(XmlText szText, size_t uiDepthLimit,
                                                  size_t uiAttributeLimit, std::string& szReason)
{
    return XmlViewBuilder::FromPugixml(szText, false, szReason, uiDepthLimit, uiAttributeLimit);
}

} // namespace veltrask
