/*
 * Parses XML into one flat array of linked nodes and offers lookups, positions and a comparison of
 * two results. ParseXmlView first lets pugixml parse; its builder gives up, with a reason, on text
 * that TinyXML might read differently, and TinyXML then parses the source. The xmlcompat functions
 * imitate TinyXML's decoding and position counting, so that both routes yield the same view. Nodes
 * point into the text, the kept strings or the TinyXML document, all held by the view, which must
 * therefore outlive them and stay at its address.
 */
#include "xmlview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <tinyxml.h>
#include <unordered_set>

// ---------------------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------------------

const XmlNode* XmlNode::FirstChildElement() const
{
    const XmlNode* pNode = m_pFirstChild;
    while (pNode && pNode->m_eKind != XmlNodeKind::element)
        pNode = pNode->m_pNext;
    return pNode;
}

const XmlNode* XmlNode::FirstChildElement(const char* szName) const
{
    for (const XmlNode* pNode = m_pFirstChild; pNode; pNode = pNode->m_pNext)
    {
        if (pNode->m_eKind == XmlNodeKind::element && std::strcmp(pNode->m_szValue, szName) == 0)
            return pNode;
    }
    return nullptr;
}

const XmlNode* XmlNode::NextSiblingElement() const
{
    const XmlNode* pNode = m_pNext;
    while (pNode && pNode->m_eKind != XmlNodeKind::element)
        pNode = pNode->m_pNext;
    return pNode;
}

const XmlNode* XmlNode::NextSiblingElement(const char* szName) const
{
    for (const XmlNode* pNode = m_pNext; pNode; pNode = pNode->m_pNext)
    {
        if (pNode->m_eKind == XmlNodeKind::element && std::strcmp(pNode->m_szValue, szName) == 0)
            return pNode;
    }
    return nullptr;
}

const char* XmlNode::Attribute(const char* szName) const
{
    // Names are compared exactly. A declaration also answers here, since the builders store its
    // version, encoding and standalone as three attributes.
    for (const XmlAttribute* pAttribute = AttributesBegin(); pAttribute != AttributesEnd();
         ++pAttribute)
    {
        if (std::strcmp(pAttribute->szName, szName) == 0)
            return pAttribute->szValue;
    }
    return nullptr;
}

// The queries read the value text with sscanf, as TinyXML's do.
int XmlNode::QueryIntAttribute(const char* szName, int* piValue) const
{
    const char* szValue = Attribute(szName);
    if (!szValue)
        return xmlQueryNoAttribute;
    // " 42abc" gives 42, since sscanf skips leading blanks and ignores the rest. An empty value
    // makes it return EOF, which counts as a wrong type, and *piValue stays as it was.
    return std::sscanf(szValue, "%d", piValue) == 1 ? xmlQuerySuccess : xmlQueryWrongType;
}

int XmlNode::QueryDoubleAttribute(const char* szName, double* pdValue) const
{
    const char* szValue = Attribute(szName);
    if (!szValue)
        return xmlQueryNoAttribute;
    return std::sscanf(szValue, "%lf", pdValue) == 1 ? xmlQuerySuccess : xmlQueryWrongType;
}

// Goes through double and writes *pfValue only on success, so a default set by the caller survives
// a failed query.
int XmlNode::QueryFloatAttribute(const char* szName, float* pfValue) const
{
    double dValue = 0.0;
    int iResult = QueryDoubleAttribute(szName, &dValue);
    if (iResult == xmlQuerySuccess)
        *pfValue = float(dValue);
    return iResult;
}

// The document record keeps its view where other nodes keep their attributes.
const XmlDocumentView& XmlNode::View() const
{
    // The only record without a parent is the document's, the first in the array. Its attribute
    // pointer is the view itself, put there by XmlViewBuilder::Finish, so this works on a finished
    // view only.
    const XmlNode* pNode = this;
    while (pNode->m_pParent)
        pNode = pNode->m_pParent;
    return *reinterpret_cast<const XmlDocumentView*>(pNode->m_pAttributes);
}

int XmlNode::Row() const
{
    // m_iRow tells how the position is stored. A node built from TinyXML has its row here and its
    // column in m_uiPosition. A node built from pugixml has -1 here and a byte offset in
    // m_uiPosition, which the view converts on request.
    if (m_iRow >= 0)
        return m_iRow;
    int iRow = 0;
    int iColumn = 0;
    View().Position(m_uiPosition, iRow, iColumn);
    return iRow;
}

int XmlNode::Column() const
{
    // Row 4, column 9 from TinyXML is stored as m_iRow 4 and m_uiPosition 9, so the column can be
    // returned as it is.
    if (m_iRow >= 0)
        return int(m_uiPosition);
    int iRow = 0;
    int iColumn = 0;
    View().Position(m_uiPosition, iRow, iColumn);
    return iColumn;
}

// Defined here, where tinyxml.h has made TiXmlDocument a complete type, as destroying the owned
// document requires.
XmlDocumentView::~XmlDocumentView() = default;

// Resumes from the cursor left by the last query: after offset 80, a query for 120 walks only the
// 40 bytes between, whereas one for 50 starts again at 0. Asking in document order is therefore
// cheap. The cursor changes even though the method is const.
void XmlDocumentView::Position(uint32_t uiOffset, int& iRow, int& iColumn) const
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
    // The walk counts rows and columns from 0.
    iRow = m_iWalkRow + 1;
    iColumn = m_iWalkColumn + 1;
}

// ---------------------------------------------------------------------------------------
// The compatibility rules
// ---------------------------------------------------------------------------------------

namespace xmlcompat
{
// If szText is the shorter one, its NUL differs from the next prefix character and ends the loop,
// so nothing behind it is read. The casts keep bytes above 0x7F within what tolower accepts.
bool StartsWithNoCase(const char* szText, const char* szPrefix)
{
    for (; *szPrefix; ++szText, ++szPrefix)
    {
        if (std::tolower((unsigned char)*szText) != std::tolower((unsigned char)*szPrefix))
            return false;
    }
    return true;
}

// A byte order mark decides by itself. Without one, a declaration must be present and name UTF-8
// or no encoding at all; "ISO-8859-1", or no declaration, means that every byte is taken as one
// character.
bool EncodingIsUtf8(bool bByteOrderMark, bool bDeclaration, const char* szEncoding)
{
    if (bByteOrderMark)
        return true;
    if (!bDeclaration)
        return false;
    return !*szEncoding || StartsWithNoCase(szEncoding, "UTF-8") ||
           StartsWithNoCase(szEncoding, "UTF8");
}

// Covers the bytes 9 to 13, and so vertical tab and form feed as well, which IsParserSpace leaves
// out.
bool IsTinyWhiteSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Accepts the UTF-8 mark EF BB BF and also EF BF BE and EF BF BF, which TinyXML skips in the same
// way. Callers that want the real mark only must check the second byte themselves.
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
    // Fills the bytes from last to first, six bits at a time. For 0xE9 the length is 2: the last
    // byte is (0xE9 | 0x80) & 0xBF = 0xA9, the remaining value is 3, and 3 | 0xC0 gives 0xC3 as
    // the first byte.
    for (int i = *piLength - 1; i > 0; --i)
    {
        pOutput[i] = char((ulInput | ulByteMark) & ulByteMask);
        ulInput >>= 6;
    }
    pOutput[0] = char(ulInput | aulFirstByteMark[*piLength]);
}

// A predefined reference and its character. uiLength counts the '&' and the ';' too, as it is both
// the number of bytes to compare and the number to step over.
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
            // The search is limited to the value: a semicolon found behind pEnd would belong to
            // other text.
            pSemicolon = static_cast<const char*>(std::memchr(p + 3, ';', size_t(pEnd - (p + 3))));
            if (!pSemicolon)
                return false;
            // Reads the digits from right to left with a growing multiplier. For "&#x41;" that is
            // 1 * 1 + 4 * 16 = 65, the letter A. The 'x' at p[2] ends the loop at the latest;
            // "&#x;" has no digits, yields 0 and is refused below as a NUL.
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
            // The same in decimal, with the '#' as the stop: "&#65;" gives 5 * 1 + 6 * 10 = 65.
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
            // For a number above 0x1FFFFF iLength is 0: nothing is appended and the reference
            // vanishes from the value.
            szOut.append(acBytes, size_t(iLength));
        }
        else
        {
            // Without UTF-8 only the low byte survives: 233 becomes the byte 0xE9, while 256
            // becomes 0 and is refused.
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
        // The length is checked first so that memcmp stays within the value. The comparison is
        // exact, so "&LT;" is not taken for "&lt;".
        if (size_t(pEnd - p) >= entity.uiLength &&
            std::memcmp(p, entity.szText, entity.uiLength) == 0)
        {
            szOut += entity.cValue;
            p += entity.uiLength;
            return true;
        }
    }
    // The rest is then read as ordinary characters: "&foo;" comes out as "foo;".
    ++p; // an unknown entity: TinyXML keeps nothing of the '&'
    return true;
}

// One character as TinyXML's GetChar reads it.
bool ReadCharacter(const char*& p, const char* pEnd, bool bUtf8, std::string& szOut)
{
    // In UTF-8 mode the lead byte gives the length of the sequence; otherwise each byte stands for
    // itself.
    int iLength = bUtf8 ? TiXmlBase::utf8ByteTable[(unsigned char)*p] : 1;
    if (iLength == 1)
    {
        if (*p == '&')
            return ReadEntity(p, pEnd, bUtf8, szOut);
        szOut += *p++;
        return true;
    }
    // A sequence cut short by the end of the value is refused, because TinyXML would take the
    // missing bytes from whatever follows.
    if (iLength <= 0 || pEnd - p < iLength)
        return false;
    szOut.append(p, size_t(iLength));
    p += iLength;
    return true;
}
} // namespace

// Decodes a raw value into szOut and returns false where TinyXML's reading can't be reproduced;
// szOut may then hold a partial result. Attribute values are decoded with bCondense false, text
// with true. Condensing turns "  a \n b  " into "a b" and sets *puiSkipped to 2.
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
    // In UTF-8 mode byte order marks in front of the text are dropped along with the white space,
    // in any mixture.
    while (p < pEnd)
    {
        if (bUtf8 && IsByteOrderMark(p, pEnd))
            p += 3;
        else if (IsTinyWhiteSpace((unsigned char)*p))
            ++p;
        else
            break;
    }
    // Lets the caller place the text at its first character that counts instead of at the raw
    // start.
    if (puiSkipped)
        *puiSkipped = size_t(p - raw.data());
    bool bWhiteSpace = false;
    while (p < pEnd)
    {
        // Raw white space is only remembered here and written as one blank before the next
        // character, so a run at the end leaves no trace. A blank that comes from a reference such
        // as "&#32;" goes through ReadCharacter and is not condensed.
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

// An empty text counts as blank too, which makes FromPugixml drop it.
bool IsBlankText(std::string_view text)
{
    for (char c : text)
    {
        if (!IsTinyWhiteSpace((unsigned char)c))
            return false;
    }
    return true;
}

// Just the four white space characters of the XML standard, for places where pugixml's view of the
// text matters.
bool IsParserSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Looks for an XML declaration at the start and takes its three values. True means that there is
// none or that it has a plain form; false means that it was found but is written in a way on which
// the parsers might disagree. *pbFound and *puiOffset are set in both cases, the offset being that
// of the '<'.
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
    // Only EF BB BF is stepped over; the second-byte test excludes the other two sequences that
    // IsByteOrderMark accepts.
    if (IsByteOrderMark(text.data(), text.data() + n) && (unsigned char)text[1] == 0xbbU)
        i = 3;
    while (i < n && IsParserSpace(text[i]))
        ++i;
    if (n - i < 5 || text[i] != '<' || text[i + 1] != '?' ||
        !StartsWithNoCase(std::string(text.substr(i + 2, 3)).c_str(), "xml"))
        return true; // no declaration here
    *pbFound = true;
    *puiOffset = i;
    // The search above ignores case, so "<?XML" is recognised as a declaration and then refused
    // here, instead of passing as no declaration.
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
        // White space is required in front of each name, so version="1.0"encoding="UTF-8" is
        // refused.
        if (p == uiSpaceStart)
            return false;
        size_t uiNameStart = p;
        while (p < n && text[p] >= 'a' && text[p] <= 'z')
            ++p;
        std::string_view name = text.substr(uiNameStart, p - uiNameStart);
        int iWhich = name == "version" ? 0 : name == "encoding" ? 1 : name == "standalone" ? 2 : -1;
        // An empty or unknown name gives -1, and a repeated one has its flag set already; the test
        // for -1 has to come first, as iWhich is the index.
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
            // Restricts values to printable ASCII without references or markup, so they can be
            // taken as they are, with no decoding.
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

// Trailing white space is passed over first, so "<a/>< \n" counts as ending with '<'.
bool EndsWithOpenBracket(std::string_view text)
{
    size_t n = text.size();
    while (n > 0 && IsTinyWhiteSpace((unsigned char)text[n - 1]))
        --n;
    return n > 0 && text[n - 1] == '<';
}

// Moves a cursor forward to uiTarget, counting characters as columns. uiOffset, uiNewline, iRow
// and iColumn are its state, carried from call to call; lsNewlines must be ascending. In UTF-8
// mode it may stop past a target inside a sequence. Take the bytes 'a', '\n', C3, A9, 'b' and
// target 4: 'a' makes column 1, the newline makes row 1, column 0, and the two-byte character
// makes column 1. Counted from 1, the 'b' is at row 2, column 2.
void WalkPosition(const char* pText, size_t uiSize, const std::vector<uint32_t>& lsNewlines,
                  bool bUtf8, size_t uiTarget, size_t& uiOffset, size_t& uiNewline, int& iRow,
                  int& iColumn)
{
    size_t p = uiOffset;
    while (p < uiTarget && p < uiSize)
    {
        while (uiNewline < lsNewlines.size() && lsNewlines[uiNewline] < p)
            ++uiNewline; // stepped over inside a multi-byte sequence
        // Newlines are recognised by offset and not by byte, because in-place parsing may have
        // overwritten them in the text.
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
            // A byte order mark takes three bytes but no column; any other sequence starting with
            // EF takes three bytes and one column.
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
            // At least one byte must be taken, or a zero from the table would keep the loop in
            // place for good.
            p += size_t(iStep > 0 ? iStep : 1);
        }
        else
            ++p;
        ++iColumn;
    }
    uiOffset = p;
}
} // namespace xmlcompat

// Cuts the text at the first NUL and turns "\r\n" and a lone '\r' into '\n': "a\r\nb\rc" becomes
// "a\nb\nc". FromPugixml refuses texts with a NUL or a '\r', so text that went through here first
// does not fall back for those reasons.
void PrepareLikeLoadFile(std::string& szText)
{
    size_t uiNul = szText.find('\0');
    if (uiNul != std::string::npos)
        szText.resize(uiNul);
    size_t uiWrite = 0;
    const size_t n = szText.size();
    // Rewrites in place: uiWrite cannot get ahead of uiRead, since at most one byte is written for
    // each byte read.
    for (size_t uiRead = 0; uiRead < n; ++uiRead)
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
// Building views
// ---------------------------------------------------------------------------------------

class XmlViewBuilder
{
public:
    // Takes its own copy of the text because it appends to it. On a parse error it returns null
    // and puts the description and position into result.
    static std::unique_ptr<XmlDocumentView> FromTinyXml(std::string szText, XmlLoadResult& result);
    // Null with szReason set when the text must go to TinyXML instead.
    static std::unique_ptr<XmlDocumentView> FromPugixml(std::string& szText, std::string& szReason);

private:
    explicit XmlViewBuilder(XmlDocumentView& view) : m_view(view) {}

    XmlNode& Append(XmlNodeKind eKind, const char* szValue);
    // Makes the node appended last the parent of the following ones, so it must be called before
    // anything else is appended.
    void Descend() { m_lsLast.push_back(nullptr); m_lsParents.push_back(&m_view.m_lsNodes.back()); }
    // Closes the level opened by the matching Descend; both stacks must shrink together.
    void Ascend()
    {
        m_lsLast.pop_back();
        m_lsParents.pop_back();
    }
    void Finish();
    // The returned pointer ends up in nodes and attributes, so m_lsStrings has to keep its strings
    // at their addresses while it grows.
    const char* Keep(std::string&& szValue)
    {
        m_view.m_lsStrings.push_back(std::move(szValue));
        return m_view.m_lsStrings.back().c_str();
    }

    XmlDocumentView& m_view;
    // The open levels, outermost first. The document record is pushed before the first Append, so
    // a size of 1 means that top-level nodes are being read.
    std::vector<XmlNode*> m_lsParents;
    // Runs parallel to m_lsParents: the node added last on each level, or null while the level is
    // still empty.
    std::vector<XmlNode*> m_lsLast;
};

XmlNode& XmlViewBuilder::Append(XmlNodeKind eKind, const char* szValue)
{
    // Capacity is reserved up front: pointers into the array stay valid.
    m_view.m_lsNodes.emplace_back();
    XmlNode& node = m_view.m_lsNodes.back();
    node.m_eKind = eKind;
    node.m_szValue = szValue;
    node.m_pParent = m_lsParents.back();
    // Points at the place where the next attribute will be stored. The attributes of a node must
    // therefore be pushed right after its Append and before the next node, and the array must not
    // be reallocated.
    node.m_pAttributes = m_view.m_lsAttributes.data() + m_view.m_lsAttributes.size();
    // Later nodes hang on their previous sibling, the first one of a level on the parent.
    if (m_lsLast.back())
        m_lsLast.back()->m_pNext = &node;
    else
        m_lsParents.back()->m_pFirstChild = &node;
    m_lsLast.back() = &node;
    return node;
}

// Called last by both builders. From then on the record's m_pAttributes is the view's address,
// which XmlNode::View casts back, and must not be read as attributes.
void XmlViewBuilder::Finish()
{
    // The document record keeps the view for the position queries.
    m_view.m_lsNodes.front().m_pAttributes = reinterpret_cast<const XmlAttribute*>(&m_view);
}

std::unique_ptr<XmlDocumentView> XmlViewBuilder::FromTinyXml(std::string szText,
                                                              XmlLoadResult& result)
{
    std::unique_ptr<XmlDocumentView> pView(new XmlDocumentView());
    pView->m_eBuiltBy = XmlBackend::tinyxml;
    pView->m_pTinyDocument = std::make_unique<TiXmlDocument>();
    TiXmlDocument& doc = *pView->m_pTinyDocument;
    // By default TinyXML advances to tab stops. With a size of 1 a tab is one column, as
    // WalkPosition counts it, so positions from both routes agree.
    doc.SetTabSize(1);
    // TinyXML reads up to three bytes past a UTF-8 lead byte at the very end: give it
    // NULs to read there.
    szText.append(4, '\0');
    doc.Parse(szText.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (doc.Error())
    {
        result.bLoaded = false;
        result.szErrorDescription = doc.ErrorDesc();
        result.iErrorRow = doc.ErrorRow();
        result.iErrorColumn = doc.ErrorCol();
        return nullptr;
    }
    result.bLoaded = true;

    // Count, then fill without reallocation.
    size_t uiNodes = 1;
    size_t uiAttributes = 0;
    // Visits the tree in document order without recursion, so deep nesting does not use up the
    // stack. The fill loop below takes the same path.
    for (const TiXmlNode* pNode = doc.FirstChild(); pNode;)
    {
        ++uiNodes;
        if (const TiXmlElement* pElement = pNode->ToElement())
        {
            for (const TiXmlAttribute* pA = pElement->FirstAttribute(); pA; pA = pA->Next())
                ++uiAttributes;
        }
        else if (pNode->ToDeclaration())
            uiAttributes += 3;
        if (pNode->FirstChild())
            pNode = pNode->FirstChild();
        else
        {
            // Climbs until some ancestor has a next sibling; arriving at the document means that
            // the last node was done, and null ends the loop.
            while (pNode && !pNode->NextSibling())
                pNode = pNode->Parent() == &doc ? nullptr : pNode->Parent();
            if (pNode)
                pNode = pNode->NextSibling();
        }
    }
    // Parents, siblings and the builder's stacks hold addresses of records, which a reallocation
    // would leave dangling. The 1 that uiNodes starts from is the document record: <a><b/>t</a>
    // needs 4.
    pView->m_lsNodes.reserve(uiNodes);
    pView->m_lsAttributes.reserve(uiAttributes);
    pView->m_lsNodes.emplace_back();

    XmlViewBuilder builder(*pView);
    // Both stacks must have their entry for the document before the first Append, which reads the
    // back of each.
    builder.m_lsParents.push_back(&pView->m_lsNodes.front());
    builder.m_lsLast.push_back(nullptr);
    for (const TiXmlNode* pNode = doc.FirstChild(); pNode;)
    {
        XmlNodeKind eKind = XmlNodeKind::unknown;
        switch (pNode->Type())
        {
        case TiXmlNode::TINYXML_ELEMENT: eKind = XmlNodeKind::element; break;
        case TiXmlNode::TINYXML_TEXT: eKind = XmlNodeKind::text; break;
        case TiXmlNode::TINYXML_COMMENT: eKind = XmlNodeKind::comment; break;
        case TiXmlNode::TINYXML_DECLARATION: eKind = XmlNodeKind::declaration; break;
        default: eKind = XmlNodeKind::unknown; break;
        }
        // The name and value pointers stay TinyXML's own; the view owns the TiXmlDocument and so
        // keeps them valid.
        XmlNode& node =
            builder.Append(eKind, eKind == XmlNodeKind::declaration ? "" : pNode->Value());
        // A row that is not negative marks m_uiPosition as a column for Row and Column.
        node.m_iRow = pNode->Row();
        node.m_uiPosition = uint32_t(pNode->Column());
        if (const TiXmlText* pText = pNode->ToText())
            node.m_bCData = pText->CDATA();
        if (const TiXmlElement* pElement = pNode->ToElement())
        {
            for (const TiXmlAttribute* pA = pElement->FirstAttribute(); pA; pA = pA->Next())
            {
                pView->m_lsAttributes.push_back({pA->Name(), pA->Value()});
                ++node.m_uiAttributeCount;
            }
        }
        else if (const TiXmlDeclaration* pDeclaration = pNode->ToDeclaration())
        {
            // The order version, encoding, standalone is the same in FromPugixml; CompareXmlViews
            // compares attributes by index. Values that are not given are stored as empty strings,
            // so the count is 3 in either case.
            pView->m_lsAttributes.push_back({"version", pDeclaration->Version()});
            pView->m_lsAttributes.push_back({"encoding", pDeclaration->Encoding()});
            pView->m_lsAttributes.push_back({"standalone", pDeclaration->Standalone()});
            node.m_uiAttributeCount = 3;
        }
        if (pNode->FirstChild())
        {
            builder.Descend();
            pNode = pNode->FirstChild();
            continue;
        }
        // Each step up to a real parent closes one level. From a top-level node the step leads to
        // null and closes nothing, so the document's entry stays on the stacks.
        while (pNode && !pNode->NextSibling())
        {
            pNode = pNode->Parent() == &doc ? nullptr : pNode->Parent();
            if (pNode)
                builder.Ascend();
        }
        if (pNode)
            pNode = pNode->NextSibling();
    }
    builder.Finish();
    return pView;
}

namespace
{
// Escapes, line ends and attribute white space are left unconverted, so values arrive raw and
// DecodeValue can apply TinyXML's rules. parse_fragment lets documents without a root element, or
// with text outside it, get as far as the checks in FromPugixml.
const unsigned int uiPugiOptions = pugi::parse_cdata | pugi::parse_comments |
                                   pugi::parse_declaration | pugi::parse_pi |
                                   pugi::parse_doctype | pugi::parse_fragment |
                                   pugi::parse_trim_pcdata;

bool StartsWithByteOrderMark(const char* sz, bool bUtf8)
{
    return bUtf8 && xmlcompat::IsByteOrderMark(sz, sz + std::strlen(sz));
}

// A raw value needs the decoder when it holds a reference or, in UTF-8 mode, bytes of
// multi-byte sequences (which might run past its end).
bool NeedsDecoding(const char* sz, size_t uiLength, bool bUtf8)
{
    // Plain values are common, and for them the pointer into the text can be used without building
    // a string.
    for (size_t i = 0; i < uiLength; ++i)
    {
        unsigned char c = (unsigned char)sz[i];
        if (c == '&' || (bUtf8 && c >= 0x80))
            return true;
    }
    return false;
}

// Text needs the decoder also when its whitespace is not already condensed.
bool TextNeedsDecoding(const char* sz, size_t uiLength, bool bUtf8)
{
    // An empty text is sent to the decoder so that the blank test after it drops the node.
    if (uiLength == 0)
        return true;
    // Besides catching blanks at the ends, this guarantees that a ' ' met in the loop below is not
    // the last byte, so sz[i + 1] there is still text.
    if (sz[0] == ' ' || sz[uiLength - 1] == ' ')
        return true;
    for (size_t i = 0; i < uiLength; ++i)
    {
        unsigned char c = (unsigned char)sz[i];
        // "a b" passes as it is; "a  b" and "a\nb" have to be condensed first.
        if (c == '&' || (bUtf8 && c >= 0x80) || (c >= '\t' && c <= '\r') ||
            (c == ' ' && sz[i + 1] == ' '))
            return true;
    }
    return false;
}
} // namespace

// Builds the view from a pugixml tree if the result will match TinyXML's. It checks the raw text,
// reads the declaration, parses a copy in place, counts, and then fills the arrays. Any doubt on
// the way returns null with szReason, and the half-built view is discarded. szSource is emptied on
// success only, so a caller can still hand it to TinyXML after a failure.
std::unique_ptr<XmlDocumentView> XmlViewBuilder::FromPugixml(std::string& szSource,
                                                             std::string& szReason)
{
    // Returns nullptr so that a check can record its reason and leave in one statement.
    auto giveBack = [&](const char* szWhy)
    {
        szReason = szWhy;
        return nullptr;
    };
    const std::string& szText = szSource;
    const size_t n = szText.size();
    // Newline offsets and node positions are stored as uint32_t.
    if (n >= 0xffffffffU)
        return giveBack("text too long for 32-bit offsets");
    // Names and values are handled as C strings from here on, and a NUL would end them early.
    if (std::strlen(szText.c_str()) != n)
        return giveBack("NUL inside the text");
    // m_lsNewlines holds '\n' only, so a '\r' could not be counted as a line end.
    if (szText.find('\r') != std::string::npos)
        return giveBack("carriage return in the text");
    if (xmlcompat::EndsWithOpenBracket(szText))
        return giveBack("text ends with '<'");
    // Tests for EF BB BF alone, unlike IsByteOrderMark, because this result decides the encoding.
    bool bByteOrderMark = n >= 3 && (unsigned char)szText[0] == 0xefU &&
                          (unsigned char)szText[1] == 0xbbU && (unsigned char)szText[2] == 0xbfU;
    bool bDeclaration = false;
    size_t uiDeclarationOffset = 0;
    std::string szVersion, szEncoding, szStandalone;
    if (!xmlcompat::ReadDeclaration(szText, &bDeclaration, &uiDeclarationOffset, szVersion,
                                    szEncoding, szStandalone))
        return giveBack("unusual declaration");
    const bool bUtf8 = xmlcompat::EncodingIsUtf8(bByteOrderMark, bDeclaration, szEncoding.c_str());

    std::unique_ptr<XmlDocumentView> pView(new XmlDocumentView());
    pView->m_eBuiltBy = XmlBackend::fast;
    pView->m_bUtf8 = bUtf8;
    // Collected from the source in ascending order, which WalkPosition relies on.
    for (const char* p = szText.c_str(); (p = std::strchr(p, '\n')) != nullptr; ++p)
        pView->m_lsNewlines.push_back(uint32_t(p - szText.c_str()));

    // The view keeps the text: the tree points into it. In-place parsing overwrites
    // delimiters, so a copy stays behind for a fallback to TinyXML until the tree is
    // vouched for.
    pView->m_szText = szSource;
    // The parser writes NULs over delimiters in this string, newlines possibly among them. The
    // offsets stay the same, so Position can still walk it together with m_lsNewlines.
    std::string& szParsed = pView->m_szText;

    pugi::xml_document doc;
    // The terminating NUL is part of the size (without it pugixml 1.13 misses an error in
    // the last byte).
    pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(&szParsed[0], n + 1, uiPugiOptions, pugi::encoding_utf8);
    // Texts that pugixml refuses are not reported as errors here: TinyXML has the last word on
    // whether they load, and on the error message.
    if (!parsed)
    {
        szReason = std::string("pugixml: ") + parsed.description();
        return nullptr;
    }

    // Count, then fill without reallocation.
    size_t uiNodes = 1;
    size_t uiAttributes = 0;
    // The same walk as in FromTinyXml. Blank text is counted although it may be dropped later, so
    // uiNodes is an upper bound, which is enough for the reserve.
    for (pugi::xml_node node = doc.first_child(); node;)
    {
        ++uiNodes;
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            ++uiAttributes;
        if (node.first_child())
            node = node.first_child();
        else
        {
            while (node && !node.next_sibling())
                node = node.parent() == doc ? pugi::xml_node() : node.parent();
            if (node)
                node = node.next_sibling();
        }
    }
    pView->m_lsNodes.reserve(uiNodes);
    // The extra 3 leave room for the values of a declaration, which are stored whether or not they
    // are given.
    pView->m_lsAttributes.reserve(uiAttributes + 3);
    pView->m_lsNodes.emplace_back();

    XmlViewBuilder builder(*pView);
    builder.m_lsParents.push_back(&pView->m_lsNodes.front());
    builder.m_lsLast.push_back(nullptr);

    const char* const pBegin = szParsed.c_str();
    const char* const pEnd = pBegin + n;
    // For a missing name or value pugixml returns an empty string of its own, which lies outside
    // this buffer and has no offset. pEnd, the terminating NUL, is still allowed.
    auto inText = [&](const char* p) { return p >= pBegin && p <= pEnd; };
    std::string szDecoded;
    bool bFirstTopLevel = true;
    std::vector<const char*> lsNames;
    std::unordered_set<std::string_view> setNames;

    for (pugi::xml_node node = doc.first_child(); node;)
    {
        // Only the document record is open.
        const bool bTopLevel = builder.m_lsParents.size() == 1;
        bool bDescend = false;
        switch (node.type())
        {
        case pugi::node_element:
        {
            const char* szName = node.name();
            // A name at the very start would leave no room for the '<' that the position below
            // points to.
            if (!inText(szName) || szName == pBegin)
                return giveBack("element name outside the text");
            if (szName[0] == ':' || StartsWithByteOrderMark(szName, bUtf8))
                return giveBack("element name TinyXML reads differently");
            XmlNode& viewNode = builder.Append(XmlNodeKind::element, szName);
            viewNode.m_iRow = -1;
            // The position is that of the '<', one byte before the name: for a name at offset 11
            // it is 10.
            viewNode.m_uiPosition = uint32_t(szName - 1 - pBegin);
            lsNames.clear();
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            {
                const char* szAttributeName = a.name();
                const char* szValue = a.value();
                if (szAttributeName[0] == ':' || StartsWithByteOrderMark(szAttributeName, bUtf8))
                    return giveBack("attribute name TinyXML reads differently");
                lsNames.push_back(szAttributeName);
                size_t uiLength = std::strlen(szValue);
                // Attribute values keep their white space as written, so they are decoded without
                // condensing.
                if (NeedsDecoding(szValue, uiLength, bUtf8))
                {
                    if (!xmlcompat::DecodeValue(std::string_view(szValue, uiLength), false, bUtf8,
                                                szDecoded))
                        return giveBack("attribute value TinyXML reads past or fails on");
                    // Keeps a new string only if decoding changed something; otherwise the pointer
                    // into the text will do. Moving szDecoded away is no problem, since
                    // DecodeValue clears it before the next use.
                    if (szDecoded.size() != uiLength ||
                        std::memcmp(szDecoded.data(), szValue, uiLength) != 0)
                        szValue = builder.Keep(std::move(szDecoded));
                }
                pView->m_lsAttributes.push_back({szAttributeName, szValue});
                ++viewNode.m_uiAttributeCount;
            }
            if (lsNames.size() > 1)
            {
                bool bDuplicate = false;
                // Up to 16 names are compared pair by pair, at most 120 comparisons and no
                // allocation. Beyond that a set of views on the names avoids quadratic cost.
                if (lsNames.size() <= 16)
                {
                    for (size_t i = 1; i < lsNames.size() && !bDuplicate; ++i)
                        for (size_t j = 0; j < i && !bDuplicate; ++j)
                            bDuplicate = std::strcmp(lsNames[i], lsNames[j]) == 0;
                }
                else
                {
                    setNames.clear();
                    for (const char* sz : lsNames)
                        bDuplicate = bDuplicate || !setNames.insert(sz).second;
                }
                // The nodes added so far don't matter at this point, as the whole view is thrown
                // away.
                if (bDuplicate)
                    return giveBack("duplicate attribute");
            }
            bDescend = bool(node.first_child());
            break;
        }
        case pugi::node_pcdata:
        {
            // Such text is left to TinyXML, which decides whether the document still loads.
            if (bTopLevel)
                return giveBack("text outside elements");
            const char* szValue = node.value();
            if (!inText(szValue))
                return giveBack("text outside the text");
            size_t uiLength = std::strlen(szValue);
            size_t uiSkipped = 0;
            if (TextNeedsDecoding(szValue, uiLength, bUtf8))
            {
                if (!xmlcompat::DecodeValue(std::string_view(szValue, uiLength), true, bUtf8,
                                            szDecoded, &uiSkipped))
                    return giveBack("text TinyXML reads past or fails on");
                // This leaves the switch before Append, so the node gets no record and its
                // neighbours are linked to each other. Text consisting of "&#32;" is dropped as
                // well, because the test looks at the decoded form.
                if (xmlcompat::IsBlankText(szDecoded))
                    break; // TinyXML drops blank text
                if (szDecoded.size() != uiLength ||
                    std::memcmp(szDecoded.data(), szValue, uiLength) != 0)
                    szValue = builder.Keep(std::move(szDecoded));
            }
            XmlNode& viewNode = builder.Append(XmlNodeKind::text, szValue);
            viewNode.m_iRow = -1;
            // Computed from node.value() and not from szValue, which may point into a kept string
            // by now. uiSkipped moves the position past white space and marks that DecodeValue
            // removed at the front.
            viewNode.m_uiPosition = uint32_t(node.value() + uiSkipped - pBegin);
            break;
        }
        case pugi::node_cdata:
        {
            if (bTopLevel)
                return giveBack("CDATA outside elements");
            const char* szValue = node.value();
            // The value follows the 9 characters of "<![CDATA["; with fewer bytes before it the
            // position of the '<' would lie before the text.
            if (!inText(szValue) || szValue - pBegin < 9)
                return giveBack("CDATA outside the text");
            // CDATA content is used raw, without decoding or condensing and without the blank test
            // applied to ordinary text.
            XmlNode& viewNode = builder.Append(XmlNodeKind::text, szValue);
            viewNode.m_bCData = true;
            viewNode.m_iRow = -1;
            viewNode.m_uiPosition = uint32_t(szValue - 9 - pBegin);
            break;
        }
        case pugi::node_comment:
        {
            const char* szValue = node.value();
            // The 4 characters are "<!--"; the node's position is that of its '<'.
            if (!inText(szValue) || szValue - pBegin < 4)
                return giveBack("comment outside the text");
            XmlNode& viewNode = builder.Append(XmlNodeKind::comment, szValue);
            viewNode.m_iRow = -1;
            viewNode.m_uiPosition = uint32_t(szValue - 4 - pBegin);
            break;
        }
        case pugi::node_doctype:
        {
            // TinyXML keeps "!DOCTYPE ..." up to the first '>'.
            const char* szValue = node.value();
            if (!inText(szValue))
                return giveBack("DOCTYPE outside the text");
            const char* p = szValue;
            // pugixml's value begins after the keyword and the white space behind it, so step back
            // to the keyword's end. In <!DOCTYPE a> the value is at 'a', p stops right behind the
            // 'E', and szRaw becomes "!DOCTYPE a".
            while (p > pBegin && xmlcompat::IsParserSpace(p[-1]))
                --p;
            // 9 is the '<' plus the 8 characters of the keyword; the comparison also refuses a
            // keyword in other letter case.
            if (p - pBegin < 9 || std::memcmp(p - 8, "!DOCTYPE", 8) != 0)
                return giveBack("DOCTYPE not as expected");
            const char* szRaw = p - 8;
            // With an internal subset the value can contain a '>', where TinyXML would end the
            // node and read the remainder as something else.
            if (std::strchr(szRaw, '>'))
                return giveBack("'>' inside DOCTYPE");
            XmlNode& viewNode = builder.Append(XmlNodeKind::unknown, szRaw);
            viewNode.m_iRow = -1;
            viewNode.m_uiPosition = uint32_t(szRaw - 1 - pBegin);
            break;
        }
        case pugi::node_declaration:
        {
            // pugixml and ReadDeclaration must agree that there is a declaration and that it comes
            // first, because the values stored below are the ones ReadDeclaration took.
            if (!bTopLevel || !bFirstTopLevel || !bDeclaration)
                return giveBack("declaration not at the start");
            XmlNode& viewNode = builder.Append(XmlNodeKind::declaration, "");
            viewNode.m_iRow = -1;
            viewNode.m_uiPosition = uint32_t(uiDeclarationOffset);
            // The three strings are local, so they are moved into the view before the attributes
            // point at them.
            pView->m_lsAttributes.push_back({"version", builder.Keep(std::move(szVersion))});
            pView->m_lsAttributes.push_back({"encoding", builder.Keep(std::move(szEncoding))});
            pView->m_lsAttributes.push_back(
                {"standalone", builder.Keep(std::move(szStandalone))});
            viewNode.m_uiAttributeCount = 3;
            break;
        }
        case pugi::node_pi: return giveBack("processing instruction");
        default: return giveBack("unexpected node type");
        }
        if (bTopLevel && bFirstTopLevel)
        {
            // The opposite disagreement: ReadDeclaration found a declaration, but pugixml's first
            // node is something else.
            if (bDeclaration && node.type() != pugi::node_declaration)
                return giveBack("declaration not read as the first node");
            bFirstTopLevel = false;
        }

        if (bDescend)
        {
            // The element appended in this round is the last record in the array, which Descend
            // takes as the new parent.
            builder.Descend();
            node = node.first_child();
            continue;
        }
        // Closes one level for every real parent reached, as in FromTinyXml. Dropped text needs
        // nothing special here, since it opened no level.
        while (node && !node.next_sibling())
        {
            node = node.parent() == doc ? pugi::xml_node() : node.parent();
            if (node)
                builder.Ascend();
        }
        if (node)
            node = node.next_sibling();
    }
    // TinyXML treats a document without nodes as an error, so it is left to report that.
    if (!pView->m_lsNodes.front().m_pFirstChild)
        return giveBack("empty document");
    builder.Finish();
    std::string().swap(szSource); // no fallback needed: drop the copy
    return pView;
}

// Null means that the text did not load, with the error in result. bFellBack and szFallbackReason
// describe the route taken, also when TinyXML refuses the text as well; a direct TinyXML request
// leaves them at their defaults.
std::unique_ptr<XmlDocumentView> ParseXmlView(std::string szText, XmlBackend eBackend,
                                              XmlLoadResult& result)
{
    result = XmlLoadResult();
    if (eBackend == XmlBackend::tinyxml)
        return XmlViewBuilder::FromTinyXml(std::move(szText), result);
    std::string szReason;
    // szText goes in by reference: it comes back empty on success and unchanged otherwise, which
    // the fallback below depends on.
    std::unique_ptr<XmlDocumentView> pView = XmlViewBuilder::FromPugixml(szText, szReason);
    if (pView)
    {
        result.bLoaded = true;
        return pView;
    }
    // szText holds the original text again.
    pView = XmlViewBuilder::FromTinyXml(std::move(szText), result);
    result.bFellBack = true;
    result.szFallbackReason = szReason;
    return pView;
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
    case XmlNodeKind::document: return "document";
    case XmlNodeKind::element: return "element";
    case XmlNodeKind::text: return "text";
    case XmlNodeKind::comment: return "comment";
    case XmlNodeKind::unknown: return "unknown";
    case XmlNodeKind::declaration: return "declaration";
    }
    // Reached only by a value that is none of the listed kinds.
    return "?";
}

// Makes a value readable on one line of a report: control characters, bytes from 0x7F up, quotes
// and backslashes appear in hex, a newline as \x0a.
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

// Pointers into two views can't be compared, but distances from each view's document record can.
// Both builders append in document order, so equal trees give equal indexes; -1 stands for no
// node.
long IndexOf(const XmlNode* pNode, const XmlNode* pBase)
{
    return pNode ? long(pNode - pBase) : -1;
}
} // namespace

// Describes the first difference between two parse results, or returns "" if there is none. The
// backend and the fallback fields are left out of the comparison, so a pugixml view can be checked
// against a TinyXML view of the same text.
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
    // With equal outcomes both views may be null, after two identical failures, and that counts as
    // equal.
    if (!pA || !pB)
        return pA == pB ? "" : "one view is missing";
    if (pA->NodeCount() != pB->NodeCount())
        return "node count differs: " + std::to_string(pA->NodeCount()) + " vs " +
               std::to_string(pB->NodeCount());
    const XmlNode* pBaseA = pA->Document();
    const XmlNode* pBaseB = pB->Document();
    // Starts at 1 because record 0 is the document, whose attribute pointer is the view. The node
    // counts are known to be equal, so i is valid in both arrays.
    for (size_t i = 1; i < pA->NodeCount(); ++i)
    {
        const XmlNode& a = pBaseA[i];
        const XmlNode& b = pBaseB[i];
        std::string szWhere = "node " + std::to_string(i) + " (" + KindName(a.Kind()) + " " +
                              Quoted(a.Value()) + "): ";
        if (a.Kind() != b.Kind())
            return szWhere + "kind " + KindName(b.Kind());
        if (std::strcmp(a.Value(), b.Value()) != 0)
            return szWhere + "value " + Quoted(b.Value());
        if (a.IsCData() != b.IsCData())
            return szWhere + "CDATA flag differs";
        if (IndexOf(a.Parent(), pBaseA) != IndexOf(b.Parent(), pBaseB) ||
            IndexOf(a.FirstChild(), pBaseA) != IndexOf(b.FirstChild(), pBaseB) ||
            IndexOf(a.NextSibling(), pBaseA) != IndexOf(b.NextSibling(), pBaseB))
            return szWhere + "links differ";
        // Must come before the loop, which uses the count of a to index the attributes of both.
        if (a.AttributeCount() != b.AttributeCount())
            return szWhere + "attribute count " + std::to_string(a.AttributeCount()) + " vs " +
                   std::to_string(b.AttributeCount());
        for (size_t j = 0; j < a.AttributeCount(); ++j)
        {
            const XmlAttribute& attributeA = a.AttributesBegin()[j];
            const XmlAttribute& attributeB = b.AttributesBegin()[j];
            if (std::strcmp(attributeA.szName, attributeB.szName) != 0 ||
                std::strcmp(attributeA.szValue, attributeB.szValue) != 0)
                return szWhere + "attribute " + std::to_string(j) + " " +
                       Quoted(attributeA.szName) + "=" + Quoted(attributeA.szValue) + " vs " +
                       Quoted(attributeB.szName) + "=" + Quoted(attributeB.szValue);
        }
        // One side may have stored positions and the other computed ones. Going through the nodes
        // in document order keeps the computed side's cursor moving mostly forward.
        if (a.Row() != b.Row() || a.Column() != b.Column())
            return szWhere + "position " + std::to_string(a.Row()) + ":" +
                   std::to_string(a.Column()) + " vs " + std::to_string(b.Row()) + ":" +
                   std::to_string(b.Column());
    }
    return "";
}
