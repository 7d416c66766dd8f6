// A document's text as TinyXML parses it, and what TinyXML will do with it, found before it
// is parsed: how deep it recurses, where it stops, and why it could not read the text at
// all. The converter's load (veltrask/load.h) makes these checks so that the parser neither
// crashes nor stalls on a document, and reports what it would silently drop.
#pragma once

#include "veltrask/xmlview.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace veltrask
{

// The text the parser is given, prepared as TiXmlDocument::LoadFile prepares a file: the
// bytes up to the first NUL byte, each CR LF pair and each lone CR turned into one LF. NUL
// bytes follow the text: the parser steps over a whole multi-byte character at once, and a
// character cut off by the end of the text takes it up to four bytes past the terminator.
class DocumentText
{
public:
    static constexpr size_t uiPadding = XmlText::uiPadding; // NULs after the terminating one

    DocumentText() = default;
    DocumentText(const char* pBytes, size_t uiSize); // copies and prepares the bytes

    // Room for uiSize bytes as read from a file, read in pieces: each piece [uiFrom, uiFrom +
    // uiCount) looked over as soon as it is read, while its bytes are in the cache, then
    // PrepareScanned(uiRead) prepares them with no pass of its own over the whole text.
    // ScannedNul: whether the pieces so far hold a NUL byte.
    char* Reserve(size_t uiSize);
    void ScanPiece(size_t uiFrom, size_t uiCount);
    bool ScannedNul() const { return m_uiNul != uiNone; }
    void PrepareScanned(size_t uiRead);

    const char* Text() const { return m_text.c_str(); }
    size_t Length() const { return m_text.size(); }

    const XmlText& Buffer() const { return m_text; }

    // Hands the text to a parser that works in place; this object is empty afterwards.
    XmlText Take() { return std::move(m_text); }

private:
    void Prepare(size_t uiRead); // the bytes copied in whole

    static constexpr size_t uiNone = ~size_t(0);
    XmlText m_text;             // the text, its terminating NUL and the padding (not zeroed first)
    size_t m_uiNul = uiNone;    // of the pieces scanned: the offset of the first NUL
    size_t m_uiReturn = uiNone; // and of the first CR before it
};

// Where the parser's loop over the top-level nodes of a document ends.
enum class DocumentEnd
{
    complete,    // at the end of the text
    text,        // at text outside every element (uiEnd): the parser drops it and all after
    declaration, // at an XML declaration it cannot read (uiEnd): it drops all after it
    error        // at a syntax error the parser reports (or at a limit passed)
};

// What the parser will do with a text, found without building a tree. It follows the
// parser's own decisions (which node a '<' starts, where each node ends, how a character
// or an entity is stepped over, the encoding a declaration sets), so iDepth is the depth
// of the parser's recursion. Duplicate attributes are not looked for: past one, the parser
// stops with an error, and the scan only finds more depth than the parser reaches.
struct DocumentShape
{
    int iDepth = 0;          // most elements the parser is inside at once (top level: 1)
    int iContentDepth = 0;   // the same counting only elements whose start tag ends (an
                             // opened or an empty element), not a '<' it stops at
    int iMostAttributes = 0; // most attributes read on one element
    // The parser's work on the tree: for each node it builds (text aside) it walks up from
    // the node to the document, so its time grows with the sum of the nodes' depths (top
    // level: 1). Texts cost it little and are not counted.
    uint64_t ulNodeLevels = 0;
    DocumentEnd eEnd = DocumentEnd::complete;
    size_t uiEnd = 0; // offset of the text or the declaration the parser stops at
};

// Stops as soon as iContentDepth exceeds iDepthLimit or an element has more attributes
// than iAttributeLimit (eEnd is then error).
DocumentShape ScanDocument(const char* szText, int iDepthLimit, int iAttributeLimit);

// Why the parser cannot read a document, as its bytes show it (a wide encoding, binary
// bytes, a DOCTYPE it cuts short); an empty description when they show nothing.
struct TextProblem
{
    std::string szDescription;
    int iLine = 0;
    int iColumn = 0;
};
TextProblem DescribeUnreadableText(const char* pData, size_t uiSize);

// The parser's line and column (1-based) of an offset in the text: those it gives an
// element that starts there, with the given tab size. The parser itself finds them (the
// encoding it counts columns in can change inside a declaration before the offset).
std::pair<int, int> ParserPosition(const DocumentText& text, size_t uiOffset, int iTabSize);

} // namespace veltrask
