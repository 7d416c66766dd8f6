// Loading a document: one read of the file, the checks that keep the parser from crashing
// or stalling on it, then the parse of exactly the bytes checked.
#pragma once

#include "veltrask/textcheck.h"
#include "veltrask/xmlview.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veltrask
{

class ConversionContext;

// Most attributes accepted on one element; the parser looks for a duplicate among all the
// attributes read before each one, so its time grows with the square of their number.
constexpr int iMaxElementAttributes = 1000;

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

    // Room for uiSize bytes as read from a file; Prepare(uiRead) then prepares them.
    char* Reserve(size_t uiSize);
    void Prepare(size_t uiRead);

    const char* Text() const { return m_text.c_str(); }
    size_t Length() const { return m_text.size(); }

    const XmlText& Buffer() const { return m_text; }

    // Hands the text to a parser that works in place; this object is empty afterwards.
    XmlText Take() { return std::move(m_text); }

private:
    XmlText m_text; // the text, its terminating NUL and the padding (not zeroed first)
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
    int iContentDepth = 0;   // the same counting only elements it reads the content of:
                             // iDepth is at most one more (an empty element innermost)
    int iMostAttributes = 0; // most attributes read on one element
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

// Reads the prepared text again (a parser that works in place took the first).
using TextReread = std::function<void(DocumentText&)>;

// A loaded document: its view, what was found in its text before the parse, and the text
// itself for the checks made on it after the parse.
struct LoadedText
{
    DocumentText text;      // empty while bTextTaken: the fast parser holds it
    TextProblem rawProblem; // found in the bytes as read, when they hold a NUL byte
    std::unique_ptr<XmlDocumentView> pView;
    std::vector<UnknownEntity> lsUnknownEntities; // references the parser drops
    size_t uiTextLength = 0; // of the prepared text, also while the parser holds it
    bool bTextTaken = false;
    TextReread fnReread;

    // The prepared text, read again when the parser took it.
    const DocumentText& Text();
};

// Prints the load-failure message ("Could not load scene or object file. Error='...'.
// Exiting.") with its diagnostic, and throws InvalidInput.
[[noreturn]] void FailLoad(ConversionContext& ctx, const std::string& szDescription, int iRow = 0,
                           int iColumn = 0);
// Fails the load when the text's bytes show why the parser could not read it (for a
// document that failed to parse or holds no root element); returns otherwise.
void FailIfUnreadable(ConversionContext& ctx, const DocumentText& text,
                      const TextProblem* pRawProblem);

// Reads and parses szInputPath with the context's XML parser. A file that cannot be read, a
// document the parser would crash or stall on, a syntax error, and content the parser would
// silently drop print the load-failure message and throw InvalidInput.
LoadedText LoadDocument(ConversionContext& ctx, const std::string& szInputPath);

// The checks and the parse of LoadDocument on a text already prepared (loaded.text; the
// fast parser takes it when loaded.fnReread can give it again). loaded.rawProblem: what the
// bytes showed before they were prepared, if known.
void ParseDocument(ConversionContext& ctx, LoadedText& loaded);

} // namespace veltrask
