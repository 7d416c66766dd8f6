#include "veltrask/load.h"

#include "veltrask/context.h"
#include "veltrask/failure.h"
#include "veltrask/textcheck.h"
#include "veltrask/veltrask.h"

#include "veltrask/system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace veltrask
{

namespace
{
const char* const szLoadFailure = "Could not load scene or object file. Error='%s'. Exiting.\n";

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            sys::Close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};
} // namespace

const DocumentText& LoadedText::Text()
{
    if (bTextTaken)
    {
        fnReread(text);
        bTextTaken = false;
    }
    return text;
}

void FailLoad(ConversionContext& ctx, const std::string& szDescription, int iRow, int iColumn,
              const std::string& szReason)
{
    std::string szMessage = Format(szLoadFailure, szDescription.c_str());
    ctx.Diag().Out() << szMessage;
    std::string szDiagnostic = szMessage;
    if (!szReason.empty())
    {
        while (!szDiagnostic.empty() && szDiagnostic.back() == '\n')
            szDiagnostic.pop_back();
        szDiagnostic += " (" + szReason + ")";
    }
    ctx.Diag().Diagnose(Severity::error, iRow, iColumn, "", szDiagnostic);
    throw InvalidInput(szMessage);
}

void FailIfUnreadable(ConversionContext& ctx, const DocumentText& text,
                      const TextProblem* pRawProblem)
{
    TextProblem problem = pRawProblem && !pRawProblem->szDescription.empty()
                              ? *pRawProblem
                              : DescribeUnreadableText(text.Text(), text.Length());
    if (!problem.szDescription.empty())
        FailLoad(ctx, problem.szDescription, problem.iLine, problem.iColumn);
}

namespace
{
// Fails the load when the scan found an element nested deeper or holding more attributes
// than the parser is let read.
void FailIfBeyondLimits(ConversionContext& ctx, const DocumentShape& shape)
{
    if (shape.iContentDepth > iMaxDocumentDepth)
        FailLoad(ctx,
                 "Elements nested deeper than " + std::to_string(iMaxDocumentDepth) + " levels");
    if (shape.iMostAttributes > iMaxElementAttributes)
        FailLoad(ctx, "Elements with more than " + std::to_string(iMaxElementAttributes) +
                          " attributes");
}

// Fails the load of a document TinyXML is to parse when the work of building its tree
// (deep nesting around many nodes) passes what any real document needs.
void FailIfTooCostly(ConversionContext& ctx, const DocumentShape& shape)
{
    if (shape.ulNodeLevels > ulMaxParserLevels)
        FailLoad(ctx, "Element nesting too costly to parse (" + std::to_string(shape.ulNodeLevels) +
                          " node levels in all, at most " + std::to_string(ulMaxParserLevels) +
                          ")");
}

// The parser ends its loop over the top-level nodes without an error at text outside
// every element, and at a declaration it cannot read; what follows is dropped, and the
// load fails there.
void FailIfCutShort(ConversionContext& ctx, LoadedText& loaded, const XmlLoadResult& result,
                    const DocumentShape& shape)
{
    if (result.uiStopOffset != std::string::npos)
    {
        // Text after a DOCTYPE the parser cut short at its first '>' is its own subset.
        FailIfUnreadable(ctx, loaded.Text(), &loaded.rawProblem);
        std::pair<int, int> position = ParserPosition(loaded.text, result.uiStopOffset, 1);
        FailLoad(ctx,
                 Format("Unexpected text at line %d, column %d", position.first, position.second),
                 position.first, position.second);
    }
    if (shape.eEnd == DocumentEnd::declaration)
    {
        std::pair<int, int> position = ParserPosition(loaded.Text(), shape.uiEnd, 1);
        FailLoad(ctx,
                 Format("Unreadable XML declaration at line %d, column %d", position.first,
                        position.second),
                 position.first, position.second);
    }
}
} // namespace

void ParseDocument(ConversionContext& ctx, LoadedText& loaded)
{
    DocumentText& text = loaded.text;

    // The fast parser first, on the one buffer in place. Where it vouches for the document,
    // the tree is TinyXML's, TinyXML would read the text to its end, and within the limits
    // no element is nested too deep or holds too many attributes: the scan below cannot
    // find anything, so it is not made. Everything else is read again and takes the path
    // of TinyXML, scan first (the fast parser and its pass never recurse, whatever the
    // nesting, and take linear time in the attributes).
    ReferenceFindings references = FindReferenceProblems(text.Text(), text.Length());
    loaded.lsUnknownEntities = std::move(references.lsUnknownEntities);
    loaded.lsCharacterReferences = std::move(references.lsCharacterReferences);
    std::string szFastReason;
    if (ctx.GetXmlBackend() == XmlBackend::fast && loaded.fnReread)
    {
        loaded.bTextTaken = true;
        loaded.pView =
            ParseFastXmlView(text.Take(), size_t(iMaxDocumentDepth), size_t(iMaxElementAttributes),
                             szFastReason, ctx.WriterThreads());
        if (loaded.pView)
        {
            ctx.SetFallback(false, "");
            return;
        }
    }

    DocumentShape shape =
        ScanDocument(loaded.Text().Text(), iMaxDocumentDepth, iMaxElementAttributes);
    FailIfBeyondLimits(ctx, shape);

    // Where TinyXML stops before the end of the text, it alone tells where; and a document
    // the fast parser did not vouch for goes to TinyXML.
    XmlBackend eBackend = ctx.GetXmlBackend();
    if (shape.eEnd != DocumentEnd::complete || !szFastReason.empty())
        eBackend = XmlBackend::tinyxml;
    XmlLoadResult result;
    if (eBackend == XmlBackend::tinyxml)
    {
        FailIfTooCostly(ctx, shape);
        loaded.pView = ParseTinyXmlView(text.Buffer(), result); // TinyXML reads the buffer
    }
    else
    {
        // A text in memory: the fast parser works on a copy; a fallback copies it again,
        // unless TinyXML would have too much work with it.
        auto fnCopy = [&text] { return XmlText(std::string_view(text.Text(), text.Length())); };
        if (shape.ulNodeLevels > ulMaxParserLevels)
        {
            loaded.pView = ParseFastXmlView(fnCopy(), size_t(iMaxDocumentDepth),
                                            size_t(iMaxElementAttributes), result.szFallbackReason);
            if (!loaded.pView)
                FailIfTooCostly(ctx, shape);
            result.bLoaded = true;
        }
        else
            loaded.pView = ParseXmlView(fnCopy(), eBackend, result, fnCopy);
    }
    if (!szFastReason.empty())
        ctx.SetFallback(true, szFastReason);
    else if (eBackend != ctx.GetXmlBackend())
        ctx.SetFallback(true, "TinyXML stops before the end of the text");
    else
        ctx.SetFallback(result.bFellBack, result.szFallbackReason);

    if (!result.bLoaded)
    {
        FailIfUnreadable(ctx, loaded.Text(), &loaded.rawProblem);
        FailLoad(ctx, result.szErrorDescription, result.iErrorRow, result.iErrorColumn);
    }
    FailIfCutShort(ctx, loaded, result, shape);
}

namespace
{
// The parser's own words for a file it cannot open or read.
const char* const szCannotOpen = "Failed to open file";

// Fails the load in the parser's words; the diagnostic adds why (the system's reason).
[[noreturn]] void FailToOpen(ConversionContext& ctx, const std::string& szReason)
{
    FailLoad(ctx, szCannotOpen, 0, 0, szReason);
}

std::string SystemReason(int iErrno)
{
    return sys::ErrorText(iErrno);
}

// Reads the file into text and prepares it; rawProblem: what its bytes show when they hold a
// NUL byte. uiExpected: the prepared length a second read must give (npos: any).
void ReadDocumentText(ConversionContext& ctx, const std::string& szInputPath, DocumentText& text,
                      TextProblem* pRawProblem, size_t uiExpected)
{
    // Not blocking on a FIFO: it is refused below without waiting for a writer.
    FileDescriptor file(sys::Open(szInputPath, sys::openReadNonBlocking));
    sys::FileStatus status;
    if (file.Get() < 0)
    {
        const int iOpenError = errno;
        if (sys::Stat(szInputPath, status) && status.eKind != sys::FileKind::regular)
            FailLoad(ctx, "Not a regular file");
        FailToOpen(ctx, SystemReason(iOpenError));
    }
    if (!sys::StatDescriptor(file.Get(), status))
        FailToOpen(ctx, SystemReason(errno));
    if (status.eKind != sys::FileKind::regular)
        FailLoad(ctx, "Not a regular file");

    size_t uiSize = size_t(status.uiSize);
    char* pBytes = text.Reserve(uiSize);
    size_t uiRead = 0;
    // Read a piece at a time, each looked over for what the preparation needs while it is
    // still in the cache, rather than the whole text fetched from memory again for that.
    const size_t uiPiece = size_t(1) << 20;
    while (uiRead < uiSize)
    {
        std::ptrdiff_t iCount =
            sys::Read(file.Get(), pBytes + uiRead, std::min(uiSize - uiRead, uiPiece));
        if (iCount < 0 && errno == EINTR)
            continue;
        if (iCount < 0)
            FailToOpen(ctx, SystemReason(errno));
        if (iCount == 0)
            FailToOpen(ctx, "the file got shorter while it was read");
        text.ScanPiece(uiRead, size_t(iCount));
        uiRead += size_t(iCount);
    }
    // The parser stops at the first NUL byte: a wide encoding or a binary file shows what
    // it is only in the bytes from there on, which preparing the text drops.
    if (pRawProblem && text.ScannedNul())
        *pRawProblem = DescribeUnreadableText(pBytes, uiRead);
    text.PrepareScanned(uiRead);
    if (uiExpected != std::string::npos && text.Length() != uiExpected)
        FailToOpen(ctx, "the file changed while it was converted");
}
} // namespace

// The document read from the standard input ("-"), as a file's bytes are prepared.
LoadedText LoadStandardInput(ConversionContext& ctx, const std::string& szBytes)
{
    LoadedText loaded;
    if (std::memchr(szBytes.data(), '\0', szBytes.size()))
        loaded.rawProblem = DescribeUnreadableText(szBytes.data(), szBytes.size());
    loaded.text = DocumentText(szBytes.data(), szBytes.size());
    loaded.uiTextLength = loaded.text.Length();
    std::shared_ptr<const std::string> pBytes = ctx.StandardInput();
    loaded.fnReread = [pBytes](DocumentText& text)
    { text = DocumentText(pBytes->data(), pBytes->size()); };
    ParseDocument(ctx, loaded);
    return loaded;
}

LoadedText LoadDocument(ConversionContext& ctx, const std::string& szInputPath)
{
    if (szInputPath == "-" && ctx.StandardInput())
        return LoadStandardInput(ctx, *ctx.StandardInput());
    LoadedText loaded;
    ReadDocumentText(ctx, szInputPath, loaded.text, &loaded.rawProblem, std::string::npos);
    size_t uiLength = loaded.text.Length();
    loaded.uiTextLength = uiLength;
    loaded.fnReread = [&ctx, szInputPath, uiLength](DocumentText& text)
    { ReadDocumentText(ctx, szInputPath, text, nullptr, uiLength); };
    ParseDocument(ctx, loaded);
    return loaded;
}

} // namespace veltrask
