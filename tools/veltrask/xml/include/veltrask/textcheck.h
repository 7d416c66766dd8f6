// Checks of a document's raw bytes, for what the XML parser gets wrong without saying so.
//
// TinyXML reads 8-bit text only: a UTF-16 or UTF-32 document, or one with a NUL byte, is
// cut at its first NUL and then reported as "Error document empty." or as a document
// without the expected root element. It reads <!DOCTYPE ...> up to the first '>', so an
// internal subset ("[ <!ELEMENT ...> ]") ends the readable document in its middle. And an
// entity reference it does not know ("&foo;") silently loses its '&'. The functions
// below find these cases in the bytes of the file, so that the converter can say what is
// wrong. All are pure: they look only at the bytes given.
//
// Positions are 1-based lines and columns as the parser gives them for its nodes: "\n",
// "\r\n" and a lone "\r" end a line, tab stops lie every 4 columns, and a document the
// parser reads as UTF-8 (by its byte-order mark or its declaration) counts characters,
// others bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace veltrask
{

// Why the bytes cannot be read as a text document: a UTF-16 or UTF-32 encoding (by its
// byte-order mark or by NUL bytes between the characters), or a NUL byte or another
// control character. "" when the bytes are 8-bit text. *piLine and *piColumn (when
// given) receive the position of the offending byte, or 0 when the whole document is
// concerned.
std::string DescribeUnloadableText(const char* pData, size_t uiSize, int* piLine = nullptr,
                                   int* piColumn = nullptr);

// A DOCTYPE before the first element whose end the parser misses: an internal subset
// (or a quoted literal) holding a '>' before the DOCTYPE's real end. Returns the
// description and its position (of "<!DOCTYPE"), or "" when there is no such DOCTYPE.
std::string DescribeCutDoctype(const char* pData, size_t uiSize, int* piLine = nullptr,
                               int* piColumn = nullptr);

// An entity reference the parser does not know, in an attribute value or in text; the
// parser drops its '&' and keeps the rest as text.
struct UnknownEntity
{
    int iLine = 0;
    int iColumn = 0;
    std::string szReference; // "&" and the name after it, with its ';' when one follows
    std::string Message() const;
};

// A character reference the parser cannot store as that character, in an attribute value
// or in text: one whose byte is NUL, which ends the value (&#0;, and outside UTF-8 every
// code whose low byte is 0); outside UTF-8 one above U+00FF, stored as its low byte; in
// UTF-8 a surrogate or a code above U+10FFFF, stored as bytes that are not UTF-8, and one
// above 0x1FFFFF, of which nothing is stored. The parser reads a document in UTF-8 after a
// byte-order mark or after a first declaration whose encoding is empty or UTF-8.
struct CharacterReference
{
    int iLine = 0;
    int iColumn = 0;
    std::string szReference; // as written, "&#x4E00;"
    std::string szAttribute; // the attribute's name; "" for text
    std::string szStored;    // the bytes the parser stores for it
    std::string szValue;     // the whole value (or text) as the parser gives it
    std::string Message() const;
};

// What the scan of a document's references finds, each list in document order.
struct ReferenceFindings
{
    std::vector<UnknownEntity> lsUnknownEntities;
    std::vector<CharacterReference> lsCharacterReferences;
};

// Every unknown entity reference and every character reference the parser cannot store of
// a document the parser has read (rules as for FindUnknownEntities).
ReferenceFindings FindReferenceProblems(const char* pData, size_t uiSize);

// Every unknown entity reference of a document the parser has read, in document order.
// Follows the parser's own rules: the five named entities &amp; &lt; &gt; &quot; &apos;
// and numeric references (&#...; and &#x...;) are known; comments, CDATA sections,
// processing instructions, declarations and unquoted attribute values are not decoded.
// Scanning ends where the parser stops: at the first NUL byte, or at text outside every
// element.
std::vector<UnknownEntity> FindUnknownEntities(const char* pData, size_t uiSize);

} // namespace veltrask
