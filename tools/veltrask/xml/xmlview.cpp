#include "veltrask/xmlview.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <tinyxml.h>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrask
{

// ---------------------------------------------------------------------------------------
// The compatibility rules
// ---------------------------------------------------------------------------------------

namespace xmlcompat
{
namespace
{
bool StartsWithNoCase(const char* szText, const char* szPrefix)
{
    for (; *szPrefix; ++szText, ++szPrefix)
    {
        if (std::tolower((unsigned char)*szText) != std::tolower((unsigned char)*szPrefix))
            return false;
    }
    return true;
}
} // namespace

bool EncodingIsUtf8(bool bByteOrderMark, bool bDeclaration, const char* szEncoding)
{
    if (bByteOrderMark)
        return true;
    if (!bDeclaration)
        return false;
    return !*szEncoding || StartsWithNoCase(szEncoding, "UTF-8") ||
           StartsWithNoCase(szEncoding, "UTF8");
}

bool IsTinyWhiteSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsByteOrderMark(const char* p, const char* pEnd)
{
    if (pEnd - p < 3 || (unsigned char)p[0] != 0xefU)
        return false;
    unsigned char c1 = (unsigned char)p[1];
    unsigned char c2 = (unsigned char)p[2];
    return (c1 == 0xbbU && c2 == 0xbfU) || (c1 == 0xbfU && c2 == 0xbeU) ||
           (c1 == 0xbfU && c2 == 0xbfU);
}

namespace
{
// TinyXML's conversion of a character reference; length 0 above 0x1FFFFF.
void ConvertUtf32ToUtf8(unsigned long ulInput, char* pOutput, int* piLength)
{
    const unsigned long ulByteMask = 0xBF;
    const unsigned long ulByteMark = 0x80;
    const unsigned long aulFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    if (ulInput < 0x80)
        *piLength = 1;
    else if (ulInput < 0x800)
        *piLength = 2;
    else if (ulInput < 0x10000)
        *piLength = 3;
    else if (ulInput < 0x200000)
        *piLength = 4;
    else
    {
        *piLength = 0;
        return;
    }
    for (int i = *piLength - 1; i > 0; --i)
    {
        pOutput[i] = char((ulInput | ulByteMark) & ulByteMask);
        ulInput >>= 6;
    }
    pOutput[0] = char(ulInput | aulFirstByteMark[*piLength]);
}

struct NamedEntity
{
    const char* szText;
    size_t uiLength;
    char cValue;
};
const NamedEntity aNamedEntities[] = {{"&amp;", 5, '&'},
                                      {"&lt;", 4, '<'},
                                      {"&gt;", 4, '>'},
                                      {"&quot;", 6, '\"'},
                                      {"&apos;", 6, '\''}};

// One reference at p ('&'), as TinyXML's GetEntity reads it. False when TinyXML would
// read beyond pEnd or fail.
bool ReadEntity(const char*& p, const char* pEnd, bool bUtf8, std::string& szOut)
{
    if (pEnd - p > 1 && p[1] == '#')
    {
        if (pEnd - p <= 2)
            return false; // TinyXML would search on past the value
        unsigned long ulUcs = 0;
        unsigned uiMult = 1;
        const char* pSemicolon = nullptr;
        if (p[2] == 'x')
        {
            if (pEnd - p <= 3)
                return false;
            pSemicolon = static_cast<const char*>(std::memchr(p + 3, ';', size_t(pEnd - (p + 3))));
            if (!pSemicolon)
                return false;
            for (const char* q = pSemicolon - 1; *q != 'x'; --q)
            {
                if (*q >= '0' && *q <= '9')
                    ulUcs += uiMult * unsigned(*q - '0');
                else if (*q >= 'a' && *q <= 'f')
                    ulUcs += uiMult * unsigned(*q - 'a' + 10);
                else if (*q >= 'A' && *q <= 'F')
                    ulUcs += uiMult * unsigned(*q - 'A' + 10);
                else
                    return false; // TinyXML fails the parse
                uiMult *= 16;
            }
        }
        else
        {
            pSemicolon = static_cast<const char*>(std::memchr(p + 2, ';', size_t(pEnd - (p + 2))));
            if (!pSemicolon)
                return false;
            for (const char* q = pSemicolon - 1; *q != '#'; --q)
            {
                if (*q >= '0' && *q <= '9')
                    ulUcs += uiMult * unsigned(*q - '0');
                else
                    return false;
                uiMult *= 10;
            }
        }
        if (bUtf8)
        {
            char acBytes[4];
            int iLength = 0;
            ConvertUtf32ToUtf8(ulUcs, acBytes, &iLength);
            if (iLength == 1 && acBytes[0] == 0)
                return false; // a NUL inside the value: not what a C string shows
            szOut.append(acBytes, size_t(iLength));
        }
        else
        {
            char c = char(ulUcs);
            if (c == 0)
                return false;
            szOut += c;
        }
        p = pSemicolon + 1;
        return true;
    }
    for (const NamedEntity& entity : aNamedEntities)
    {
        if (size_t(pEnd - p) >= entity.uiLength &&
            std::memcmp(p, entity.szText, entity.uiLength) == 0)
        {
            szOut += entity.cValue;
            p += entity.uiLength;
            return true;
        }
    }
    ++p; // an unknown entity: TinyXML keeps nothing of the '&'
    return true;
}

// One character as TinyXML's GetChar reads it.
bool ReadCharacter(const char*& p, const char* pEnd, bool bUtf8, std::string& szOut)
{
    int iLength = bUtf8 ? TiXmlBase::utf8ByteTable[(unsigned char)*p] : 1;
    if (iLength == 1)
    {
        if (*p == '&')
            return ReadEntity(p, pEnd, bUtf8, szOut);
        szOut += *p++;
        return true;
    }
    if (iLength <= 0 || pEnd - p < iLength)
        return false;
    szOut.append(p, size_t(iLength));
    p += iLength;
    return true;
}
} // namespace

bool DecodeValue(std::string_view raw, bool bCondense, bool bUtf8, std::string& szOut,
                 size_t* puiSkipped)
{
    szOut.clear();
    const char* p = raw.data();
    const char* pEnd = p + raw.size();
    if (puiSkipped)
        *puiSkipped = 0;
    if (!bCondense)
    {
        while (p < pEnd)
        {
            if (!ReadCharacter(p, pEnd, bUtf8, szOut))
                return false;
        }
        return true;
    }
    while (p < pEnd)
    {
        if (bUtf8 && IsByteOrderMark(p, pEnd))
            p += 3;
        else if (IsTinyWhiteSpace((unsigned char)*p))
            ++p;
        else
            break;
    }
    if (puiSkipped)
        *puiSkipped = size_t(p - raw.data());
    bool bWhiteSpace = false;
    while (p < pEnd)
    {
        if (IsTinyWhiteSpace((unsigned char)*p))
        {
            bWhiteSpace = true;
            ++p;
            continue;
        }
        if (bWhiteSpace)
        {
            szOut += ' ';
            bWhiteSpace = false;
        }
        if (!ReadCharacter(p, pEnd, bUtf8, szOut))
            return false;
    }
    return true;
}

bool IsBlankText(std::string_view text)
{
    for (char c : text)
    {
        if (!IsTinyWhiteSpace((unsigned char)c))
            return false;
    }
    return true;
}

bool IsParserSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool ReadDeclaration(std::string_view text, bool* pbFound, size_t* puiOffset,
                     std::string& szVersion, std::string& szEncoding, std::string& szStandalone)
{
    *pbFound = false;
    *puiOffset = 0;
    szVersion.clear();
    szEncoding.clear();
    szStandalone.clear();
    size_t i = 0;
    const size_t n = text.size();
    if (IsByteOrderMark(text.data(), text.data() + n) && (unsigned char)text[1] == 0xbbU)
        i = 3;
    while (i < n && IsParserSpace(text[i]))
        ++i;
    if (n - i < 5 || text[i] != '<' || text[i + 1] != '?' ||
        !StartsWithNoCase(std::string(text.substr(i + 2, 3)).c_str(), "xml"))
        return true; // no declaration here
    *pbFound = true;
    *puiOffset = i;
    if (text.compare(i, 5, "<?xml") != 0)
        return false;
    size_t p = i + 5;
    bool abSeen[3] = {false, false, false};
    while (true)
    {
        size_t uiSpaceStart = p;
        while (p < n && IsParserSpace(text[p]))
            ++p;
        if (text.compare(p, 2, "?>") == 0)
            return true;
        if (p == uiSpaceStart)
            return false;
        size_t uiNameStart = p;
        while (p < n && text[p] >= 'a' && text[p] <= 'z')
            ++p;
        std::string_view name = text.substr(uiNameStart, p - uiNameStart);
        int iWhich = name == "version" ? 0 : name == "encoding" ? 1 : name == "standalone" ? 2 : -1;
        if (iWhich < 0 || abSeen[iWhich])
            return false;
        abSeen[iWhich] = true;
        while (p < n && IsParserSpace(text[p]))
            ++p;
        if (p >= n || text[p] != '=')
            return false;
        ++p;
        while (p < n && IsParserSpace(text[p]))
            ++p;
        if (p >= n || (text[p] != '"' && text[p] != '\''))
            return false;
        char cQuote = text[p++];
        size_t uiValueStart = p;
        while (p < n && text[p] != cQuote)
        {
            unsigned char c = (unsigned char)text[p];
            if (c < 0x20 || c > 0x7e || c == '&' || c == '<' || c == '>')
                return false;
            ++p;
        }
        if (p >= n)
            return false;
        std::string szValue(text.substr(uiValueStart, p - uiValueStart));
        ++p;
        (iWhich == 0 ? szVersion : iWhich == 1 ? szEncoding : szStandalone) = szValue;
    }
}

bool EndsWithOpenBracket(std::string_view text)
{
    size_t n = text.size();
    while (n > 0 && IsTinyWhiteSpace((unsigned char)text[n - 1]))
        --n;
    return n > 0 && text[n - 1] == '<';
}

void WalkPosition(const char* pText, size_t uiSize, const std::vector<uint32_t>& lsNewlines,
                  bool bUtf8, size_t uiTarget, size_t& uiOffset, size_t& uiNewline, int& iRow,
                  int& iColumn)
{
    size_t p = uiOffset;
    while (p < uiTarget && p < uiSize)
    {
        while (uiNewline < lsNewlines.size() && lsNewlines[uiNewline] < p)
            ++uiNewline; // stepped over inside a multi-byte sequence
        if (uiNewline < lsNewlines.size() && lsNewlines[uiNewline] == p)
        {
            ++iRow;
            iColumn = 0;
            ++p;
            ++uiNewline;
            continue;
        }
        unsigned char c = (unsigned char)pText[p];
        if (bUtf8 && c == 0xefU)
        {
            if (p + 2 >= uiSize)
                break; // TinyXML does not move on here
            if (IsByteOrderMark(pText + p, pText + uiSize))
                p += 3;
            else
            {
                p += 3;
                ++iColumn;
            }
            continue;
        }
        if (bUtf8)
        {
            int iStep = TiXmlBase::utf8ByteTable[c];
            p += size_t(iStep > 0 ? iStep : 1);
        }
        else
            ++p;
        ++iColumn;
    }
    uiOffset = p;
}
} // namespace xmlcompat

void PrepareLikeLoadFile(std::string& szText)
{
    szText.resize(std::strlen(szText.c_str()));
    const void* pReturn = std::memchr(szText.data(), '\r', szText.size());
    if (!pReturn)
        return;
    size_t uiWrite = size_t(static_cast<const char*>(pReturn) - szText.data());
    const size_t n = szText.size();
    for (size_t uiRead = uiWrite; uiRead < n; ++uiRead)
    {
        char c = szText[uiRead];
        if (c == '\r')
        {
            szText[uiWrite++] = '\n';
            if (uiRead + 1 < n && szText[uiRead + 1] == '\n')
                ++uiRead;
        }
        else
            szText[uiWrite++] = c;
    }
    szText.resize(uiWrite);
}

// ---------------------------------------------------------------------------------------
// Texts for parsing in place
// ---------------------------------------------------------------------------------------

XmlText::XmlText(std::string_view text)
{
    if (!text.empty())
        std::memcpy(Allocate(text.size()), text.data(), text.size());
    else
        Allocate(0);
    SetLength(text.size());
}

XmlText::XmlText(const XmlText& other) : XmlText(std::string_view(other.c_str(), other.size())) {}

XmlText& XmlText::operator=(const XmlText& other)
{
    if (this != &other)
        *this = XmlText(other);
    return *this;
}

XmlText::XmlText(XmlText&& other) noexcept
    : m_pBytes(std::move(other.m_pBytes)), m_uiLength(other.m_uiLength),
      m_uiCapacity(other.m_uiCapacity)
{
    other.m_uiLength = 0;
    other.m_uiCapacity = 0;
}

XmlText& XmlText::operator=(XmlText&& other) noexcept
{
    m_pBytes = std::move(other.m_pBytes);
    m_uiLength = other.m_uiLength;
    m_uiCapacity = other.m_uiCapacity;
    other.m_uiLength = 0;
    other.m_uiCapacity = 0;
    return *this;
}

char* XmlText::Allocate(size_t uiCapacity)
{
    // new char[] default-initialises: the bytes are not zeroed.
    m_pBytes.reset(new char[uiCapacity + 1 + uiPadding]);
    m_uiCapacity = uiCapacity;
    SetLength(0);
    return m_pBytes.get();
}

void XmlText::SetLength(size_t uiLength)
{
    m_uiLength = uiLength;
    std::memset(m_pBytes.get() + uiLength, 0, 1 + uiPadding);
}

char* XmlText::data()
{
    if (!m_pBytes)
        Allocate(0);
    return m_pBytes.get();
}

const char* XmlText::c_str() const
{
    static const char acNothing[1 + uiPadding] = {};
    return m_pBytes ? m_pBytes.get() : acNothing;
}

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

void XmlNode::ChildElements(const char* const* aszNames, size_t uiCount,
                            XmlNode* apChildren) const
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

void XmlNode::Attributes(const char* const* aszNames, size_t uiCount,
                         const char** aszValues) const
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
        pStart = node.name() - 2;
        break;
    case pugi::node_comment:
        pStart = node.value() - 4;
        break;
    case pugi::node_cdata:
        pStart = node.value() - 9;
        break;
    case pugi::node_doctype:
        pStart = DoctypeRaw(node.value()) - 1;
        break;
    case pugi::node_pcdata:
    {
        const char* p = node.value();
        const char* pEnd = p + std::strlen(p);
        while (p < pEnd)
        {
            if (m_pView->m_bUtf8 && xmlcompat::IsByteOrderMark(p, pEnd))
                p += 3;
            else if (xmlcompat::IsTinyWhiteSpace((unsigned char)*p))
                ++p;
            else
                break;
        }
        pStart = p;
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
// Building views
// ---------------------------------------------------------------------------------------

class XmlViewBuilder
{
public:
    static std::unique_ptr<XmlDocumentView> FromTinyXml(const XmlText& szText,
                                                        XmlLoadResult& result);
    // Null with szReason set when the text must go to TinyXML instead (also when an element
    // lies deeper or holds more attributes than the limits); szText is then unchanged when
    // bKeepText, or empty.
    static std::unique_ptr<XmlDocumentView> FromPugixml(XmlText& szText, bool bKeepText,
                                                        std::string& szReason,
                                                        size_t uiDepthLimit = SIZE_MAX,
                                                        size_t uiAttributeLimit = SIZE_MAX);
};

std::unique_ptr<XmlDocumentView> XmlViewBuilder::FromTinyXml(const XmlText& szText,
                                                             XmlLoadResult& result)
{
    std::unique_ptr<XmlDocumentView> pView(new XmlDocumentView());
    pView->m_eBuiltBy = XmlBackend::tinyxml;
    pView->m_pTinyDocument = std::make_unique<TiXmlDocument>();
    TiXmlDocument& doc = *pView->m_pTinyDocument;
    doc.SetTabSize(1);
    // TinyXML reads up to three bytes past a UTF-8 lead byte at the very end: the text's
    // padding gives it NULs to read there.
    static_assert(XmlText::uiPadding >= 3, "room for a cut-off UTF-8 sequence");
    const size_t uiLength = szText.size();
    const char* pStop = doc.Parse(szText.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (pStop && *pStop && size_t(pStop - szText.c_str()) < uiLength)
        result.uiStopOffset = size_t(pStop - szText.c_str());
    if (doc.Error())
    {
        result.bLoaded = false;
        result.szErrorDescription = doc.ErrorDesc();
        result.iErrorRow = doc.ErrorRow();
        result.iErrorColumn = doc.ErrorCol();
        return nullptr;
    }
    result.bLoaded = true;
    return pView;
}

namespace
{
const unsigned int uiPugiOptions = pugi::parse_cdata | pugi::parse_comments |
                                   pugi::parse_declaration | pugi::parse_pi | pugi::parse_doctype |
                                   pugi::parse_fragment | pugi::parse_trim_pcdata;

bool StartsWithByteOrderMark(const char* sz, bool bUtf8)
{
    // A name that does not start with 0xEF has no mark, and its length need not be known.
    return bUtf8 && (unsigned char)sz[0] == 0xefU &&
           xmlcompat::IsByteOrderMark(sz, sz + std::strlen(sz));
}

// A raw value needs the decoder when it holds a reference or, in UTF-8 mode, bytes of
// multi-byte sequences (which might run past its end).
bool NeedsDecoding(const char* sz, size_t uiLength, bool bUtf8)
{
    for (size_t i = 0; i < uiLength; ++i)
    {
        unsigned char c = (unsigned char)sz[i];
        if (c == '&' || (bUtf8 && c >= 0x80))
            return true;
    }
    return false;
}

// What one pass over a text finds in it.
struct TextSurvey
{
    bool bNul = false;
    bool bReturn = false;    // '\r'
    bool bAmpersand = false; // '&'
    bool bHighBytes = false; // a byte 0x80 or above
};

// Surveys pText[0, uiSize) and appends the offset of each '\n' to lsNewlines.
TextSurvey SurveyText(const char* pText, size_t uiSize, std::vector<uint32_t>& lsNewlines)
{
    TextSurvey survey;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i vZero = _mm_setzero_si128();
    const __m128i vNewline = _mm_set1_epi8('\n');
    const __m128i vReturn = _mm_set1_epi8('\r');
    const __m128i vAmpersand = _mm_set1_epi8('&');
    __m128i vNul = vZero, vReturns = vZero, vAmpersands = vZero, vHigh = vZero;
    for (; i + 16 <= uiSize; i += 16)
    {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pText + i));
        vNul = _mm_or_si128(vNul, _mm_cmpeq_epi8(v, vZero));
        vReturns = _mm_or_si128(vReturns, _mm_cmpeq_epi8(v, vReturn));
        vAmpersands = _mm_or_si128(vAmpersands, _mm_cmpeq_epi8(v, vAmpersand));
        vHigh = _mm_or_si128(vHigh, v);
        for (unsigned uiMask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vNewline))); uiMask;
             uiMask &= uiMask - 1)
            lsNewlines.push_back(uint32_t(i + unsigned(__builtin_ctz(uiMask))));
    }
    survey.bNul = _mm_movemask_epi8(vNul) != 0;
    survey.bReturn = _mm_movemask_epi8(vReturns) != 0;
    survey.bAmpersand = _mm_movemask_epi8(vAmpersands) != 0;
    survey.bHighBytes = _mm_movemask_epi8(vHigh) != 0;
#endif
    for (; i < uiSize; ++i)
    {
        unsigned char c = (unsigned char)pText[i];
        if (c == '\n')
            lsNewlines.push_back(uint32_t(i));
        survey.bNul = survey.bNul || c == 0;
        survey.bReturn = survey.bReturn || c == '\r';
        survey.bAmpersand = survey.bAmpersand || c == '&';
        survey.bHighBytes = survey.bHighBytes || c >= 0x80;
    }
    return survey;
}

// Text needs the decoder also when its whitespace is not already condensed.
bool TextNeedsDecoding(const char* sz, size_t uiLength, bool bUtf8)
{
    if (uiLength == 0 || sz[0] == ' ' || sz[uiLength - 1] == ' ')
        return true;
    for (size_t i = 0; i < uiLength; ++i)
    {
        unsigned char c = (unsigned char)sz[i];
        if (c == '&' || (bUtf8 && c >= 0x80) || (c >= '\t' && c <= '\r') ||
            (c == ' ' && sz[i + 1] == ' '))
            return true;
    }
    return false;
}
} // namespace

std::unique_ptr<XmlDocumentView> XmlViewBuilder::FromPugixml(XmlText& szSource, bool bKeepText,
                                                             std::string& szReason,
                                                             size_t uiDepthLimit,
                                                             size_t uiAttributeLimit)
{
    auto giveBack = [&](const char* szWhy)
    {
        szReason = szWhy;
        return nullptr;
    };
    const size_t n = szSource.size();
    if (n >= 0xffffffffU)
        return giveBack("text too long for 32-bit offsets");
    const std::string_view source(szSource.data(), n);
    std::vector<uint32_t> lsNewlines;
    const TextSurvey survey = SurveyText(source.data(), n, lsNewlines);
    if (survey.bNul)
        return giveBack("NUL inside the text");
    if (survey.bReturn)
        return giveBack("carriage return in the text");
    if (xmlcompat::EndsWithOpenBracket(source))
        return giveBack("text ends with '<'");
    bool bByteOrderMark = n >= 3 && (unsigned char)source[0] == 0xefU &&
                          (unsigned char)source[1] == 0xbbU && (unsigned char)source[2] == 0xbfU;
    bool bDeclaration = false;
    size_t uiDeclarationOffset = 0;
    std::string szVersion, szEncoding, szStandalone;
    if (!xmlcompat::ReadDeclaration(source, &bDeclaration, &uiDeclarationOffset, szVersion,
                                    szEncoding, szStandalone))
        return giveBack("unusual declaration");
    const bool bUtf8 = xmlcompat::EncodingIsUtf8(bByteOrderMark, bDeclaration, szEncoding.c_str());
    // Attribute values need decoding only where there are references or, in UTF-8 mode,
    // multi-byte sequences; most documents have neither anywhere.
    const bool bCheckValues =
        survey.bAmpersand || (bUtf8 && survey.bHighBytes);

    std::unique_ptr<XmlDocumentView> pView(new XmlDocumentView());
    pView->m_eBuiltBy = XmlBackend::fast;
    pView->m_bUtf8 = bUtf8;
    pView->m_lsNewlines = std::move(lsNewlines);

    // The view keeps the text: the tree points into it. In-place parsing overwrites
    // delimiters; a fallback to TinyXML needs the original, kept as a copy or given
    // again by the caller.
    if (bKeepText)
        pView->m_szText = szSource;
    else
        pView->m_szText = std::move(szSource);
    XmlText& szParsed = pView->m_szText;

    pView->m_pPugiDocument = std::make_unique<pugi::xml_document>();
    pugi::xml_document& doc = *pView->m_pPugiDocument;
    // The terminating NUL is part of the size (without it pugixml 1.13 misses an error in
    // the last byte).
    pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(szParsed.data(), n + 1, uiPugiOptions, pugi::encoding_utf8);
    if (!parsed)
    {
        szReason = std::string("pugixml: ") + parsed.description();
        return nullptr;
    }

    const char* const pBegin = szParsed.c_str();
    const char* const pEnd = pBegin + n;
    auto inText = [&](const char* p) { return p >= pBegin && p <= pEnd; };
    std::string szDecoded;
    auto keep = [&](const char* szRaw)
    {
        pView->m_lsStrings.push_back(std::move(szDecoded));
        pView->m_mapDecoded[szRaw] = pView->m_lsStrings.back().c_str();
    };
    std::vector<const char*> lsNames;
    std::unordered_set<std::string_view> setNames;
    bool bFirstTopLevel = true;
    size_t uiDepth = 0;

    for (pugi::xml_node node = doc.first_child(); node;)
    {
        const bool bTopLevel = uiDepth == 0;
        switch (node.type())
        {
        case pugi::node_element:
        {
            const char* szName = node.name();
            if (!inText(szName) || szName == pBegin)
                return giveBack("element name outside the text");
            if (szName[0] == ':' || StartsWithByteOrderMark(szName, bUtf8))
                return giveBack("element name TinyXML reads differently");
            if (uiDepth + 1 > uiDepthLimit)
                return giveBack("element deeper than the limit");
            lsNames.clear();
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            {
                const char* szAttributeName = a.name();
                const char* szValue = a.value();
                if (szAttributeName[0] == ':' || StartsWithByteOrderMark(szAttributeName, bUtf8))
                    return giveBack("attribute name TinyXML reads differently");
                lsNames.push_back(szAttributeName);
                if (!bCheckValues)
                    continue;
                size_t uiLength = std::strlen(szValue);
                if (NeedsDecoding(szValue, uiLength, bUtf8))
                {
                    if (!inText(szValue))
                        return giveBack("attribute value outside the text");
                    if (!xmlcompat::DecodeValue(std::string_view(szValue, uiLength), false, bUtf8,
                                                szDecoded))
                        return giveBack("attribute value TinyXML reads past or fails on");
                    if (szDecoded.size() != uiLength ||
                        std::memcmp(szDecoded.data(), szValue, uiLength) != 0)
                        keep(szValue);
                }
            }
            if (lsNames.size() > uiAttributeLimit)
                return giveBack("more attributes on an element than the limit");
            if (lsNames.size() > 1)
            {
                bool bDuplicate = false;
                if (lsNames.size() <= 16)
                {
                    for (size_t i = 1; i < lsNames.size() && !bDuplicate; ++i)
                        for (size_t j = 0; j < i && !bDuplicate; ++j)
                            bDuplicate = lsNames[i][0] == lsNames[j][0] &&
                                         std::strcmp(lsNames[i], lsNames[j]) == 0;
                }
                else
                {
                    setNames.clear();
                    for (const char* sz : lsNames)
                        bDuplicate = bDuplicate || !setNames.insert(sz).second;
                }
                if (bDuplicate)
                    return giveBack("duplicate attribute");
            }
            break;
        }
        case pugi::node_pcdata:
        {
            if (bTopLevel)
                return giveBack("text outside elements");
            const char* szValue = node.value();
            if (!inText(szValue))
                return giveBack("text outside the text");
            size_t uiLength = std::strlen(szValue);
            if (TextNeedsDecoding(szValue, uiLength, bUtf8))
            {
                if (!xmlcompat::DecodeValue(std::string_view(szValue, uiLength), true, bUtf8,
                                            szDecoded))
                    return giveBack("text TinyXML reads past or fails on");
                if (xmlcompat::IsBlankText(szDecoded))
                    pView->m_setHidden.insert(node.internal_object()); // TinyXML drops it
                else if (szDecoded.size() != uiLength ||
                         std::memcmp(szDecoded.data(), szValue, uiLength) != 0)
                    keep(szValue);
            }
            break;
        }
        case pugi::node_cdata:
        {
            if (bTopLevel)
                return giveBack("CDATA outside elements");
            const char* szValue = node.value();
            if (!inText(szValue) || szValue - pBegin < 9)
                return giveBack("CDATA outside the text");
            break;
        }
        case pugi::node_comment:
        {
            const char* szValue = node.value();
            if (!inText(szValue) || szValue - pBegin < 4)
                return giveBack("comment outside the text");
            break;
        }
        case pugi::node_doctype:
        {
            const char* szValue = node.value();
            if (!inText(szValue))
                return giveBack("DOCTYPE outside the text");
            const char* p = szValue;
            while (p > pBegin && xmlcompat::IsParserSpace(p[-1]))
                --p;
            if (p - pBegin < 9 || std::memcmp(p - 8, "!DOCTYPE", 8) != 0)
                return giveBack("DOCTYPE not as expected");
            if (std::strchr(p - 8, '>'))
                return giveBack("'>' inside DOCTYPE");
            break;
        }
        case pugi::node_declaration:
        {
            if (!bTopLevel || !bFirstTopLevel || !bDeclaration)
                return giveBack("declaration not at the start");
            const char* szName = node.name();
            if (!inText(szName) || size_t(szName - pBegin) != uiDeclarationOffset + 2)
                return giveBack("declaration not where it was read");
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            {
                if (!inText(a.value()))
                    return giveBack("declaration value outside the text");
            }
            if (std::strcmp(node.attribute("version").value(), szVersion.c_str()) != 0 ||
                std::strcmp(node.attribute("encoding").value(), szEncoding.c_str()) != 0 ||
                std::strcmp(node.attribute("standalone").value(), szStandalone.c_str()) != 0)
                return giveBack("declaration values not as read");
            break;
        }
        case pugi::node_pi:
            return giveBack("processing instruction");
        default:
            return giveBack("unexpected node type");
        }
        if (bTopLevel && bFirstTopLevel)
        {
            if (bDeclaration && node.type() != pugi::node_declaration)
                return giveBack("declaration not read as the first node");
            bFirstTopLevel = false;
        }

        if (node.type() == pugi::node_element && node.first_child())
        {
            ++uiDepth;
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling())
        {
            node = node.parent();
            if (node == doc)
                node = pugi::xml_node();
            else
                --uiDepth;
        }
        if (node)
            node = node.next_sibling();
    }
    if (!pView->FirstChild())
        return giveBack("empty document");
    return pView;
}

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

// ---------------------------------------------------------------------------------------
// Comparing views
// ---------------------------------------------------------------------------------------

namespace
{
const char* KindName(XmlNodeKind eKind)
{
    switch (eKind)
    {
    case XmlNodeKind::document:
        return "document";
    case XmlNodeKind::element:
        return "element";
    case XmlNodeKind::text:
        return "text";
    case XmlNodeKind::comment:
        return "comment";
    case XmlNodeKind::unknown:
        return "unknown";
    case XmlNodeKind::declaration:
        return "declaration";
    }
    return "?";
}

std::string Quoted(const char* sz)
{
    std::string szOut = "\"";
    for (const char* p = sz; *p; ++p)
    {
        unsigned char c = (unsigned char)*p;
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
        {
            char acHex[8];
            std::snprintf(acHex, sizeof acHex, "\\x%02x", c);
            szOut += acHex;
        }
        else
            szOut += char(c);
    }
    return szOut + "\"";
}

std::string CompareNodes(XmlNode a, XmlNode b)
{
    if (a.Kind() != b.Kind())
        return std::string("kind ") + KindName(b.Kind());
    if (std::strcmp(a.Value(), b.Value()) != 0)
        return "value " + Quoted(b.Value());
    if (a.IsCData() != b.IsCData())
        return "CDATA flag differs";
    XmlAttribute attributeA = a.FirstAttribute();
    XmlAttribute attributeB = b.FirstAttribute();
    for (int j = 0; attributeA || attributeB; ++j)
    {
        if (!attributeA || !attributeB)
            return "attribute " + std::to_string(j) + " missing in one";
        if (std::strcmp(attributeA.Name(), attributeB.Name()) != 0 ||
            std::strcmp(attributeA.Value(), attributeB.Value()) != 0)
            return "attribute " + std::to_string(j) + " " + Quoted(attributeA.Name()) + "=" +
                   Quoted(attributeA.Value()) + " vs " + Quoted(attributeB.Name()) + "=" +
                   Quoted(attributeB.Value());
        attributeA = attributeA.Next();
        attributeB = attributeB.Next();
    }
    if (std::strcmp(a.Version(), b.Version()) != 0 ||
        std::strcmp(a.Encoding(), b.Encoding()) != 0 ||
        std::strcmp(a.Standalone(), b.Standalone()) != 0)
        return "declaration values differ";
    if (a.Row() != b.Row() || a.Column() != b.Column())
        return "position " + std::to_string(a.Row()) + ":" + std::to_string(a.Column()) + " vs " +
               std::to_string(b.Row()) + ":" + std::to_string(b.Column());
    return "";
}
} // namespace

size_t CountXmlNodes(const XmlDocumentView& view)
{
    size_t uiCount = 0;
    for (XmlNode node = view.FirstChild(); node;)
    {
        ++uiCount;
        if (node.FirstChild())
        {
            node = node.FirstChild();
            continue;
        }
        while (node && !node.NextSibling())
            node = node.Parent();
        if (node)
            node = node.NextSibling();
    }
    return uiCount;
}

std::string CompareXmlViews(const XmlDocumentView* pA, const XmlLoadResult& resultA,
                            const XmlDocumentView* pB, const XmlLoadResult& resultB)
{
    if (resultA.bLoaded != resultB.bLoaded)
        return std::string("load outcome differs: ") + (resultA.bLoaded ? "loaded" : "failed") +
               " vs " + (resultB.bLoaded ? "loaded" : "failed");
    if (resultA.szErrorDescription != resultB.szErrorDescription ||
        resultA.iErrorRow != resultB.iErrorRow || resultA.iErrorColumn != resultB.iErrorColumn)
        return "load error differs: " + resultA.szErrorDescription + " at " +
               std::to_string(resultA.iErrorRow) + ":" + std::to_string(resultA.iErrorColumn) +
               " vs " + resultB.szErrorDescription + " at " + std::to_string(resultB.iErrorRow) +
               ":" + std::to_string(resultB.iErrorColumn);
    if (!pA || !pB)
        return pA == pB ? "" : "one view is missing";
    XmlNode a = pA->FirstChild();
    XmlNode b = pB->FirstChild();
    if (!a != !b)
        return "one document has no nodes";
    size_t uiIndex = 0;
    auto where = [&](XmlNode node, size_t uiAt)
    {
        return "node " + std::to_string(uiAt) + " (" + KindName(node.Kind()) + " " +
               Quoted(node.Value()) + "): ";
    };
    std::vector<size_t> lsIndices; // numbers of the open ancestors, for messages
    while (a)
    {
        ++uiIndex;
        std::string szDifference = CompareNodes(a, b);
        if (!szDifference.empty())
            return where(a, uiIndex) + szDifference;
        XmlNode childA = a.FirstChild();
        XmlNode childB = b.FirstChild();
        if (!childA != !childB)
            return where(a, uiIndex) + "links differ";
        if (childA)
        {
            lsIndices.push_back(uiIndex);
            a = childA;
            b = childB;
            continue;
        }
        size_t uiAt = uiIndex;
        while (a)
        {
            XmlNode nextA = a.NextSibling();
            XmlNode nextB = b.NextSibling();
            if (!nextA != !nextB)
                return where(a, uiAt) + "links differ";
            if (nextA)
            {
                a = nextA;
                b = nextB;
                break;
            }
            a = a.Parent();
            b = b.Parent();
            if (!a != !b)
                return "parents differ";
            if (a)
            {
                uiAt = lsIndices.back();
                lsIndices.pop_back();
            }
        }
    }
    return "";
}

} // namespace veltrask
