// Loading a document: one read of the file, the checks that keep the parser from crashing
// or stalling on it (veltrask/documentscan.h), then the parse of exactly the bytes checked,
// with a load-failure message for whatever the parser would not read.
#pragma once

#include "veltrask/documentscan.h"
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
    // Character references the parser stores as something else than their character.
    std::vector<CharacterReference> lsCharacterReferences;
    size_t uiTextLength = 0; // of the prepared text, also while the parser holds it
    bool bTextTaken = false;
    TextReread fnReread;

    // The prepared text, read again when the parser took it.
    const DocumentText& Text();
};

// Prints the load-failure message ("Could not load scene or object file. Error='...'.
// Exiting.") with its diagnostic, and throws InvalidInput. szReason, when given, is added
// to the diagnostic alone (in parentheses): why, in the system's words, where the message
// itself is the parser's and stays as it is.
[[noreturn]] void FailLoad(ConversionContext& ctx, const std::string& szDescription, int iRow = 0,
                           int iColumn = 0, const std::string& szReason = std::string());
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
