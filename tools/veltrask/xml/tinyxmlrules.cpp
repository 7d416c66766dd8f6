/*
 * Works out, from byte ranges, what TinyXML would make of the same text: its encoding, line ends,
 * positions, declaration and decoded values. Nothing is kept between calls; positions and results
 * travel through parameters. Values take one of two paths over the same ReadEntity and byte-length
 * table: DecodeValue gives up with false where TinyXML would fail or leave the range, while
 * ValueAsRead returns what was gathered up to that point. The encoding decision comes first, since
 * its bUtf8 result steers decoding, whitespace skipping and column counting alike.
 */
#include "veltrask/tinyxmlrules.h"

#include <algorithm>
#include <tinyxml.h>

namespace veltrask
{
namespace xmlcompat
{

// A byte order mark outranks the declaration, and without either the answer is false. szEncoding
// is looked at only when there is a declaration and no mark; an empty one then counts as UTF-8.
// The match is on a prefix, so "UTF-8" and "utf-8x" both pass.
bool EncodingIsUtf8(bool bByteOrderMark, bool bDeclaration, const char* szEncoding)
{
    if (bByteOrderMark)
        return true;
    if (!bDeclaration)
        return false;
    const char* pEnd = szEncoding + std::strlen(szEncoding);
    return szEncoding == pEnd || StartsWithNoCase(szEncoding, pEnd, "utf-8") ||
           StartsWithNoCase(szEncoding, pEnd, "utf8");
}

namespace
{
struct NamedEntity
{
    std::string_view text;
    char cValue;
};
// The ';' is part of each text, so "&amp" without it does not match. No entry is a prefix of
// another, so their order does not affect the result.
const NamedEntity aNamedEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '\"'}, {"&apos;", '\''}};

// The value of a hexadecimal or decimal digit, or -1.
int DigitValue(char c, bool bHex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (bHex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (bHex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A character reference at p ("&#", and at least one more byte before pEnd).
EntityReading ReadCharacterReference(const char* p, const char* pEnd, bool bTextEnds)
{
    const EntityReading unsure = {EntityReading::unsure, p, 0};
    // Only a lower-case 'x' means hexadecimal. "&#X41;" is taken as decimal, and its 'X' then
    // fails as a digit.
    const bool bHex = p[2] == 'x';
    const char* pDigits = p + (bHex ? 3 : 2);
    if (pDigits >= pEnd)
        return bTextEnds ? EntityReading{EntityReading::failed, pEnd, 0} : unsure;
    // The search for ';' runs to pEnd, however far that is. In "&#65 or so;" it finds the last
    // byte, and the backward scan then fails on a letter.
    const char* pSemicolon =
        static_cast<const char*>(std::memchr(pDigits, ';', size_t(pEnd - pDigits)));
    if (!pSemicolon)
        return bTextEnds ? EntityReading{EntityReading::failed, pEnd, 0} : unsure;
    // TinyXML sums the digits from the ';' back, in unsigned arithmetic.
    unsigned long ulCode = 0;
    unsigned uiMultiplier = 1;
    // The '#' or 'x' before pDigits stops the scan, so q cannot run below p. For "&#x41;" it adds
    // 1 * 1, then 16 * 4, giving 65. "&#;" stops at once and yields character 0. With a 32-bit
    // unsigned, the multiplier is 0 after eight hexadecimal digits, so further ones add nothing.
    for (const char* q = pSemicolon - 1; *q != (bHex ? 'x' : '#'); --q)
    {
        int iDigit = DigitValue(*q, bHex);
        if (iDigit < 0)
            return {EntityReading::failed, pSemicolon + 1, 0};
        ulCode += uiMultiplier * unsigned(iDigit);
        uiMultiplier *= bHex ? 16 : 10;
    }
    return {EntityReading::character, pSemicolon + 1, ulCode};
}
} // namespace

// Expects p on an '&' before pEnd. bTextEnds says whether pEnd is the end of the whole text: if
// so, an unfinished character reference is settled as failed or unknown; if not, it is unsure,
// because bytes beyond pEnd could complete it.
EntityReading ReadEntity(const char* p, const char* pEnd, bool bTextEnds)
{
    if (pEnd - p > 1 && p[1] == '#')
    {
        if (pEnd - p > 2)
            return ReadCharacterReference(p, pEnd, bTextEnds);
        // TinyXML looks at the byte after "&#": the end of the text makes it no reference.
        if (!bTextEnds)
            return {EntityReading::unsure, p, 0};
    }
    for (const NamedEntity& entity : aNamedEntities)
        if (StartsWith(p, pEnd, entity.text))
            return {EntityReading::named, p + entity.text.size(), (unsigned char)entity.cValue};
    // Just the '&' is consumed. As the callers store nothing for an unknown entity, "&foo;" ends
    // up as "foo;".
    return {EntityReading::unknown, p + 1, 0};
}

// Rewrites the text in place and returns its new length, which ends before the first NUL. Bytes
// after that length are left as they were, without a new terminator.
size_t PrepareAsLoadFile(char* pText, size_t uiSize)
{
    if (uiSize == 0)
        return 0;
    const void* pNul = std::memchr(pText, '\0', uiSize);
    const size_t uiLength = pNul ? size_t(static_cast<const char*>(pNul) - pText) : uiSize;
    return PrepareAsLoadFile(pText, uiLength,
                             static_cast<char*>(std::memchr(pText, '\r', uiLength)));
}

// pFirstReturn must be the first '\r' of the range, or null when there is none: the bytes before
// it are neither examined nor moved.
size_t PrepareAsLoadFile(char* pText, size_t uiLength, char* pFirstReturn)
{
    if (!pFirstReturn)
        return uiLength;
    const char* pRead = pFirstReturn;
    const char* pEnd = pText + uiLength;
    char* pWrite = pFirstReturn;
    // Each round writes one byte and reads one or two, so pWrite cannot overtake pRead and one
    // buffer is enough. "a\r\nb\rc" shrinks from 6 bytes to "a\nb\nc", 5 bytes.
    while (pRead < pEnd)
    {
        if (*pRead == '\r')
        {
            *pWrite++ = '\n';
            ++pRead;
            if (pRead < pEnd && *pRead == '\n')
                ++pRead;
        }
        else
            *pWrite++ = *pRead++;
    }
    return size_t(pWrite - pText);
}

// Continues from the position in the four reference parameters, so a caller going forward through
// the text need not start again. They must belong together, and lsNewlines must be in ascending
// order. With "ab\ncd", newlines {2} and all four at 0, target 4 adds one row and leaves column 1.
// The offset can end past uiTarget when a multi-byte sequence spans it.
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
            // Fewer than three bytes are left, so the walk stops short of uiTarget, and calling
            // again does not get further.
            if (p + 2 >= uiSize)
                break; // TinyXML does not move on here
            // A mark takes three bytes but no column, wherever it stands; other sequences starting
            // with 0xEF take three bytes and one column.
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
            // A step of 0 would leave p in place and the loop would not end, so it counts as one
            // byte.
            p += size_t(iStep > 0 ? iStep : 1);
        }
        else
            ++p;
        ++iColumn;
    }
    uiOffset = p;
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
        // pOutput stays unwritten here, so callers must go by the length before they look at the
        // bytes.
        return;
    }
    // Filled from the last byte back, six bits at a time; the two masks set bit 7 and clear bit 6
    // of each following byte. 0xE9 has length 2: the last byte becomes 0xA9, the remaining 3 joins
    // 0xC0, and the result is C3 A9.
    for (int i = *piLength - 1; i > 0; --i)
    {
        pOutput[i] = char((ulInput | ulByteMark) & ulByteMask);
        ulInput >>= 6;
    }
    pOutput[0] = char(ulInput | aulFirstByteMark[*piLength]);
}

// Appends what TinyXML stores for a character reference: a UTF-8 sequence in UTF-8, one
// byte otherwise. False when that is a NUL byte (not what a C string shows).
bool AppendCharacter(unsigned long ulCode, bool bUtf8, std::string& szOut)
{
    if (!bUtf8)
    {
        // Only the low byte survives: 0x141 is stored as 'A', and 0x100 becomes NUL and is
        // refused.
        char c = char(ulCode);
        if (c == 0)
            return false;
        szOut += c;
        return true;
    }
    char acBytes[4];
    int iLength = 0;
    ConvertUtf32ToUtf8(ulCode, acBytes, &iLength);
    // The length is tested first because acBytes is uninitialised when it is 0. Such a code
    // appends nothing and still counts as success.
    if (iLength == 1 && acBytes[0] == 0)
        return false;
    szOut.append(acBytes, size_t(iLength));
    return true;
}

// One character as TinyXML's GetChar reads it, a reference included. False when TinyXML
// would read beyond pEnd or fail.
bool ReadCharacter(const char*& p, const char* pEnd, bool bUtf8, std::string& szOut)
{
    int iLength = bUtf8 ? TiXmlBase::utf8ByteTable[(unsigned char)*p] : 1;
    if (iLength == 1 && *p != '&')
    {
        szOut += *p++;
        return true;
    }
    if (iLength == 1)
    {
        // The raw value is only part of the text, hence false for bTextEnds: a reference left open
        // at pEnd comes back as unsure and makes the read fail.
        EntityReading entity = ReadEntity(p, pEnd, false);
        if (entity.eKind == EntityReading::named)
            szOut += char(entity.ulValue);
        else if (entity.eKind == EntityReading::character)
        {
            if (!AppendCharacter(entity.ulValue, bUtf8, szOut))
                return false;
        }
        else if (entity.eKind != EntityReading::unknown) // TinyXML keeps nothing of its '&'
            return false;
        p = entity.pNext;
        return true;
    }
    // A sequence cut off by pEnd is refused rather than shortened. p has not moved on any of the
    // failing paths.
    if (iLength <= 0 || pEnd - p < iLength)
        return false;
    szOut.append(p, size_t(iLength));
    p += iLength;
    return true;
}
} // namespace

// On false, szOut holds the part decoded so far and must not be taken as the value. *puiSkipped
// counts the leading white space dropped, and stays 0 without bCondense.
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
    p = SkipTinyWhiteSpace(p, pEnd, bUtf8);
    if (puiSkipped)
        *puiSkipped = size_t(p - raw.data());
    bool bWhiteSpace = false;
    while (p < pEnd)
    {
        if (IsTinyWhiteSpace(*p))
        {
            bWhiteSpace = true;
            ++p;
            continue;
        }
        // A run of white space is written as one space, and only once another character follows,
        // so trailing white space disappears: " a \n b " gives "a b". Spaces written as references
        // do not pass through here, so "a&#32;&#32;b" keeps both.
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

// Unlike AppendCharacter, this keeps a NUL as a one-byte string; ValueAsRead cuts its result there
// at the end.
std::string StoredCharacter(unsigned long ulCode, bool bUtf8)
{
    if (!bUtf8)
        return std::string(1, char(ulCode));
    char acBytes[4];
    int iLength = 0;
    ConvertUtf32ToUtf8(ulCode, acBytes, &iLength);
    return std::string(acBytes, size_t(iLength));
}

std::string ValueAsRead(const char* p, const char* pEnd, const char* pTextEnd, bool bCondense,
                        bool bUtf8)
{
    std::string szValue;
    if (bCondense)
        p = SkipTinyWhiteSpace(p, pEnd, bUtf8);
    bool bWhiteSpace = false;
    while (p < pEnd)
    {
        if (bCondense && IsTinyWhiteSpace(*p))
        {
            bWhiteSpace = true;
            ++p;
            continue;
        }
        if (bWhiteSpace)
            szValue += ' ';
        bWhiteSpace = false;
        const int iLength = bUtf8 ? TiXmlBase::utf8ByteTable[(unsigned char)*p] : 1;
        if (iLength != 1 || *p != '&')
        {
            // Clipped at both ends: at least one byte, so that the loop advances, and at most what
            // is left before pEnd, so a cut-off sequence is copied as far as it goes.
            const size_t uiLength = size_t(std::min<ptrdiff_t>(std::max(iLength, 1), pEnd - p));
            szValue.append(p, uiLength);
            p += uiLength;
            continue;
        }
        // References are read against the end of the whole text, not of the value, so p may land
        // beyond pEnd, which ends the loop. A failed one ends the value but keeps what came
        // before: "a &#z;" gives "a " with its space, already written above.
        EntityReading entity = ReadEntity(p, pTextEnd, true);
        if (entity.eKind == EntityReading::named)
            szValue += char(entity.ulValue);
        else if (entity.eKind == EntityReading::character)
            szValue += StoredCharacter(entity.ulValue, bUtf8);
        else if (entity.eKind != EntityReading::unknown)
            break;
        p = entity.pNext;
    }
    return szValue.substr(0, szValue.find('\0'));
}

// Empty text counts as blank.
bool IsBlankText(std::string_view text)
{
    for (char c : text)
    {
        if (!IsTinyWhiteSpace(c))
            return false;
    }
    return true;
}

namespace
{
// After "<?xml" at p: the declaration's attributes up to its "?>", in the strict form.
bool ReadDeclarationAttributes(std::string_view text, size_t p, std::string& szVersion,
                               std::string& szEncoding, std::string& szStandalone)
{
    const size_t n = text.size();
    bool abSeen[3] = {false, false, false};
    while (true)
    {
        size_t uiSpaceStart = p;
        while (p < n && IsParserSpace(text[p]))
            ++p;
        if (text.compare(p, 2, "?>") == 0)
            return true;
        // White space is required before each attribute, though not before the closing "?>". Text
        // that ends here is refused too, as no name follows.
        if (p == uiSpaceStart)
            return false;
        size_t uiNameStart = p;
        while (p < n && text[p] >= 'a' && text[p] <= 'z')
            ++p;
        std::string_view name = text.substr(uiNameStart, p - uiNameStart);
        int iWhich = name == "version" ? 0 : name == "encoding" ? 1 : name == "standalone" ? 2 : -1;
        // Unknown and repeated names are refused. Order is free and none is required, so the
        // outputs of absent attributes stay as the caller set them.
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
            // Limits values to printable ASCII without markup or references, so the raw bytes need
            // no decoding. The other kind of quote is allowed inside.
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
} // namespace

// The return value and *pbFound answer different questions: true with *pbFound false means no
// declaration, while false means one is there but not in the strict form, and the strings may then
// be partly filled.
bool ReadDeclaration(std::string_view text, bool* pbFound, size_t* puiOffset,
                     std::string& szVersion, std::string& szEncoding, std::string& szStandalone)
{
    *pbFound = false;
    *puiOffset = 0;
    szVersion.clear();
    szEncoding.clear();
    szStandalone.clear();
    const char* const pBegin = text.data();
    const char* const pEnd = pBegin + text.size();
    size_t i = StartsWithUtf8Mark(pBegin, pEnd) ? 3 : 0;
    while (i < text.size() && IsParserSpace(text[i]))
        ++i;
    if (MarkupAt(pBegin + i, pEnd) != MarkupKind::declaration)
        return true; // no declaration here
    *pbFound = true;
    *puiOffset = i;
    if (text.compare(i, svDeclarationOpen.size(), svDeclarationOpen) != 0)
        return false;
    return ReadDeclarationAttributes(text, i + svDeclarationOpen.size(), szVersion, szEncoding,
                                     szStandalone);
}

// Trailing white space is ignored, so "a< \n" gives true; empty or blank text gives false.
bool EndsWithOpenBracket(std::string_view text)
{
    size_t n = text.size();
    while (n > 0 && IsTinyWhiteSpace(text[n - 1]))
        --n;
    return n > 0 && text[n - 1] == '<';
}

} // namespace xmlcompat
} // namespace veltrask
