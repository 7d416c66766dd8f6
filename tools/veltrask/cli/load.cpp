#include "veltrask/load.h"

#include "veltrask/context.h"
#include "veltrask/failure.h"
#include "veltrask/textcheck.h"
#include "veltrask/veltrask.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace veltrask
{

namespace
{
const char* const szLoadFailure = "Could not load scene or object file. Error='%s'. Exiting.\n";

// --- the parser's character classes and steps, as TinyXML defines them ---

// The classes are looked up in a table made at the start of each scan from the C library's
// classification, as the parser asks it (white space, letters, letters and digits).
enum : unsigned char
{
    classSpace = 1,
    classNameStart = 2,
    className = 4,
    classPlain = 8 // stepped over as one byte in every encoding: not '&', NUL or above 127
};
thread_local unsigned char aClasses[256];

void MakeClassTable()
{
    for (int i = 0; i < 256; ++i)
    {
        unsigned char c = static_cast<unsigned char>(i);
        unsigned char uiClass = 0;
        if (std::isspace(c) || c == '\n' || c == '\r')
            uiClass |= classSpace;
        // Every byte from 127 up counts as a letter.
        if ((c < 127 ? std::isalpha(c) != 0 : true) || c == '_')
            uiClass |= classNameStart;
        if ((c < 127 ? std::isalnum(c) != 0 : true) || c == '_' || c == '-' || c == '.' || c == ':')
            uiClass |= className;
        if (c != 0 && c != '&' && c < 128)
            uiClass |= classPlain;
        aClasses[i] = uiClass;
    }
}

inline bool Is(char c, unsigned char uiClass)
{
    return (aClasses[static_cast<unsigned char>(c)] & uiClass) != 0;
}

inline bool IsSpace(char c)
{
    return Is(c, classSpace);
}

bool StartsWith(const char* p, const char* szPrefix)
{
    for (; *szPrefix; ++p, ++szPrefix)
        if (*p != *szPrefix)
            return false;
    return true;
}

bool StartsWithNoCase(const char* p, const char* szPrefix)
{
    for (; *szPrefix; ++p, ++szPrefix)
        if (!*p || std::tolower(static_cast<unsigned char>(*p)) != *szPrefix)
            return false;
    return true;
}

// White space; in UTF-8 also the byte order mark and the two non-characters U+FFFE and
// U+FFFF. nullptr when p is nullptr or at the end.
inline const char* SkipSpace(const char* p, TiXmlEncoding eEncoding)
{
    if (!p || !*p)
        return nullptr;
    for (;;)
    {
        while (IsSpace(*p))
            ++p;
        const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
        if (eEncoding != TIXML_ENCODING_UTF8 || u[0] != 0xEF ||
            !((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF))))
            return p;
        p += 3;
    }
}

// A name: a letter or '_', then letters, digits and "_-.:". nullptr when none starts at p.
const char* SkipName(const char* p)
{
    if (!p || !Is(*p, classNameStart))
        return nullptr;
    while (Is(*p, className))
        ++p;
    return p;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Past the entity at p ('&'). A character reference ("&#...;", "&#x...;") runs to the next
// ';' and must hold digits only back to its '#' or 'x', else the text is unreadable
// (nullptr). A '&' that starts no known entity is one character.
const char* SkipEntity(const char* p)
{
    if (p[1] == '#' && p[2])
    {
        bool bHex = p[2] == 'x';
        if (bHex && !p[3])
            return nullptr;
        const char* pSemicolon = std::strchr(p + (bHex ? 3 : 2), ';');
        if (!pSemicolon)
            return nullptr;
        for (const char* q = pSemicolon - 1; *q != (bHex ? 'x' : '#'); --q)
            if (bHex ? !IsHexDigit(*q) : !(*q >= '0' && *q <= '9'))
                return nullptr;
        return pSemicolon + 1;
    }
    for (const char* szEntity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (StartsWith(p, szEntity))
            return p + std::strlen(szEntity);
    return p + 1;
}

// Past one character of text. In UTF-8 the lead byte gives the length of the whole
// sequence, and the parser steps over that many bytes whatever they are.
const char* SkipChar(const char* p, TiXmlEncoding eEncoding)
{
    int iLength = eEncoding == TIXML_ENCODING_UTF8
                      ? TiXmlBase::utf8ByteTable[static_cast<unsigned char>(*p)]
                      : 1;
    if (iLength == 1)
        return *p == '&' ? SkipEntity(p) : p + 1;
    if (iLength == 0)
        return nullptr;
    return p + iLength;
}

// A quoted attribute value after its opening quote: past the closing quote, or nullptr
// when the text ends first (also right after the quote).
const char* SkipQuoted(const char* p, char cQuote, TiXmlEncoding eEncoding)
{
    while (p && *p != cQuote)
    {
        if (Is(*p, classPlain))
            ++p;
        else if (!*p)
            break;
        else
            p = SkipChar(p, eEncoding);
    }
    if (p && *p)
        ++p;
    return p && *p ? p : nullptr;
}

// Text inside an element, from p (not white space, not '<'): at the '<' that ends it, or
// nullptr when the text ends first.
const char* SkipText(const char* p, TiXmlEncoding eEncoding)
{
    p = SkipSpace(p, eEncoding);
    while (p && *p != '<')
    {
        if (Is(*p, classPlain | classSpace))
            ++p;
        else if (!*p)
            break;
        else
            p = SkipChar(p, eEncoding);
    }
    return p && *p && p[1] ? p : nullptr;
}

// An attribute of a start tag: name, '=', quoted or bare value. nullptr when unreadable.
const char* SkipAttribute(const char* p, TiXmlEncoding eEncoding)
{
    p = SkipSpace(p, eEncoding);
    if (!p)
        return nullptr;
    p = SkipName(p);
    if (!p || !*p)
        return nullptr;
    p = SkipSpace(p, eEncoding);
    if (!p || *p != '=')
        return nullptr;
    p = SkipSpace(p + 1, eEncoding);
    if (!p || !*p)
        return nullptr;
    if (*p == '\'' || *p == '"')
        return SkipQuoted(p + 1, *p, eEncoding);
    for (; *p && !IsSpace(*p) && *p != '/' && *p != '>'; ++p)
        if (*p == '\'' || *p == '"')
            return nullptr;
    return p;
}

// The kinds of node the parser tells apart by the bytes at a '<'.
enum class NodeKind
{
    none,
    declaration, // "<?xml" in any case
    comment,     // "<!--"
    cdata,       // "<![CDATA["
    unknown,     // any other "<!", "<?", "</" or '<' not followed by a name
    element
};

NodeKind Identify(const char* p)
{
    if (!p || *p != '<')
        return NodeKind::none;
    if (p[1] == '?' && StartsWithNoCase(p, "<?xml"))
        return NodeKind::declaration;
    if (StartsWith(p, "<!--"))
        return NodeKind::comment;
    if (StartsWith(p, "<![CDATA["))
        return NodeKind::cdata;
    if (StartsWith(p, "<!"))
        return NodeKind::unknown;
    if (Is(p[1], classNameStart))
        return NodeKind::element;
    return NodeKind::unknown;
}

// A comment runs to the next "-->"; unterminated, to the end of the text.
const char* SkipComment(const char* p)
{
    const char* pEnd = std::strstr(p + 4, "-->");
    return pEnd ? pEnd + 3 : p + std::strlen(p);
}

// A CDATA section runs to the next "]]>"; nullptr when nothing follows that (or it is
// unterminated), which ends a parse inside an element with an error.
const char* SkipCdata(const char* p)
{
    const char* pEnd = std::strstr(p + 9, "]]>");
    return pEnd && pEnd[3] ? pEnd + 3 : nullptr;
}

// Any other "<..." runs to the first '>', quotes or not; unterminated, to the end.
const char* SkipUnknown(const char* p)
{
    const char* pEnd = std::strchr(p + 1, '>');
    return pEnd ? pEnd + 1 : p + std::strlen(p);
}

class Scanner
{
public:
    Scanner(int iDepthLimit, int iAttributeLimit)
        : m_iDepthLimit(iDepthLimit), m_iAttributeLimit(iAttributeLimit)
    {
    }

    DocumentShape Scan(const char* szText)
    {
        const char* p = szText;
        const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
        if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
            m_eEncoding = TIXML_ENCODING_UTF8;
        p = SkipSpace(p, m_eEncoding);
        if (!p || !*p)
            return End(DocumentEnd::error, 0);
        // A document without a node at the top level is empty to the parser.
        for (bool bFirst = true; p && *p; bFirst = false)
        {
            const char* pNode = p;
            switch (Identify(p))
            {
            case NodeKind::none:
                if (bFirst)
                    return End(DocumentEnd::error, 0);
                return End(DocumentEnd::text, size_t(p - szText));
            case NodeKind::element:
                p = SkipElement(p);
                if (!p)
                    return End(DocumentEnd::error, 0);
                break;
            case NodeKind::declaration:
            {
                TiXmlDeclaration declaration;
                p = declaration.Parse(p, nullptr, m_eEncoding);
                if (m_eEncoding == TIXML_ENCODING_UNKNOWN)
                    m_eEncoding = EncodingOf(declaration);
                if (!p)
                    return End(DocumentEnd::declaration, size_t(pNode - szText));
                break;
            }
            case NodeKind::comment:
                p = SkipComment(p);
                break;
            case NodeKind::cdata:
                p = SkipCdata(p);
                if (!p)
                    return End(DocumentEnd::complete, 0); // it reached the end of the text
                break;
            case NodeKind::unknown:
                p = SkipUnknown(p);
                break;
            }
            p = SkipSpace(p, m_eEncoding);
        }
        return End(DocumentEnd::complete, 0);
    }

private:
    DocumentShape End(DocumentEnd eEnd, size_t uiEnd)
    {
        m_shape.eEnd = eEnd;
        m_shape.uiEnd = uiEnd;
        return m_shape;
    }

    // The encoding a top-level declaration sets when none is known yet.
    static TiXmlEncoding EncodingOf(const TiXmlDeclaration& declaration)
    {
        const char* szEncoding = declaration.Encoding();
        if (!*szEncoding || StartsWithNoCase(szEncoding, "utf-8") ||
            StartsWithNoCase(szEncoding, "utf8"))
            return TIXML_ENCODING_UTF8;
        return TIXML_ENCODING_LEGACY;
    }

    // The element starting at p ('<' and a name start) with everything in it, the way
    // the parser recurses into it but with the open elements on a list. Past its end,
    // or nullptr at a syntax error or a limit passed.
    const char* SkipElement(const char* p)
    {
        m_lsOpen.clear();
        bool bAtStartTag = true;
        for (;;)
        {
            if (bAtStartTag)
            {
                bool bOpened = false;
                p = StartTag(p, bOpened);
                if (!p)
                    return nullptr;
                // An empty element is done: back in the content of the one around it.
                if (!bOpened && m_lsOpen.empty())
                    return p;
            }
            bAtStartTag = false;

            // The content of the innermost open element, after its start tag or a child.
            p = SkipSpace(p, m_eEncoding);
            if (!p || !*p)
                return nullptr;
            if (*p != '<')
            {
                p = SkipText(p, m_eEncoding);
                if (!p)
                    return nullptr;
                continue;
            }
            if (p[1] == '/')
            {
                // Its end tag: "</" and the same name, white space, '>'.
                const std::pair<const char*, size_t>& name = m_lsOpen.back();
                if (std::strncmp(p + 2, name.first, name.second) != 0)
                    return nullptr;
                p = SkipSpace(p + 2 + name.second, m_eEncoding);
                if (!p || *p != '>')
                    return nullptr;
                ++p;
                m_lsOpen.pop_back();
                if (m_lsOpen.empty())
                    return p;
                continue;
            }
            switch (Identify(p))
            {
            case NodeKind::none: // not at a '<'; cannot happen here
                return nullptr;
            case NodeKind::element:
                bAtStartTag = true;
                break;
            case NodeKind::declaration:
            {
                TiXmlDeclaration declaration;
                p = declaration.Parse(p, nullptr, m_eEncoding);
                if (!p)
                    return nullptr;
                break;
            }
            case NodeKind::comment:
                p = SkipComment(p);
                break;
            case NodeKind::cdata:
                p = SkipCdata(p);
                if (!p)
                    return nullptr;
                break;
            case NodeKind::unknown:
                p = SkipUnknown(p);
                break;
            }
        }
    }

    // The start tag at p: past its "/>" (an empty element) or its '>' (bOpened: the
    // element is then open), or nullptr at a syntax error or a limit passed.
    const char* StartTag(const char* p, bool& bOpened)
    {
        // The parser recurses into the element before it reads the name.
        int iDepth = int(m_lsOpen.size()) + 1;
        if (iDepth > m_shape.iDepth)
            m_shape.iDepth = iDepth;
        p = SkipSpace(p + 1, m_eEncoding);
        const char* pName = p;
        p = SkipName(p);
        if (!p || !*p)
            return nullptr;
        const size_t uiNameLength = size_t(p - pName);
        int iAttributes = 0;
        for (;;)
        {
            p = SkipSpace(p, m_eEncoding);
            if (!p || !*p)
                return nullptr;
            if (*p == '/')
                return p[1] == '>' ? p + 2 : nullptr;
            if (*p == '>')
            {
                m_lsOpen.emplace_back(pName, uiNameLength);
                bOpened = true;
                if (iDepth > m_shape.iContentDepth)
                    m_shape.iContentDepth = iDepth;
                return iDepth > m_iDepthLimit ? nullptr : p + 1;
            }
            p = SkipAttribute(p, m_eEncoding);
            if (!p || !*p)
                return nullptr;
            ++iAttributes;
            if (iAttributes > m_shape.iMostAttributes)
                m_shape.iMostAttributes = iAttributes;
            if (iAttributes > m_iAttributeLimit)
                return nullptr;
        }
    }

    int m_iDepthLimit;
    int m_iAttributeLimit;
    TiXmlEncoding m_eEncoding = TIXML_ENCODING_UNKNOWN;
    DocumentShape m_shape;
    std::vector<std::pair<const char*, size_t>> m_lsOpen; // names of the open elements
};

// The parser's line and column (1-based) of an offset in the text: those it gives an
// element that starts there, found by parsing what comes before and such an element.
std::pair<int, int> ParserPosition(const DocumentText& text, size_t uiOffset, int iTabSize)
{
    std::string szProbe(text.Text(), uiOffset);
    szProbe += "<x/>";
    szProbe.append(DocumentText::uiPadding, '\0');
    TiXmlDocument probe;
    probe.SetTabSize(iTabSize);
    probe.Parse(szProbe.c_str());
    const TiXmlNode* pLast = probe.LastChild();
    if (!probe.Error() && pLast && pLast->ToElement())
        return {pLast->Row(), pLast->Column()};
    // Cannot happen: the prefix parsed without error before. Lines and bytes then.
    int iLine = 1, iColumn = 1;
    for (size_t i = 0; i < uiOffset; ++i)
    {
        if (text.Text()[i] == '\n')
        {
            ++iLine;
            iColumn = 1;
        }
        else
            ++iColumn;
    }
    return {iLine, iColumn};
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};
} // namespace

DocumentText::DocumentText(const char* pBytes, size_t uiSize)
{
    if (uiSize)
        std::memcpy(Reserve(uiSize), pBytes, uiSize);
    else
        Reserve(0);
    Prepare(uiSize);
}

char* DocumentText::Reserve(size_t uiSize)
{
    return m_text.Allocate(uiSize);
}

void DocumentText::Prepare(size_t uiRead)
{
    char* pText = m_text.data();
    const char* pNul = static_cast<const char*>(std::memchr(pText, '\0', uiRead));
    size_t uiLength = pNul ? size_t(pNul - pText) : uiRead;
    if (std::memchr(pText, '\r', uiLength))
    {
        const char* pRead = pText;
        const char* pEnd = pText + uiLength;
        char* pWrite = pText;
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
        uiLength = size_t(pWrite - pText);
    }
    m_text.SetLength(uiLength);
}

const DocumentText& LoadedText::Text()
{
    if (bTextTaken)
    {
        fnReread(text);
        bTextTaken = false;
    }
    return text;
}

DocumentShape ScanDocument(const char* szText, int iDepthLimit, int iAttributeLimit)
{
    MakeClassTable();
    return Scanner(iDepthLimit, iAttributeLimit).Scan(szText);
}

void FailLoad(ConversionContext& ctx, const std::string& szDescription, int iRow, int iColumn)
{
    std::string szMessage = Format(szLoadFailure, szDescription.c_str());
    ctx.Diag().Out() << szMessage;
    ctx.Diag().Diagnose(Severity::error, iRow, iColumn, "", szMessage);
    throw InvalidInput(szMessage);
}

TextProblem DescribeUnreadableText(const char* pData, size_t uiSize)
{
    TextProblem problem;
    problem.szDescription = DescribeUnloadableText(pData, uiSize, &problem.iLine, &problem.iColumn);
    if (problem.szDescription.empty())
        problem.szDescription = DescribeCutDoctype(pData, uiSize, &problem.iLine, &problem.iColumn);
    return problem;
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

void ParseDocument(ConversionContext& ctx, LoadedText& loaded)
{
    DocumentText& text = loaded.text;
    const TextProblem* pRawProblem = &loaded.rawProblem;

    // The fast parser first, on the one buffer in place. Where it vouches for the document,
    // the tree is TinyXML's, TinyXML would read the text to its end, and within the limits
    // no element is nested too deep or holds too many attributes: the scan below cannot
    // find anything, so it is not made. Everything else is read again and takes the path
    // of TinyXML, scan first (the fast parser and its pass never recurse, whatever the
    // nesting, and take linear time in the attributes).
    loaded.lsUnknownEntities = FindUnknownEntities(text.Text(), text.Length());
    std::string szFastReason;
    if (ctx.GetXmlBackend() == XmlBackend::fast && loaded.fnReread)
    {
        loaded.bTextTaken = true;
        loaded.pView = ParseFastXmlView(text.Take(), size_t(iMaxDocumentDepth),
                                        size_t(iMaxElementAttributes), szFastReason);
        if (loaded.pView)
        {
            ctx.SetFallback(false, "");
            return;
        }
    }

    DocumentShape shape =
        ScanDocument(loaded.Text().Text(), iMaxDocumentDepth, iMaxElementAttributes);
    if (shape.iContentDepth > iMaxDocumentDepth)
        FailLoad(ctx,
                 "Elements nested deeper than " + std::to_string(iMaxDocumentDepth) + " levels");
    if (shape.iMostAttributes > iMaxElementAttributes)
        FailLoad(ctx, "Elements with more than " + std::to_string(iMaxElementAttributes) +
                          " attributes");

    // Where TinyXML stops before the end of the text, it alone tells where; and a document
    // the fast parser did not vouch for goes to TinyXML.
    XmlBackend eBackend = ctx.GetXmlBackend();
    if (shape.eEnd != DocumentEnd::complete || !szFastReason.empty())
        eBackend = XmlBackend::tinyxml;
    XmlLoadResult result;
    if (eBackend == XmlBackend::tinyxml)
        loaded.pView = ParseTinyXmlView(text.Buffer(), result); // TinyXML reads the buffer
    else
    {
        // A text in memory: the fast parser works on a copy; a fallback copies it again.
        auto fnCopy = [&text] { return XmlText(std::string_view(text.Text(), text.Length())); };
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
        FailIfUnreadable(ctx, loaded.Text(), pRawProblem);
        FailLoad(ctx, result.szErrorDescription, result.iErrorRow, result.iErrorColumn);
    }

    // The parser ends its loop over the top-level nodes without an error at text outside
    // every element, and at a declaration it cannot read; what follows is dropped.
    if (result.uiStopOffset != std::string::npos)
    {
        // Text after a DOCTYPE the parser cut short at its first '>' is its own subset.
        FailIfUnreadable(ctx, loaded.Text(), pRawProblem);
        std::pair<int, int> position = ParserPosition(text, result.uiStopOffset, 1);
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

namespace
{
// The parser's own words for a file it cannot open or read.
const char* const szCannotOpen = "Failed to open file";

// Reads the file into text and prepares it; rawProblem: what its bytes show when they hold a
// NUL byte. uiExpected: the prepared length a second read must give (npos: any).
void ReadDocumentText(ConversionContext& ctx, const std::string& szInputPath, DocumentText& text,
                      TextProblem* pRawProblem, size_t uiExpected)
{
    // Not blocking on a FIFO: it is refused below without waiting for a writer.
    FileDescriptor file(open(szInputPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (file.Get() < 0)
    {
        if (stat(szInputPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            FailLoad(ctx, "Not a regular file");
        FailLoad(ctx, szCannotOpen);
    }
    if (fstat(file.Get(), &status) != 0)
        FailLoad(ctx, szCannotOpen);
    if (!S_ISREG(status.st_mode))
        FailLoad(ctx, "Not a regular file");

    size_t uiSize = size_t(status.st_size);
    char* pBytes = text.Reserve(uiSize);
    size_t uiRead = 0;
    while (uiRead < uiSize)
    {
        ssize_t iCount = read(file.Get(), pBytes + uiRead, uiSize - uiRead);
        if (iCount < 0 && errno == EINTR)
            continue;
        if (iCount <= 0)
            FailLoad(ctx, szCannotOpen); // a read error, or the file got shorter
        uiRead += size_t(iCount);
    }
    // The parser stops at the first NUL byte: a wide encoding or a binary file shows what
    // it is only in the bytes from there on, which preparing the text drops.
    if (pRawProblem && std::memchr(pBytes, '\0', uiRead))
        *pRawProblem = DescribeUnreadableText(pBytes, uiRead);
    text.Prepare(uiRead);
    if (uiExpected != std::string::npos && text.Length() != uiExpected)
        FailLoad(ctx, szCannotOpen); // the file changed while it was converted
}
} // namespace

LoadedText LoadDocument(ConversionContext& ctx, const std::string& szInputPath)
{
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
