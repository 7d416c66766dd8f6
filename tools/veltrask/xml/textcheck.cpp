#include "veltrask/textcheck.h"

#include "veltrask/tinyxmlrules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <tinyxml.h>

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

// What the scan of the references collects, and where it is: the parser's encoding so far
// and the attribute whose value is read ("" in text).
struct ReferenceScan
{
    const char* pData;
    const char* pEnd;
    PositionCounter position;
    ReferenceFindings found;
    bool bUtf8 = false;
    std::string szAttribute;
};

// Whether the parser stores something else than the character for a reference to ulCode.
bool IsDamagedCharacter(unsigned long ulCode, const std::string& szStored, bool bUtf8)
{
    if (szStored.empty() || szStored.find('\0') != std::string::npos)
        return true;
    if (!bUtf8)
        return ulCode > 0xff;
    return (ulCode >= 0xd800 && ulCode <= 0xdfff) || ulCode > 0x10ffff;
}

// One character of text or of a quoted attribute value at p, read as the parser reads
// it: an entity reference it knows as a whole, an unknown one as its '&' alone (which
// it drops, then reads the rest as text), collected with the character references it
// cannot store. Returns the next character.
const char* ScanChar(const char* p, ReferenceScan& scan)
{
    if (*p != '&')
        return p + 1;
    // A reference the parser fails on (a document that does not load) ends at the next ';'.
    xmlcompat::EntityReading reading = xmlcompat::ReadEntity(p, scan.pEnd, true);
    if (reading.eKind == xmlcompat::EntityReading::character)
    {
        std::string szStored = xmlcompat::StoredCharacter(reading.ulValue, scan.bUtf8);
        if (IsDamagedCharacter(reading.ulValue, szStored, scan.bUtf8))
        {
            scan.position.Advance(size_t(p - scan.pData));
            CharacterReference reference;
            reference.iLine = scan.position.Line();
            reference.iColumn = scan.position.Column();
            reference.szReference.assign(p, size_t(reading.pNext - p));
            reference.szAttribute = scan.szAttribute;
            reference.szStored = std::move(szStored);
            scan.found.lsCharacterReferences.push_back(std::move(reference));
        }
    }
    if (reading.eKind != xmlcompat::EntityReading::unknown)
        return reading.pNext;

    const char* pName = p + 1;
    while (pName < scan.pEnd && IsNameChar(*pName))
        ++pName;
    if (pName < scan.pEnd && *pName == ';' && pName > p + 1)
        ++pName;
    scan.position.Advance(size_t(p - scan.pData));
    UnknownEntity entity;
    entity.iLine = scan.position.Line();
    entity.iColumn = scan.position.Column();
    entity.szReference.assign(p, size_t(pName - p));
    scan.found.lsUnknownEntities.push_back(entity);
    return p + 1;
}

// Text (cStop '<') or a quoted value from p up to the first cStop that is no part of a
// reference; returns the position of that cStop (or pEnd). The character references found
// in it get the value as the parser reads it.
const char* ScanTextUntil(const char* p, char cStop, ReferenceScan& scan)
{
    const char* pStart = p;
    const size_t uiFound = scan.found.lsCharacterReferences.size();
    while (p < scan.pEnd && *p != cStop)
        p = ScanChar(p, scan);
    p = p < scan.pEnd ? p : scan.pEnd;
    std::vector<CharacterReference>& lsReferences = scan.found.lsCharacterReferences;
    if (lsReferences.size() > uiFound)
    {
        std::string szValue =
            xmlcompat::ValueAsRead(pStart, p, scan.pEnd, cStop == '<', scan.bUtf8);
        for (size_t i = uiFound; i < lsReferences.size(); ++i)
            lsReferences[i].szValue = szValue;
    }
    return p;
}

// A start tag from its '<': the quoted attribute values are decoded. Returns the byte
// after the tag and whether it was an empty-element tag ("/>").
const char* ScanStartTag(const char* p, ReferenceScan& scan, bool& bEmpty)
{
    const char* pEnd = scan.pEnd;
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
        const char* pName = p;
        while (p < pEnd && !IsTinyWhiteSpace(*p) && *p != '=' && *p != '/' && *p != '>')
            ++p;
        scan.szAttribute.assign(pName, size_t(p - pName));
        while (p < pEnd && IsTinyWhiteSpace(*p))
            ++p;
        if (p == pEnd || *p != '=')
            continue;
        ++p;
        while (p < pEnd && IsTinyWhiteSpace(*p))
            ++p;
        if (p < pEnd && (*p == '"' || *p == '\''))
        {
            p = ScanTextUntil(p + 1, *p, scan);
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

ReferenceFindings FindReferenceProblems(const char* pData, size_t uiSize)
{
    // Every finding is an '&'; most documents have none.
    if (!std::memchr(pData, '&', uiSize))
        return {};
    // The parser reads up to the first NUL byte.
    ReferenceScan scan{
        pData, Find(pData, pData + uiSize, '\0'), PositionCounter(pData, uiSize), {}, false, {}};
    const char* const pEnd = scan.pEnd;

    const char* p = pData;
    // The encoding: UTF-8 after a byte-order mark, else as the first declaration at the top
    // level says (the parser reads it with its own rules).
    bool bEncodingKnown = StartsWithUtf8Mark(p, pEnd);
    scan.bUtf8 = bEncodingKnown;
    if (bEncodingKnown)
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
            scan.szAttribute.clear();
            p = ScanTextUntil(p, '<', scan);
            continue;
        }
        const bool bEndTag = StartsWith(p, pEnd, "</");
        const MarkupKind eKind = bEndTag ? MarkupKind::unknown : MarkupAt(p, pEnd);
        if (eKind == MarkupKind::declaration && iDepth == 0 && !bEncodingKnown)
        {
            TiXmlDeclaration declaration;
            declaration.Parse(p, nullptr, TIXML_ENCODING_UNKNOWN);
            scan.bUtf8 = xmlcompat::EncodingIsUtf8(false, true, declaration.Encoding());
            bEncodingKnown = true;
        }
        if (eKind == MarkupKind::comment)
            p = SkipPast(p + xmlcompat::svCommentOpen.size(), pEnd, "-->");
        else if (eKind == MarkupKind::cdata)
            p = SkipPast(p + xmlcompat::svCdataOpen.size(), pEnd, "]]>");
        else if (eKind == MarkupKind::element)
        {
            bool bEmpty = false;
            p = ScanStartTag(p, scan, bEmpty);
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
    return std::move(scan.found);
}

std::vector<UnknownEntity> FindUnknownEntities(const char* pData, size_t uiSize)
{
    return FindReferenceProblems(pData, uiSize).lsUnknownEntities;
}

namespace
{
// A value for a message: valid UTF-8 as it is, control characters and bytes that are not
// UTF-8 as \xNN, cut after 100 bytes.
std::string Printable(const std::string& szValue)
{
    std::string szOut;
    const size_t uiShown = std::min<size_t>(szValue.size(), 100);
    for (size_t i = 0; i < uiShown;)
    {
        const unsigned char c = (unsigned char)szValue[i];
        size_t uiLength = c < 0x80                 ? 1
                          : c >= 0xc2 && c <= 0xdf ? 2
                          : c >= 0xe0 && c <= 0xef ? 3
                          : c >= 0xf0 && c <= 0xf4 ? 4
                                                   : 0;
        bool bValid = uiLength > 0 && i + uiLength <= szValue.size();
        for (size_t j = 1; bValid && j < uiLength; ++j)
            bValid = ((unsigned char)szValue[i + j] & 0xc0) == 0x80;
        if (bValid && uiLength == 3)
        {
            const unsigned char c1 = (unsigned char)szValue[i + 1];
            bValid = !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0);
        }
        if (bValid && uiLength == 4)
        {
            const unsigned char c1 = (unsigned char)szValue[i + 1];
            bValid = !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90);
        }
        if (bValid && uiLength == 1 && c >= 0x20 && c != 0x7f)
            szOut += char(c);
        else if (bValid && uiLength > 1)
            szOut.append(szValue, i, uiLength);
        else
        {
            char szByte[8];
            std::snprintf(szByte, sizeof szByte, "\\x%02X", unsigned(c));
            szOut += szByte;
            uiLength = 1;
        }
        i += uiLength;
    }
    return uiShown < szValue.size() ? szOut + "..." : szOut;
}
} // namespace

std::string CharacterReference::Message() const
{
    std::string szText =
        "\"" + szReference + "\" in " +
        (szAttribute.empty() ? std::string("text") : "attribute \"" + szAttribute + "\"") +
        " is read as ";
    char szByte[8];
    if (szStored.empty())
        szText += "nothing";
    else if (szStored.size() == 1)
    {
        std::snprintf(szByte, sizeof szByte, "0x%02X", unsigned((unsigned char)szStored[0]));
        szText += std::string("the byte ") + szByte;
        if (szStored[0] == 0)
            szText += szAttribute.empty() ? ", which ends the text" : ", which ends the value";
    }
    else
    {
        szText += "the bytes";
        for (char c : szStored)
        {
            std::snprintf(szByte, sizeof szByte, " %02X", unsigned((unsigned char)c));
            szText += szByte;
        }
        szText += ", which are not UTF-8";
    }
    return szText + ": \"" + Printable(szValue) + "\"";
}

} // namespace veltrask
