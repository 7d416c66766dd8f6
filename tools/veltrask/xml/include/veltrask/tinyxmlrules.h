// TinyXML's lexing rules, each written once: the classes of the bytes (white space, names),
// the marks it skips in UTF-8, the references it decodes, the encoding it reads a document
// in, what the bytes at a '<' start, the text its LoadFile parses, its rows and columns, and
// how it reads values and declarations. The load scan, the text checks and the fast
// reader's compatibility pass follow TinyXML through these; the tests hold them against
// TinyXML itself.
//
// Ranges are [p, pEnd). The predicates that the scan and the pass ask for every byte are
// inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace veltrask
{
namespace xmlcompat
{

// --- The classes of the bytes ---------------------------------------------------------

// TinyXML asks the C library (isspace, isalpha, isalnum, in the C locale the converter
// never leaves); one table gives every byte its classes for all the rules here.
enum CharClass : uint8_t
{
    charTinySpace = 1,   // TinyXML's white space: space, \t, \n, \v, \f, \r
    charParserSpace = 2, // pugixml's and the XML declaration's: space, \t, \n, \r
    charNameStart = 4,   // starts a name: an ASCII letter, '_', every byte from 127 up
    charName = 8,        // goes on with a name: those, digits, '-', '.', ':'
    charPlain = 16       // one character in every encoding and no reference: not '&', NUL,
                         // nor above 127
};

struct CharClassTable
{
    uint8_t auiClasses[256];
};

constexpr CharClassTable MakeCharClassTable()
{
    CharClassTable table{};
    for (int i = 0; i < 256; ++i)
    {
        const bool bLetter = (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z') || i >= 127;
        const bool bDigit = i >= '0' && i <= '9';
        uint8_t uiClasses = 0;
        if (i == ' ' || (i >= '\t' && i <= '\r'))
            uiClasses |= charTinySpace;
        if (i == ' ' || i == '\t' || i == '\n' || i == '\r')
            uiClasses |= charParserSpace;
        if (bLetter || i == '_')
            uiClasses |= charNameStart;
        if (bLetter || bDigit || i == '_' || i == '-' || i == '.' || i == ':')
            uiClasses |= charName;
        if (i != 0 && i != '&' && i < 128)
            uiClasses |= charPlain;
        table.auiClasses[i] = uiClasses;
    }
    return table;
}

inline constexpr CharClassTable charClasses = MakeCharClassTable();

// Whether c is in one of the classes.
inline bool HasClass(char c, uint8_t uiClasses)
{
    return (charClasses.auiClasses[static_cast<unsigned char>(c)] & uiClasses) != 0;
}

inline bool IsTinyWhiteSpace(char c)
{
    return HasClass(c, charTinySpace);
}

inline bool IsParserSpace(char c)
{
    return HasClass(c, charParserSpace);
}

// --- Comparing bytes ------------------------------------------------------------------

inline bool StartsWith(const char* p, const char* pEnd, std::string_view prefix)
{
    return size_t(pEnd - p) >= prefix.size() && std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// The same with the ASCII letters in either case (prefix in lower case), as TinyXML's
// StringEqual compares tags.
inline bool StartsWithNoCase(const char* p, const char* pEnd, std::string_view prefix)
{
    if (size_t(pEnd - p) < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
    {
        char c = p[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != prefix[i])
            return false;
    }
    return true;
}

// --- The marks TinyXML skips in UTF-8 -------------------------------------------------

// The byte-order mark EF BB BF or one of the non-characters EF BF BE, EF BF BF: TinyXML
// skips them as white space in UTF-8 and counts no column for them.
inline bool IsByteOrderMark(const char* p, const char* pEnd)
{
    if (pEnd - p < 3 || (unsigned char)p[0] != 0xefU)
        return false;
    unsigned char c1 = (unsigned char)p[1];
    unsigned char c2 = (unsigned char)p[2];
    return (c1 == 0xbbU && c2 == 0xbfU) || (c1 == 0xbfU && c2 == 0xbeU) ||
           (c1 == 0xbfU && c2 == 0xbfU);
}

// The byte-order mark itself at p: a text that starts with it is UTF-8 to TinyXML.
inline bool StartsWithUtf8Mark(const char* p, const char* pEnd)
{
    return StartsWith(p, pEnd, "\xEF\xBB\xBF");
}

// TinyXML's SkipWhiteSpace: past the white space at p, in UTF-8 also past the marks.
inline const char* SkipTinyWhiteSpace(const char* p, const char* pEnd, bool bUtf8)
{
    for (;;)
    {
        while (p < pEnd && IsTinyWhiteSpace(*p))
            ++p;
        if (!bUtf8 || !IsByteOrderMark(p, pEnd))
            return p;
        p += 3;
    }
}

// --- The encoding ---------------------------------------------------------------------

// TinyXML's encoding decision: UTF-8 after a byte-order mark, or when its first declaration
// (bDeclaration) has an encoding that is empty or starts with "UTF-8" or "UTF8" (any case).
bool EncodingIsUtf8(bool bByteOrderMark, bool bDeclaration, const char* szEncoding);

// --- What stands at a '<' -------------------------------------------------------------

// The kinds of node TinyXML tells apart by the bytes at a '<' (its Identify), in the order
// it tries them. Inside an element, "</" ends it before any of these is asked.
enum class MarkupKind : uint8_t
{
    none,        // not at a '<'
    declaration, // "<?xml" in any case
    comment,     // "<!--"
    cdata,       // "<![CDATA["
    unknown,     // any other "<!", and a '<' that no name start follows ("<?", "</", "< ")
    element      // '<' and a name start
};

inline constexpr std::string_view svDeclarationOpen = "<?xml";
inline constexpr std::string_view svCommentOpen = "<!--";
inline constexpr std::string_view svCdataOpen = "<![CDATA[";

inline MarkupKind MarkupAt(const char* p, const char* pEnd)
{
    if (p >= pEnd || *p != '<')
        return MarkupKind::none;
    if (pEnd - p > 1 && p[1] == '?' && StartsWithNoCase(p, pEnd, svDeclarationOpen))
        return MarkupKind::declaration;
    if (StartsWith(p, pEnd, svCommentOpen))
        return MarkupKind::comment;
    if (StartsWith(p, pEnd, svCdataOpen))
        return MarkupKind::cdata;
    if (StartsWith(p, pEnd, "<!"))
        return MarkupKind::unknown;
    if (pEnd - p > 1 && HasClass(p[1], charNameStart))
        return MarkupKind::element;
    return MarkupKind::unknown;
}

// --- References -----------------------------------------------------------------------

// What TinyXML's GetEntity reads at p ('&'): a reference to a character (&#...; and
// &#x...;, digits back from the next ';' to the '#' or the last 'x'), one of the five named
// entities, or an unknown one, of which it keeps nothing but steps over the '&' alone.
struct EntityReading
{
    enum Kind : uint8_t
    {
        named,     // ulValue: the character
        character, // ulValue: the code, as TinyXML sums it (unsigned, wrapping)
        unknown,   // pNext is p + 1
        failed,    // TinyXML fails the parse: no ';', or not a digit before it; pNext: past
                   // the ';', or pEnd
        unsure     // the reading rests on bytes past pEnd (only when !bTextEnds)
    };
    Kind eKind;
    const char* pNext; // past what TinyXML reads
    unsigned long ulValue;
};

// bTextEnds: the text ends at pEnd (TinyXML finds its NUL there). Otherwise the bytes go on
// past pEnd, unseen (a value inside the text), and a reading that depends on them is unsure.
EntityReading ReadEntity(const char* p, const char* pEnd, bool bTextEnds);

// --- The text TinyXML parses ----------------------------------------------------------

// Prepares the bytes of a file in place as TinyXML's LoadFile does: cut at the first NUL,
// each CR LF pair and each lone CR turned into one LF. Returns the length of the text.
size_t PrepareAsLoadFile(char* pText, size_t uiSize);
// The same where the caller found the first NUL (uiLength: the bytes before it, or all) and
// the first CR before it (null: none).
size_t PrepareAsLoadFile(char* pText, size_t uiLength, char* pFirstReturn);

// --- Rows and columns -----------------------------------------------------------------

// TinyXML's row and column (0-based) of byte uiTarget, walking from uiFrom with the given
// state: newline offsets from lsNewlines (the bytes themselves may have been overwritten),
// UTF-8 sequences one column and byte-order marks none in UTF-8 mode, everything else one.
void WalkPosition(const char* pText, size_t uiSize, const std::vector<uint32_t>& lsNewlines,
                  bool bUtf8, size_t uiTarget, size_t& uiOffset, size_t& uiNewline, int& iRow,
                  int& iColumn);

// --- Values and declarations as TinyXML reads them ------------------------------------

// Decodes raw[0, size) as TinyXML reads an attribute value (bCondense false) or a text
// (bCondense true: leading whitespace skipped, runs turned into one space, trailing
// dropped). Returns false when TinyXML would read past the end of the value (an entity
// without its ';' inside, a UTF-8 sequence longer than what is left) or fail on it, or the
// result would hold a NUL byte. *puiSkipped: bytes skipped before the first kept one.
bool DecodeValue(std::string_view raw, bool bCondense, bool bUtf8, std::string& szOut,
                 size_t* puiSkipped = nullptr);

// The bytes TinyXML stores for a character reference to ulCode: its UTF-8 sequence in UTF-8
// (none above 0x1FFFFF; surrogates and codes above 0x10FFFF encoded all the same), its low
// byte otherwise. A NUL byte ends the value it is in.
std::string StoredCharacter(unsigned long ulCode, bool bUtf8);

// The value TinyXML gives for the raw bytes [p, pEnd) of an attribute value (bCondense
// false) or a text (bCondense true), as the C string it hands out: cut at the first NUL byte
// it stores. References are read with the text going on to pTextEnd (their ';' may lie past
// pEnd); the value ends where TinyXML would fail.
std::string ValueAsRead(const char* p, const char* pEnd, const char* pTextEnd, bool bCondense,
                        bool bUtf8);

// True when a decoded text is blank by TinyXML's rule (only whitespace; such text nodes
// are dropped).
bool IsBlankText(std::string_view text);

// The strict declaration form the fast backend vouches for, at the start of the text
// (after an optional byte-order mark and whitespace):
//   <?xml ( ws+ (version|encoding|standalone) ws* = ws* ("..."|'...') )* ws* ?>
// with ASCII values free of '&', '<' and '>', each name at most once. Returns false when a
// declaration-like start ("<?xml" in any case) does not have that form. *pbFound: there
// is one; *puiOffset: its '<'; the values go to the three strings.
bool ReadDeclaration(std::string_view text, bool* pbFound, size_t* puiOffset,
                     std::string& szVersion, std::string& szEncoding, std::string& szStandalone);

// True when the text ends with '<' followed only by whitespace.
bool EndsWithOpenBracket(std::string_view text);

} // namespace xmlcompat
} // namespace veltrask
