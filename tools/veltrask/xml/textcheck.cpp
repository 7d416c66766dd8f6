#include "veltrask/textcheck.h"

#include "veltrask/tinyxmlrules.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace veltrask
{

namespace
{
using xmlcompat::IsTinyWhiteSpace;
using xmlcompat::MarkupAt;
using xmlcompat::MarkupKind;
using xmlcompat::StartsWith;
using xmlcompat::StartsWithUtf8Mark;

bool EqualsNoCase(const std::string& szText, const char* szOther)
{
    if (szText.size() != std::strlen(szOther))
        return false;
    for (size_t i = 0; i < szText.size(); ++i)
        if (std::tolower((unsigned char)szText[i]) != std::tolower((unsigned char)szOther[i]))
            return false;
    return true;
}

// Whether the parser counts the columns of the document in characters of UTF-8 rather
// than in bytes: after a UTF-8 byte-order mark, or after a leading declaration whose
// encoding is empty, "UTF-8" or "UTF8". This reads the declaration more simply than the
// parser (xmlcompat::EncodingIsUtf8 on the declaration it reads): only "<?xml" in lower
// case first in the document counts, and only an encoding that is exactly one of those
// names; the positions the checks report have always been counted so.
bool ReadAsUtf8(const char* pData, size_t uiSize)
{
    const char* pEnd = pData + uiSize;
    if (StartsWithUtf8Mark(pData, pEnd))
        return true;
    const char* p = pData;
    while (p < pEnd && xmlcompat::IsParserSpace(*p))
        ++p;
    if (!StartsWith(p, pEnd, "<?xml"))
        return false;
    const void* pClose = std::memchr(p, '>', size_t(pEnd - p));
    std::string szDeclaration(p, pClose ? static_cast<const char*>(pClose) : pEnd);
    size_t uiAttribute = szDeclaration.find("encoding");
    if (uiAttribute == std::string::npos)
        return true;
    size_t uiQuote = szDeclaration.find_first_of("\"'", uiAttribute);
    if (uiQuote == std::string::npos)
        return true;
    size_t uiEnd = szDeclaration.find(szDeclaration[uiQuote], uiQuote + 1);
    std::string szEncoding = szDeclaration.substr(uiQuote + 1, uiEnd - uiQuote - 1);
    return szEncoding.empty() || EqualsNoCase(szEncoding, "UTF-8") ||
           EqualsNoCase(szEncoding, "UTF8");
}

// Line and column of byte offsets visited in increasing order, counted as the parser
// counts them for its own positions (the document's tab size is 1, so that columns count
// characters): in a UTF-8 document one column per character with the byte-order mark in
// none. The count is made on the bytes as read, line breaks as LoadFile prepares them, and
// counts a character by its lead byte; the parser's own walk (xmlcompat::WalkPosition)
// steps by the lengths the lead bytes claim and counts no column for a byte-order mark or
// U+FFFE, U+FFFF anywhere, which differs only on such characters and on malformed UTF-8.
class PositionCounter
{
public:
    PositionCounter(const char* pData, size_t uiSize)
        : m_pData(pData), m_uiSize(uiSize), m_bUtf8(ReadAsUtf8(pData, uiSize))
    {
    }

    void Advance(size_t uiOffset)
    {
        for (; m_uiOffset < uiOffset && m_uiOffset < m_uiSize; ++m_uiOffset)
        {
            unsigned char c = (unsigned char)m_pData[m_uiOffset];
            bool bPairedCr =
                c == '\r' && m_uiOffset + 1 < m_uiSize && m_pData[m_uiOffset + 1] == '\n';
            if (c == '\n' || (c == '\r' && !bPairedCr))
            {
                ++m_iLine;
                m_iColumn = 1;
            }
            else if (bPairedCr || (m_bUtf8 && (c & 0xC0) == 0x80))
                continue; // part of a line break or of a character
            else if (m_bUtf8 && m_uiOffset == 0 && StartsWithUtf8Mark(m_pData, m_pData + m_uiSize))
                m_uiOffset += 2; // the byte-order mark
            else
                ++m_iColumn;
        }
    }
    int Line() const { return m_iLine; }
    int Column() const { return m_iColumn; }

private:
    const char* m_pData;
    size_t m_uiSize;
    bool m_bUtf8;
    size_t m_uiOffset = 0;
    int m_iLine = 1;
    int m_iColumn = 1;
};

std::string AtPosition(const char* pData, size_t uiSize, size_t uiOffset, int* piLine,
                       int* piColumn)
{
    PositionCounter position(pData, uiSize);
    position.Advance(uiOffset);
    if (piLine)
        *piLine = position.Line();
    if (piColumn)
        *piColumn = position.Column();
    return "line " + std::to_string(position.Line()) + ", column " +
           std::to_string(position.Column());
}

bool IsAscii(unsigned char c)
{
    return c != 0 && c < 0x80;
}

// Wide encodings: the byte-order marks, then the first two characters of a document
// without a mark, which start every XML document in ASCII ('<', blanks).
int WideEncodingBits(const unsigned char* p, size_t uiSize)
{
    if (uiSize >= 4 && ((p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) ||
                        (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0)))
        return 32;
    if (uiSize >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE)))
        return 16;
    if (uiSize < 4)
        return 0;
    if ((p[0] == 0 && p[1] == 0 && p[2] == 0 && IsAscii(p[3])) ||
        (IsAscii(p[0]) && p[1] == 0 && p[2] == 0 && p[3] == 0))
        return 32;
    if ((p[0] == 0 && IsAscii(p[1]) && p[2] == 0 && IsAscii(p[3])) ||
        (IsAscii(p[0]) && p[1] == 0 && IsAscii(p[2]) && p[3] == 0))
        return 16;
    return 0;
}

// Control characters that no text document holds; tab, line breaks, vertical tab and
// form feed are text.
bool IsBinaryByte(unsigned char c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f';
}

// The first byte after szEnd at or after p, or pEnd.
const char* SkipPast(const char* p, const char* pEnd, const char* szEnd)
{
    size_t n = std::strlen(szEnd);
    for (; p + n <= pEnd; ++p)
        if (std::memcmp(p, szEnd, n) == 0)
            return p + n;
    return pEnd;
}

const char* Find(const char* p, const char* pEnd, char c)
{
    const void* pFound = std::memchr(p, c, size_t(pEnd - p));
    return pFound ? static_cast<const char*>(pFound) : pEnd;
}

// The real end of a DOCTYPE starting at p ("<!DOCTYPE"): the first '>' outside quoted
// literals, with an internal subset read to its ']' (skipping the literals and comments
// inside it). pEnd when it is not closed.
const char* DoctypeEnd(const char* p, const char* pEnd)
{
    bool bInSubset = false;
    for (p += 9; p < pEnd; ++p)
    {
        char c = *p;
        if (c == '"' || c == '\'')
        {
            p = Find(p + 1, pEnd, c);
            if (p == pEnd)
                return pEnd;
        }
        else if (bInSubset && StartsWith(p, pEnd, "<!--"))
            p = SkipPast(p + 4, pEnd, "-->") - 1;
        else if (!bInSubset && c == '[')
            bInSubset = true;
        else if (bInSubset && c == ']')
            bInSubset = false;
        else if (!bInSubset && c == '>')
            return p;
    }
    return pEnd;
}

// The bytes of the name an unknown reference shows in its message: those of a name, but
// not DEL.
bool IsNameChar(char c)
{
    return xmlcompat::HasClass(c, xmlcompat::charName) && c != '\x7f';
}

// One character of text or of a quoted attribute value at p, read as the parser reads
// it: an entity reference it knows as a whole, an unknown one as its '&' alone (which
// it drops, then reads the rest as text), collected in lsFound. Returns the next
// character.
const char* ScanChar(const char* pData, const char* p, const char* pEnd, PositionCounter& position,
                     std::vector<UnknownEntity>& lsFound)
{
    if (*p != '&')
        return p + 1;
    // A reference the parser fails on (a document that does not load) ends at the next ';'.
    xmlcompat::EntityReading reading = xmlcompat::ReadEntity(p, pEnd, true);
    if (reading.eKind != xmlcompat::EntityReading::unknown)
        return reading.pNext;

    const char* pName = p + 1;
    while (pName < pEnd && IsNameChar(*pName))
        ++pName;
    if (pName < pEnd && *pName == ';' && pName > p + 1)
        ++pName;
    position.Advance(size_t(p - pData));
    UnknownEntity entity;
    entity.iLine = position.Line();
    entity.iColumn = position.Column();
    entity.szReference.assign(p, size_t(pName - p));
    lsFound.push_back(entity);
    return p + 1;
}

// Text or a quoted value from p up to the first cStop that is no part of a reference;
// returns the position of that cStop (or pEnd).
const char* ScanTextUntil(const char* pData, const char* p, const char* pEnd, char cStop,
                          PositionCounter& position, std::vector<UnknownEntity>& lsFound)
{
    while (p < pEnd && *p != cStop)
        p = ScanChar(pData, p, pEnd, position, lsFound);
    return p < pEnd ? p : pEnd;
}

// A start tag from its '<': the quoted attribute values are decoded. Returns the byte
// after the tag and whether it was an empty-element tag ("/>").
const char* ScanStartTag(const char* pData, const char* p, const char* pEnd,
                         PositionCounter& position, std::vector<UnknownEntity>& lsFound,
                         bool& bEmpty)
{
    bEmpty = false;
    ++p;
    while (p < pEnd && !IsTinyWhiteSpace(*p) && *p != '/' && *p != '>')
        ++p;
    while (p < pEnd)
    {
        while (p < pEnd && IsTinyWhiteSpace(*p))
            ++p;
        if (p == pEnd)
            break;
        if (*p == '>')
            return p + 1;
        if (*p == '/')
        {
            bEmpty = true;
            p = Find(p, pEnd, '>');
            return p < pEnd ? p + 1 : pEnd;
        }
        // An attribute: its name, '=', its value.
        while (p < pEnd && !IsTinyWhiteSpace(*p) && *p != '=' && *p != '/' && *p != '>')
            ++p;
        while (p < pEnd && IsTinyWhiteSpace(*p))
            ++p;
        if (p == pEnd || *p != '=')
            continue;
        ++p;
        while (p < pEnd && IsTinyWhiteSpace(*p))
            ++p;
        if (p < pEnd && (*p == '"' || *p == '\''))
        {
            p = ScanTextUntil(pData, p + 1, pEnd, *p, position, lsFound);
            p += p < pEnd;
        }
        else
        {
            // Unquoted values are taken as they are.
            while (p < pEnd && !IsTinyWhiteSpace(*p) && *p != '/' && *p != '>')
                ++p;
        }
    }
    return pEnd;
}
} // namespace

std::string DescribeUnloadableText(const char* pData, size_t uiSize, int* piLine, int* piColumn)
{
    if (piLine)
        *piLine = 0;
    if (piColumn)
        *piColumn = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pData);
    int iWideBits = WideEncodingBits(p, uiSize);
    if (iWideBits != 0)
        return "UTF-" + std::to_string(iWideBits) +
               " documents are not supported; save the document as UTF-8";
    // The first NUL byte, which ends what the parser reads; else the first other
    // control character.
    const void* pNul = std::memchr(p, 0, uiSize);
    size_t uiFrom = pNul ? size_t(static_cast<const unsigned char*>(pNul) - p) : 0;
    for (size_t i = uiFrom; i < uiSize; ++i)
    {
        if (!IsBinaryByte(p[i]))
            continue;
        std::string szWhat = "NUL byte";
        if (p[i] != 0)
        {
            char szCode[8];
            std::snprintf(szCode, sizeof szCode, "0x%02X", unsigned(p[i]));
            szWhat = std::string("control character ") + szCode;
        }
        return "not a text document (" + szWhat + " at " +
               AtPosition(pData, uiSize, i, piLine, piColumn) + ")";
    }
    return "";
}

std::string DescribeCutDoctype(const char* pData, size_t uiSize, int* piLine, int* piColumn)
{
    if (piLine)
        *piLine = 0;
    if (piColumn)
        *piColumn = 0;
    const char* pEnd = pData + uiSize;
    const char* p = pData;
    if (StartsWithUtf8Mark(p, pEnd))
        p += 3;
    // The nodes before the first element, as the parser reads them.
    while (p < pEnd)
    {
        while (p < pEnd && IsTinyWhiteSpace(*p))
            ++p;
        if (p == pEnd || *p != '<')
            return "";
        if (MarkupAt(p, pEnd) == MarkupKind::comment)
            p = SkipPast(p + xmlcompat::svCommentOpen.size(), pEnd, "-->");
        else if (StartsWith(p, pEnd, "<!DOCTYPE"))
        {
            // The parser ends it at its first '>'; only a subset that holds one is
            // reported (a '>' in a quoted literal of the external id is left alone).
            const char* pCut = Find(p, pEnd, '>');
            if (DoctypeEnd(p, pEnd) == pCut || Find(p, pCut, '[') == pCut)
                return "";
            return "DOCTYPE with an internal DTD subset at " +
                   AtPosition(pData, uiSize, size_t(p - pData), piLine, piColumn) +
                   " is not supported; remove the [...] part";
        }
        else if (StartsWith(p, pEnd, "<?") || StartsWith(p, pEnd, "<!"))
        {
            const char* pClose = Find(p, pEnd, '>');
            p = pClose == pEnd ? pEnd : pClose + 1;
        }
        else
            return "";
    }
    return "";
}

std::string UnknownEntity::Message() const
{
    if (szReference.size() <= 1)
        return "'&' that starts no entity reference is dropped (write '&amp;' for a literal '&')";
    return "unknown entity '" + szReference + "' is read as '" + szReference.substr(1) +
           "' (write '&amp;' for a literal '&')";
}

std::vector<UnknownEntity> FindUnknownEntities(const char* pData, size_t uiSize)
{
    std::vector<UnknownEntity> lsFound;
    // Every finding is an '&'; most documents have none.
    if (!std::memchr(pData, '&', uiSize))
        return lsFound;
    // The parser reads up to the first NUL byte.
    const char* pEnd = pData + uiSize;
    pEnd = Find(pData, pEnd, '\0');
    PositionCounter position(pData, uiSize);

    const char* p = pData;
    if (StartsWithUtf8Mark(p, pEnd))
        p += 3;
    int iDepth = 0;
    while (p < pEnd)
    {
        if (*p != '<')
        {
            if (iDepth == 0)
            {
                // Outside every element only blanks may separate nodes; the parser stops
                // at anything else.
                if (!IsTinyWhiteSpace(*p))
                    break;
                ++p;
                continue;
            }
            // Text up to the next tag.
            p = ScanTextUntil(pData, p, pEnd, '<', position, lsFound);
            continue;
        }
        const bool bEndTag = StartsWith(p, pEnd, "</");
        const MarkupKind eKind = bEndTag ? MarkupKind::unknown : MarkupAt(p, pEnd);
        if (eKind == MarkupKind::comment)
            p = SkipPast(p + xmlcompat::svCommentOpen.size(), pEnd, "-->");
        else if (eKind == MarkupKind::cdata)
            p = SkipPast(p + xmlcompat::svCdataOpen.size(), pEnd, "]]>");
        else if (eKind == MarkupKind::element)
        {
            bool bEmpty = false;
            p = ScanStartTag(pData, p, pEnd, position, lsFound, bEmpty);
            if (!bEmpty)
                ++iDepth;
        }
        else
        {
            // An end tag; declarations, processing instructions, DOCTYPE and anything
            // else the parser does not know: up to the first '>', undecoded.
            p = Find(p, pEnd, '>');
            p += p < pEnd;
            if (bEndTag && iDepth > 0)
                --iDepth;
        }
    }
    return lsFound;
}

} // namespace veltrask
