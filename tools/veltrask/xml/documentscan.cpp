#include "veltrask/documentscan.h"

#include "veltrask/textcheck.h"
#include "veltrask/tinyxmlrules.h"

#include <cstring>
#include <tinyxml.h>
#include <vector>

namespace veltrask
{

DocumentText::DocumentText(const char* pBytes, size_t uiSize)
{
    if (uiSize)
        std::memcpy(Reserve(uiSize), pBytes, uiSize);
    else
        Reserve(0);
    Prepare(uiSize);
}

char* DocumentText::Reserve(size_t uiSize)
{
    m_uiNul = m_uiReturn = uiNone;
    return m_text.Allocate(uiSize);
}

void DocumentText::Prepare(size_t uiRead)
{
    m_text.SetLength(xmlcompat::PrepareAsLoadFile(m_text.data(), uiRead));
}

void DocumentText::ScanPiece(size_t uiFrom, size_t uiCount)
{
    if (m_uiNul != uiNone || uiCount == 0)
        return; // the text ends at the first NUL: nothing after it counts
    const char* pPiece = m_text.data() + uiFrom;
    const void* pNul = std::memchr(pPiece, '\0', uiCount);
    const size_t uiBefore = pNul ? size_t(static_cast<const char*>(pNul) - pPiece) : uiCount;
    if (m_uiReturn == uiNone)
        if (const void* pReturn = std::memchr(pPiece, '\r', uiBefore))
            m_uiReturn = uiFrom + size_t(static_cast<const char*>(pReturn) - pPiece);
    if (pNul)
        m_uiNul = uiFrom + uiBefore;
}

void DocumentText::PrepareScanned(size_t uiRead)
{
    char* pText = m_text.data();
    const size_t uiLength = m_uiNul != uiNone ? m_uiNul : uiRead;
    m_text.SetLength(xmlcompat::PrepareAsLoadFile(
        pText, uiLength, m_uiReturn != uiNone ? pText + m_uiReturn : nullptr));
}

namespace
{
using xmlcompat::charName;
using xmlcompat::charNameStart;
using xmlcompat::charPlain;
using xmlcompat::charTinySpace;
using xmlcompat::HasClass;
using xmlcompat::MarkupKind;

// A comment runs to the next "-->"; unterminated, to the end of the text.
const char* SkipComment(const char* p)
{
    const char* pEnd = std::strstr(p + xmlcompat::svCommentOpen.size(), "-->");
    return pEnd ? pEnd + 3 : p + std::strlen(p);
}

// A CDATA section runs to the next "]]>"; nullptr when nothing follows that (or it is
// unterminated), which ends a parse inside an element with an error.
const char* SkipCdata(const char* p)
{
    const char* pEnd = std::strstr(p + xmlcompat::svCdataOpen.size(), "]]>");
    return pEnd && pEnd[3] ? pEnd + 3 : nullptr;
}

// Any other "<..." runs to the first '>', quotes or not; unterminated, to the end.
const char* SkipUnknown(const char* p)
{
    const char* pEnd = std::strchr(p + 1, '>');
    return pEnd ? pEnd + 1 : p + std::strlen(p);
}

// A name: a letter or '_', then letters, digits and "_-.:". nullptr when none starts at p.
const char* SkipName(const char* p)
{
    if (!p || !HasClass(*p, charNameStart))
        return nullptr;
    while (HasClass(*p, charName))
        ++p;
    return p;
}

// The parser's run over a text (NUL-terminated), with the open elements on a list where
// the parser recurses. The steps follow the parser's own: past the bytes at p, or nullptr
// where the parser reports an error (or a limit is passed). A multi-byte character cut off
// by the end of the text takes p into the NUL bytes after it, where every step ends.
class Scanner
{
public:
    Scanner(const char* szText, int iDepthLimit, int iAttributeLimit)
        : m_szText(szText), m_pEnd(szText + std::strlen(szText)), m_iDepthLimit(iDepthLimit),
          m_iAttributeLimit(iAttributeLimit)
    {
    }

    DocumentShape Scan();

private:
    DocumentShape End(DocumentEnd eEnd, size_t uiEnd)
    {
        m_shape.eEnd = eEnd;
        m_shape.uiEnd = uiEnd;
        return m_shape;
    }

    bool Utf8() const { return m_eEncoding == TIXML_ENCODING_UTF8; }

    // White space; in UTF-8 also the byte order mark and the two non-characters U+FFFE and
    // U+FFFF. nullptr when p is nullptr or at the end.
    const char* SkipSpace(const char* p) const
    {
        if (!p || !*p)
            return nullptr;
        return xmlcompat::SkipTinyWhiteSpace(p, m_pEnd, Utf8());
    }

    const char* SkipChar(const char* p) const;
    const char* SkipQuoted(const char* p, char cQuote) const;
    const char* SkipText(const char* p) const;
    const char* SkipAttribute(const char* p) const;
    const char* TopLevelDeclaration(const char* p);
    const char* SkipElement(const char* p);
    const char* StartTag(const char* p, bool& bOpened);
    const char* ContentStep(const char* p, bool& bAtStartTag);
    const char* EndTag(const char* p);

    const char* const m_szText;
    const char* const m_pEnd; // the terminating NUL
    const int m_iDepthLimit;
    const int m_iAttributeLimit;
    TiXmlEncoding m_eEncoding = TIXML_ENCODING_UNKNOWN;
    DocumentShape m_shape;
    std::vector<std::pair<const char*, size_t>> m_lsOpen; // names of the open elements
};

DocumentShape Scanner::Scan()
{
    const char* p = m_szText;
    if (xmlcompat::StartsWithUtf8Mark(p, m_pEnd))
        m_eEncoding = TIXML_ENCODING_UTF8;
    p = SkipSpace(p);
    if (!p || !*p)
        return End(DocumentEnd::error, 0);
    // A document without a node at the top level is empty to the parser.
    for (bool bFirst = true; p && *p; bFirst = false)
    {
        const char* pNode = p;
        const MarkupKind eKind = xmlcompat::MarkupAt(p, m_pEnd);
        if (eKind != MarkupKind::element && eKind != MarkupKind::none)
            ++m_shape.ulNodeLevels;
        switch (eKind)
        {
        case MarkupKind::none:
            if (bFirst)
                return End(DocumentEnd::error, 0);
            return End(DocumentEnd::text, size_t(p - m_szText));
        case MarkupKind::element:
            p = SkipElement(p);
            if (!p)
                return End(DocumentEnd::error, 0);
            break;
        case MarkupKind::declaration:
            p = TopLevelDeclaration(p);
            if (!p)
                return End(DocumentEnd::declaration, size_t(pNode - m_szText));
            break;
        case MarkupKind::comment:
            p = SkipComment(p);
            break;
        case MarkupKind::cdata:
            p = SkipCdata(p);
            if (!p)
                return End(DocumentEnd::complete, 0); // it reached the end of the text
            break;
        case MarkupKind::unknown:
            p = SkipUnknown(p);
            break;
        }
        p = SkipSpace(p);
    }
    return End(DocumentEnd::complete, 0);
}

// A declaration at the top level, read by the parser itself; the first one sets the
// encoding when none is known yet.
const char* Scanner::TopLevelDeclaration(const char* p)
{
    TiXmlDeclaration declaration;
    p = declaration.Parse(p, nullptr, m_eEncoding);
    if (m_eEncoding == TIXML_ENCODING_UNKNOWN)
        m_eEncoding = xmlcompat::EncodingIsUtf8(false, true, declaration.Encoding())
                          ? TIXML_ENCODING_UTF8
                          : TIXML_ENCODING_LEGACY;
    return p;
}

// Past one character of text. In UTF-8 the lead byte gives the length of the whole
// sequence, and the parser steps over that many bytes whatever they are.
const char* Scanner::SkipChar(const char* p) const
{
    int iLength = Utf8() ? TiXmlBase::utf8ByteTable[static_cast<unsigned char>(*p)] : 1;
    if (iLength == 0)
        return nullptr;
    if (iLength > 1)
        return p + iLength;
    if (*p != '&')
        return p + 1;
    // A reference the parser fails on makes the text unreadable.
    xmlcompat::EntityReading entity = xmlcompat::ReadEntity(p, m_pEnd, true);
    return entity.eKind == xmlcompat::EntityReading::failed ? nullptr : entity.pNext;
}

// A quoted attribute value after its opening quote: past the closing quote, or nullptr
// when the text ends first (also right after the quote).
const char* Scanner::SkipQuoted(const char* p, char cQuote) const
{
    while (p && *p != cQuote)
    {
        if (HasClass(*p, charPlain))
            ++p;
        else if (!*p)
            break;
        else
            p = SkipChar(p);
    }
    if (p && *p)
        ++p;
    return p && *p ? p : nullptr;
}

// Text inside an element, from p (not white space, not '<'): at the '<' that ends it, or
// nullptr when the text ends first.
const char* Scanner::SkipText(const char* p) const
{
    p = SkipSpace(p);
    while (p && *p != '<')
    {
        if (HasClass(*p, charPlain | charTinySpace))
            ++p;
        else if (!*p)
            break;
        else
            p = SkipChar(p);
    }
    return p && *p && p[1] ? p : nullptr;
}

// An attribute of a start tag: name, '=', quoted or bare value. nullptr when unreadable.
const char* Scanner::SkipAttribute(const char* p) const
{
    p = SkipSpace(p);
    if (!p)
        return nullptr;
    p = SkipName(p);
    if (!p || !*p)
        return nullptr;
    p = SkipSpace(p);
    if (!p || *p != '=')
        return nullptr;
    p = SkipSpace(p + 1);
    if (!p || !*p)
        return nullptr;
    if (*p == '\'' || *p == '"')
        return SkipQuoted(p + 1, *p);
    for (; *p && !xmlcompat::IsTinyWhiteSpace(*p) && *p != '/' && *p != '>'; ++p)
        if (*p == '\'' || *p == '"')
            return nullptr;
    return p;
}

// The element starting at p ('<' and a name start) with everything in it, the way the
// parser recurses into it but with the open elements on a list. Past its end.
const char* Scanner::SkipElement(const char* p)
{
    m_lsOpen.clear();
    bool bAtStartTag = true;
    for (;;)
    {
        if (bAtStartTag)
        {
            bool bOpened = false;
            p = StartTag(p, bOpened);
            if (!p)
                return nullptr;
            // An empty element is done: back in the content of the one around it.
            if (!bOpened && m_lsOpen.empty())
                return p;
        }
        p = ContentStep(p, bAtStartTag);
        if (!p || m_lsOpen.empty())
            return p;
    }
}

// The start tag at p: past its "/>" (an empty element) or its '>' (bOpened: the element
// is then open).
const char* Scanner::StartTag(const char* p, bool& bOpened)
{
    // The parser recurses into the element before it reads the name.
    int iDepth = int(m_lsOpen.size()) + 1;
    m_shape.ulNodeLevels += uint64_t(iDepth);
    if (iDepth > m_shape.iDepth)
        m_shape.iDepth = iDepth;
    p = SkipSpace(p + 1);
    const char* pName = p;
    p = SkipName(p);
    if (!p || !*p)
        return nullptr;
    const size_t uiNameLength = size_t(p - pName);
    int iAttributes = 0;
    for (;;)
    {
        p = SkipSpace(p);
        if (!p || !*p)
            return nullptr;
        if (*p == '/')
        {
            if (p[1] != '>')
                return nullptr;
            // An empty element is read whole: it counts as deep as an opened one.
            if (iDepth > m_shape.iContentDepth)
                m_shape.iContentDepth = iDepth;
            return iDepth > m_iDepthLimit ? nullptr : p + 2;
        }
        if (*p == '>')
        {
            m_lsOpen.emplace_back(pName, uiNameLength);
            bOpened = true;
            if (iDepth > m_shape.iContentDepth)
                m_shape.iContentDepth = iDepth;
            return iDepth > m_iDepthLimit ? nullptr : p + 1;
        }
        p = SkipAttribute(p);
        if (!p || !*p)
            return nullptr;
        ++iAttributes;
        if (iAttributes > m_shape.iMostAttributes)
            m_shape.iMostAttributes = iAttributes;
        if (iAttributes > m_iAttributeLimit)
            return nullptr;
    }
}

// One step in the content of the innermost open element, after its start tag or a child:
// past text, a child node or the element's end tag. bAtStartTag: a child element starts at
// the position returned.
const char* Scanner::ContentStep(const char* p, bool& bAtStartTag)
{
    bAtStartTag = false;
    p = SkipSpace(p);
    if (!p || !*p)
        return nullptr;
    if (*p != '<')
        return SkipText(p);
    if (p[1] == '/')
        return EndTag(p);
    const MarkupKind eKind = xmlcompat::MarkupAt(p, m_pEnd);
    if (eKind != MarkupKind::element)
        m_shape.ulNodeLevels += m_lsOpen.size() + 1; // an element counts at its start tag
    switch (eKind)
    {
    case MarkupKind::none: // not at a '<'; cannot happen here
        return nullptr;
    case MarkupKind::element:
        bAtStartTag = true;
        return p;
    case MarkupKind::declaration:
    {
        TiXmlDeclaration declaration;
        return declaration.Parse(p, nullptr, m_eEncoding);
    }
    case MarkupKind::comment:
        return SkipComment(p);
    case MarkupKind::cdata:
        return SkipCdata(p);
    case MarkupKind::unknown:
        return SkipUnknown(p);
    }
    return nullptr;
}

// The end tag of the innermost open element: "</" and the same name, white space, '>'.
const char* Scanner::EndTag(const char* p)
{
    const std::pair<const char*, size_t>& name = m_lsOpen.back();
    if (std::strncmp(p + 2, name.first, name.second) != 0)
        return nullptr;
    p = SkipSpace(p + 2 + name.second);
    if (!p || *p != '>')
        return nullptr;
    m_lsOpen.pop_back();
    return p + 1;
}
} // namespace

DocumentShape ScanDocument(const char* szText, int iDepthLimit, int iAttributeLimit)
{
    return Scanner(szText, iDepthLimit, iAttributeLimit).Scan();
}

TextProblem DescribeUnreadableText(const char* pData, size_t uiSize)
{
    TextProblem problem;
    problem.szDescription = DescribeUnloadableText(pData, uiSize, &problem.iLine, &problem.iColumn);
    if (problem.szDescription.empty())
        problem.szDescription = DescribeCutDoctype(pData, uiSize, &problem.iLine, &problem.iColumn);
    return problem;
}

std::pair<int, int> ParserPosition(const DocumentText& text, size_t uiOffset, int iTabSize)
{
    // What comes before the offset, then an element: the parser stamps it where it starts.
    std::string szProbe(text.Text(), uiOffset);
    szProbe += "<x/>";
    szProbe.append(DocumentText::uiPadding, '\0');
    TiXmlDocument probe;
    probe.SetTabSize(iTabSize);
    probe.Parse(szProbe.c_str());
    const TiXmlNode* pLast = probe.LastChild();
    if (!probe.Error() && pLast && pLast->ToElement())
        return {pLast->Row(), pLast->Column()};
    // Cannot happen: the prefix parsed without error before. Lines and bytes then.
    int iLine = 1, iColumn = 1;
    for (size_t i = 0; i < uiOffset; ++i)
    {
        if (text.Text()[i] == '\n')
        {
            ++iLine;
            iColumn = 1;
        }
        else
            ++iColumn;
    }
    return {iLine, iColumn};
}

} // namespace veltrask
