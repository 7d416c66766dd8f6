// Loading a document: the text the parser gets is the text LoadFile would give it, the scan
// before the parser finds the depth the parser reaches, and what would crash, stall or
// silently lose content is refused with the load-failure message.
#include "testfiles.h"
#include "veltrask/documentscan.h"
#include "veltrask/veltrask.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#ifndef _WIN32
#include <dirent.h>
#endif
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#ifndef _WIN32
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#include <tinyxml.h>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace veltrask;

namespace
{
// A case of the tables of texts below.
struct NamedText
{
    const char* szName;
    std::string szBytes;
};

const char* const szTransformation =
    "<TRANSFORMATION><TRANSLATION x=\"1\" y=\"2\" z=\"3\"/><ROTATION x=\"0\" y=\"0\" z=\"0\"/>"
    "<SCALING x=\"1\" y=\"1\" z=\"1\"/></TRANSFORMATION>";

std::string ObjectDocument(const std::string& szAttributes = "")
{
    return "<ENTITY name=\"crate\" static=\"false\"" + szAttributes + ">" + szTransformation +
           "</ENTITY>\n";
}

std::string Repeat(const std::string& szText, int iCount)
{
    std::string szResult;
    szResult.reserve(szText.size() * size_t(iCount));
    for (int i = 0; i < iCount; ++i)
        szResult += szText;
    return szResult;
}

std::string LoadFailure(const std::string& szError)
{
    return "Could not load scene or object file. Error='" + szError + "'. Exiting.\n";
}

// The bytes of a document, printable, for messages.
std::string Escaped(const std::string& szBytes)
{
    std::ostringstream out;
    for (unsigned char c : szBytes)
    {
        if (c >= 32 && c < 127 && c != '\\')
            out << c;
        else
        {
            const char* szHex = "0123456789abcdef";
            out << "\\x" << szHex[c >> 4] << szHex[c & 15];
        }
    }
    return out.str();
}

// Everything the converter may read from a parsed document: the error with its position,
// and each node with its kind, value, position, attributes and declaration fields.
void DumpNode(const TiXmlNode* pNode, int iIndent, std::ostringstream& out)
{
    for (const TiXmlNode* pChild = pNode->FirstChild(); pChild; pChild = pChild->NextSibling())
    {
        out << std::string(size_t(iIndent), ' ') << pChild->Type() << ' ' << pChild->Row() << ':'
            << pChild->Column() << " [" << Escaped(pChild->ValueStr()) << "]";
        if (const TiXmlElement* pElement = pChild->ToElement())
            for (const TiXmlAttribute* pAttribute = pElement->FirstAttribute(); pAttribute;
                 pAttribute = pAttribute->Next())
                out << ' ' << pAttribute->Name() << '@' << pAttribute->Row() << ':'
                    << pAttribute->Column() << "=[" << Escaped(pAttribute->ValueStr()) << ']';
        if (const TiXmlDeclaration* pDeclaration = pChild->ToDeclaration())
            out << " version=[" << pDeclaration->Version() << "] encoding=["
                << pDeclaration->Encoding() << "] standalone=[" << pDeclaration->Standalone()
                << ']';
        if (const TiXmlText* pText = pChild->ToText())
            out << (pText->CDATA() ? " cdata" : "");
        out << '\n';
        DumpNode(pChild, iIndent + 2, out);
    }
}

std::string Dump(const TiXmlDocument& doc)
{
    std::ostringstream out;
    out << "error " << doc.Error() << " [" << doc.ErrorDesc() << "] " << doc.ErrorRow() << ':'
        << doc.ErrorCol() << '\n';
    DumpNode(&doc, 0, out);
    return out.str();
}

// The deepest element nesting of a parsed tree (top-level elements are depth 1).
int ElementDepth(const TiXmlNode* pNode)
{
    int iDeepest = 0;
    for (const TiXmlElement* p = pNode->FirstChildElement(); p; p = p->NextSiblingElement())
        iDeepest = std::max(iDeepest, 1 + ElementDepth(p));
    return iDeepest;
}

// The sum of the depths of the nodes of a parsed tree below pNode (at iDepth), plain texts
// aside: the work the scan counts.
uint64_t NodeLevels(const TiXmlNode* pNode, uint64_t uiDepth)
{
    uint64_t uiLevels = 0;
    for (const TiXmlNode* p = pNode->FirstChild(); p; p = p->NextSibling())
    {
        if (!p->ToText() || p->ToText()->CDATA())
            uiLevels += uiDepth;
        uiLevels += NodeLevels(p, uiDepth + 1);
    }
    return uiLevels;
}

// How the parser's run over a text differs from what the scan found; empty when it does not.
std::string ScanMismatch(const std::string& szBytes)
{
    DocumentText text(szBytes.data(), szBytes.size());
    DocumentShape shape = ScanDocument(text.Text(), 1 << 30, 1 << 30);
    TiXmlDocument doc;
    const char* pEnd = doc.Parse(text.Text());
    int iDepth = ElementDepth(&doc);
    std::ostringstream out;
    if (iDepth > shape.iDepth)
        out << "parser depth " << iDepth << " > scan depth " << shape.iDepth;
    else if (doc.Error())
    {
        // Past a duplicate attribute (not looked for by the scan) the parser stops.
        if (shape.eEnd != DocumentEnd::error &&
            doc.ErrorId() != TiXmlBase::TIXML_ERROR_PARSING_ELEMENT)
            out << "parser error " << doc.ErrorDesc() << " not foreseen";
    }
    else if (iDepth != shape.iDepth)
        out << "parser depth " << iDepth << " != scan depth " << shape.iDepth;
    else if (shape.eEnd == DocumentEnd::error)
        out << "scan foresaw an error";
    else if ((pEnd && *pEnd) != (shape.eEnd == DocumentEnd::text))
        out << "parser ends at text: " << (pEnd && *pEnd) << ", scan: " << int(shape.eEnd);
    else if (pEnd && *pEnd && size_t(pEnd - text.Text()) != shape.uiEnd)
        out << "parser ends at " << (pEnd - text.Text()) << ", scan at " << shape.uiEnd;
    else if (shape.eEnd == DocumentEnd::declaration && pEnd)
        out << "parser read the declaration the scan stops at";
    else if (shape.eEnd != DocumentEnd::declaration && NodeLevels(&doc, 1) != shape.ulNodeLevels)
        out << "parser's node levels " << NodeLevels(&doc, 1) << " != scan's "
            << shape.ulNodeLevels;
    if (out.str().empty())
        return "";
    return out.str() + " in [" + Escaped(szBytes) + "]";
}
} // namespace

// --- the text the parser gets ---

TEST(DocumentText, ParsesLikeLoadFile)
{
    const NamedText cases[] = {
        {"plain", "<?xml version=\"1.0\"?>\n<SCENE name=\"a\" type=\"main\">\n  <X a='1'/>\n"
                  "</SCENE>\n"},
        {"CR LF", "<?xml version=\"1.0\"?>\r\n<SCENE name=\"a\">\r\n  <X a='1'/>\r\n</SCENE>\r\n"},
        {"lone CR", "<SCENE name=\"a\">\r  <X a='1'/>\r</SCENE>\r"},
        {"CR CR LF and LF CR", "<A>\r\r\n<B/>\n\r<C/>\r</A>"},
        {"CR in values and text", "<A v=\"a\rb\r\nc\">x\r\ny<!-- \r --><![CDATA[\r\n]]></A>"},
        {"CR at the very end", "<A/>\r"},
        {"NUL ends the text", std::string("<A/>\0<B/>", 9)},
        {"NUL inside a value", std::string("<A x=\"1\0\"/>", 11)},
        {"NUL first", std::string("\0<A/>", 5)},
        {"byte order mark", "\xEF\xBB\xBF<A b=\"\xC3\xA9\">\xEF\xBB\xBF\xE2\x82\xAC</A>"},
        {"byte order mark only", "\xEF\xBB\xBF"},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A>\xE2\x82\xAC x&#x20AC;"
                           "\n<B c=\"\xF0\x9F\x98\x80\"/></A>"},
        {"legacy encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<A b=\"\xE9\">\xE9"
                            "\xE8\n<B/></A>"},
        {"tabs and wide characters before an error", "<?xml?>\n<A>\n\t\xC3\xA9\t<B></C></A>"},
        {"entities", "<A b=\"&lt;&amp;&#65;&#x42;&quot;\">&gt;&apos;&unknown; &#x;</A>"},
        {"unknown, doctype, processing instruction",
         "<!DOCTYPE A [ <!ELEMENT A ANY> ]>\n<?pi x?>\n<A/>"},
        {"lead byte followed by more text", "<?xml?><A>\xE2<B/>x</A>"},
        {"empty", ""},
        {"white space only", " \r\n\t"},
        {"unterminated element", "<A><B>"},
        {"mismatched end tag", "<A>\n  <B></C></A>"},
        {"attribute without value", "<A b=\"1\" c/>"},
        {"duplicate attribute", "<A b=\"1\"\n b=\"2\"/>"},
        {"text at the top level", "<A/>\ntext<B/>"},
        {"unreadable declaration", "<A/>\n<?xml version ?><B/>"},
    };
    for (const NamedText& c : cases)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        TiXmlDocument loaded(dir.Write("doc.xml", c.szBytes).c_str());
        loaded.LoadFile();
        DocumentText text(c.szBytes.data(), c.szBytes.size());
        TiXmlDocument parsed;
        parsed.Parse(text.Text());
        EXPECT_EQ(Dump(parsed), Dump(loaded));
    }
}

TEST(DocumentText, PreparedInPiecesAsWhole)
{
    // A file is read and looked over a piece at a time; the text must be the one prepared
    // from all its bytes at once, wherever the pieces end.
    const NamedText cases[] = {
        {"neither", "<A b=\"1\">x</A>"},
        {"CR LF across a piece's end", "<A>\r\n<B/>\r\n</A>"},
        {"first CR late", "<A><B/><C/><D/>\r</A>"},
        {"NUL late, CR after it", std::string("<A><B/></A>\0\r<C/>", 15)},
        {"CR, then NUL in a later piece", std::string("<A>\r<B/><C/></A>\0<D/>", 21)},
        {"NUL first", std::string("\0\r<A/>", 7)},
        {"empty", ""},
    };
    for (const NamedText& c : cases)
        for (size_t uiPiece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64)})
        {
            SCOPED_TRACE(std::string(c.szName) + ", pieces of " + std::to_string(uiPiece));
            const DocumentText whole(c.szBytes.data(), c.szBytes.size());
            DocumentText pieces;
            char* pBytes = pieces.Reserve(c.szBytes.size());
            for (size_t i = 0; i < c.szBytes.size(); i += uiPiece)
            {
                const size_t uiCount = std::min(uiPiece, c.szBytes.size() - i);
                std::memcpy(pBytes + i, c.szBytes.data() + i, uiCount);
                pieces.ScanPiece(i, uiCount);
            }
            EXPECT_EQ(pieces.ScannedNul(), c.szBytes.find('\0') != std::string::npos);
            pieces.PrepareScanned(c.szBytes.size());
            EXPECT_EQ(std::string(pieces.Text(), pieces.Length()),
                      std::string(whole.Text(), whole.Length()));
        }
}

#ifndef _WIN32 // POSIX only: see the Windows tests beside them
TEST(DocumentText, ACharacterCutOffAtTheEndStaysInsideTheBuffer)
{
    // The parser steps over a whole UTF-8 sequence from its lead byte, past the terminating
    // NUL. The prepared text ends right before an inaccessible page: with the padding the
    // parse stays clear of it; with the terminator alone it runs into it.
    const std::string szBytes = "<?xml><R>\xE2";
    DocumentText text(szBytes.data(), szBytes.size());
    const size_t uiPage = size_t(sysconf(_SC_PAGESIZE));
    for (bool bPadded : {true, false})
    {
        SCOPED_TRACE(bPadded ? "padded" : "terminator only");
        size_t uiBytes = text.Length() + 1 + (bPadded ? DocumentText::uiPadding : 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            char* pPages = static_cast<char*>(mmap(nullptr, 2 * uiPage, PROT_READ | PROT_WRITE,
                                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            if (pPages == MAP_FAILED || mprotect(pPages + uiPage, uiPage, PROT_NONE) != 0)
                _exit(10);
            char* pText = pPages + uiPage - uiBytes;
            std::memcpy(pText, text.Text(), uiBytes);
            signal(SIGSEGV, SIG_DFL);
            TiXmlDocument doc;
            doc.Parse(pText);
            _exit(doc.ErrorId() == TiXmlBase::TIXML_ERROR_READING_ELEMENT_VALUE ? 0 : 11);
        }
        int iStatus = 0;
        waitpid(pid, &iStatus, 0);
        if (bPadded)
            EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
        else
            EXPECT_TRUE(WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == SIGSEGV) << iStatus;
    }
}
#endif

TEST(Loading, ACharacterCutOffAtTheEndIsAnError)
{
    Conversion result = ConvertXml("<?xml><R>\xE2");
    EXPECT_EQ(result.iStatus, 1);
    EXPECT_EQ(result.szOut, LoadFailure("Error reading Element value."));
    EXPECT_FALSE(result.bOutputExists);
}

// --- the scan before the parser ---

TEST(DocumentScan, FollowsTheParserOnGeneratedDocuments)
{
    // Pieces of markup the parser tells apart, and pieces that cut them off or hide them;
    // the generated documents join them at random (always the same documents).
    const std::vector<std::string> lsPieces = {"<A>",
                                               "<A>",
                                               "<A>",
                                               "</A>",
                                               "</A>",
                                               "<B x='1' y=\"2\">",
                                               "</B>",
                                               "<C/>",
                                               "<C />",
                                               "<D a=b>",
                                               "</D >",
                                               "<_e>",
                                               "</_e>",
                                               "<\xC3\xA9>",
                                               "</\xC3\xA9>",
                                               "<?pi ",
                                               "?>",
                                               "<!--",
                                               "-->",
                                               "<![CDATA[",
                                               "]]>",
                                               "<!DOCTYPE d [",
                                               "]>",
                                               "<!X>",
                                               "\"",
                                               "'",
                                               ">",
                                               "<",
                                               "/>",
                                               "/",
                                               "=",
                                               "&",
                                               "&amp;",
                                               "&#65;",
                                               "&#x4g;",
                                               "&#",
                                               ";",
                                               "text",
                                               " ",
                                               "\n",
                                               "\r\n",
                                               "\r",
                                               "\t",
                                               "\xE2",
                                               "\xE2\x82\xAC",
                                               "\xC3",
                                               "\xF0",
                                               "\xEF\xBB\xBF",
                                               "\xEF\xBF\xBE",
                                               "<?xml version='1.0'?>",
                                               "<?xml encoding=\"ISO-8859-1\"?>",
                                               "<?xml encoding='UTF-8'?>",
                                               "<?XML?>",
                                               "<?xml version ",
                                               "<?xml version=\"1",
                                               "a=\"",
                                               "b='v' ",
                                               "<E a='>' b=\"<\">",
                                               "</E>",
                                               "<1>",
                                               "< A>",
                                               "<A",
                                               "</A",
                                               std::string("\0", 1)};
    std::mt19937 random(9);
    std::uniform_int_distribution<size_t> pickPiece(0, lsPieces.size() - 1);
    std::uniform_int_distribution<int> pickCount(1, 24);
    int iMismatches = 0;
    std::string szFirst;
    for (int iDocument = 0; iDocument < 30000; ++iDocument)
    {
        std::string szBytes;
        for (int i = pickCount(random); i > 0; --i)
            szBytes += lsPieces[pickPiece(random)];
        std::string szMismatch = ScanMismatch(szBytes);
        if (!szMismatch.empty() && iMismatches++ == 0)
            szFirst = szMismatch;
    }
    EXPECT_EQ(iMismatches, 0) << "first: " << szFirst;
}

// Deep nesting behind markup that ends elsewhere than where an XML reader would end it
// (stray end tags at the top level are instructions to the parser, "<?..." ends at the
// first '>', quotes do not count there).
struct HiddenDepth
{
    const char* szName;
    std::string (*make)(int iLevels);
};

const HiddenDepth hiddenDepths[] = {
    {"behind stray end tags at the top level",
     [](int n) { return Repeat("</A>", n) + "<ENTITY>" + Repeat("<A>", n); }},
    {"behind a processing instruction without '?>'",
     [](int n) { return "<?pi " + Repeat("<A>", n); }},
    {"behind '?>' far after a processing instruction",
     [](int n) { return "<?pi >" + Repeat("<A>", n) + "?>"; }},
    {"behind an unterminated end tag in an element",
     [](int n) { return "<R>" + Repeat("<A x='</R>'>", n); }},
    {"after a doctype with '>' in quotes",
     [](int n) { return "<!DOCTYPE R [ <!ENTITY e '>" + Repeat("<A>", n) + "'> ]>"; }},
};

TEST(DocumentScan, FindsHiddenDepthExactly)
{
    for (const HiddenDepth& c : hiddenDepths)
    {
        SCOPED_TRACE(c.szName);
        // Shallow enough for the parser to survive, so its depth can be compared; deep
        // enough to be refused.
        std::string szDeep = c.make(1500);
        EXPECT_EQ(ScanMismatch(szDeep), "");
        DocumentText text(szDeep.data(), szDeep.size());
        EXPECT_GT(ScanDocument(text.Text(), 1000, 1000).iContentDepth, 1000);
    }
}

TEST(Loading, RefusesHiddenDepth)
{
    for (const HiddenDepth& c : hiddenDepths)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        dir.Write("deep.xml", c.make(100000));
        ProcessResult result = RunVeltraskProcess({"deep.xml"}, dir.Path());
        EXPECT_EQ(result.iStatus, 1);
        EXPECT_EQ(result.szOut, LoadFailure("Elements nested deeper than 1000 levels"));
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"deep.xml"});
    }
}

TEST(Loading, AttributesOnOneElement)
{
    // name and static are two of them.
    auto attributes = [](int iCount)
    {
        std::string szAttributes;
        for (int i = 2; i < iCount; ++i)
            szAttributes += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        return szAttributes;
    };
    struct Case
    {
        int iAttributes;
        int iStatus;
        std::string szOut;
    };
    const Case cases[] = {
        {1000, 0, ""},
        {1001, 1, LoadFailure("Elements with more than 1000 attributes")},
        {100000, 1, LoadFailure("Elements with more than 1000 attributes")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.iAttributes);
        Conversion result = ConvertXml(ObjectDocument(attributes(c.iAttributes)));
        EXPECT_EQ(result.iStatus, c.iStatus);
        EXPECT_EQ(result.szOut, c.szOut);
        EXPECT_EQ(result.bOutputExists, c.iStatus == 0);
    }
}

// The innermost element at the level given counts alike whether it is opened and closed
// or empty: both pass at the limit and both are refused one level below it.
TEST(Loading, DepthLimitCountsEmptyElements)
{
    // The ENTITY is level 1, its TRANSFORMATION level 2; iLevels - 2 elements k below that.
    auto nested = [](int iLevels, bool bEmpty)
    {
        const int iInner = iLevels - 2;
        std::string szInner =
            Repeat("<k>", iInner - 1) + (bEmpty ? "<k/>" : "<k></k>") + Repeat("</k>", iInner - 1);
        return "<ENTITY name=\"crate\" static=\"false\"><TRANSFORMATION>" + szInner +
               "<TRANSLATION x=\"1\" y=\"2\" z=\"3\"/><ROTATION x=\"0\" y=\"0\" z=\"0\"/>"
               "<SCALING x=\"1\" y=\"1\" z=\"1\"/></TRANSFORMATION></ENTITY>\n";
    };
    struct Case
    {
        int iLevels;
        bool bEmpty;
        int iStatus;
        std::string szOut; // when refused
    };
    const Case cases[] = {
        {1000, false, 0, ""},
        {1000, true, 0, ""},
        {1001, false, 1, LoadFailure("Elements nested deeper than 1000 levels")},
        {1001, true, 1, LoadFailure("Elements nested deeper than 1000 levels")},
    };
    const std::string szConverted = ConvertXml(ObjectDocument()).szOut;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.iLevels) + (c.bEmpty ? " levels, <k/>" : " levels, <k></k>"));
        Conversion result = ConvertXml(nested(c.iLevels, c.bEmpty));
        EXPECT_EQ(result.iStatus, c.iStatus);
        EXPECT_EQ(result.szOut, c.iStatus == 0 ? szConverted : c.szOut);
        EXPECT_EQ(result.bOutputExists, c.iStatus == 0);
    }
}

// --- what the parser would drop ---

TEST(Loading, RefusesContentTheParserWouldDrop)
{
    const std::string szScene = "<SCENE name=\"a\" type=\"main\"/>\n";
    struct Case
    {
        const char* szName;
        std::string szXml;
        std::string szError;
        const char* szWhere; // the position on the error stream
    };
    const Case cases[] = {
        {"text between two scenes", szScene + "text\n" + szScene,
         "Unexpected text at line 2, column 1", ":2:1"},
        {"text after the object", ObjectDocument() + "  <!-- end --> x",
         "Unexpected text at line 2, column 16", ":2:16"},
        {"text after a character of two bytes", "<?xml version=\"1.0\"?>\n<E a=\"\xC3\xA9\"/>x",
         "Unexpected text at line 2, column 11", ":2:11"},
        {"text after CR LF line ends", szScene + "\r\n\r\n  ]]>" + szScene,
         "Unexpected text at line 4, column 3", ":4:3"},
        {"an unreadable declaration between two scenes", szScene + "<?xml version ?>" + szScene,
         "Unreadable XML declaration at line 2, column 1", ":2:1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        Conversion result = ConvertXml(c.szXml);
        EXPECT_EQ(result.iStatus, 1);
        EXPECT_EQ(result.szOut, LoadFailure(c.szError));
        std::string szMessage = LoadFailure(c.szError);
        szMessage.pop_back(); // the diagnostic is the message without its line break
        EXPECT_EQ(result.szErr, result.szInputPath + c.szWhere + ": error: " + szMessage + "\n");
        EXPECT_FALSE(result.bOutputExists);
    }
}

TEST(Loading, AcceptsWhiteSpaceCommentsAndInstructionsAfterTheDocument)
{
    Conversion plain = ConvertXml(ObjectDocument());
    ASSERT_EQ(plain.iStatus, 0) << plain.szOut;
    for (const char* szAfter : {"\n\n", "<!-- end -->\n<?pi x?>\r\n", "<!DOCTYPE x>", "<!-- open"})
    {
        SCOPED_TRACE(szAfter);
        Conversion result = ConvertXml(ObjectDocument() + szAfter);
        EXPECT_EQ(result.iStatus, 0) << result.szOut;
        EXPECT_EQ(result.bytes, plain.bytes);
    }
}

// --- reading the file ---

#ifndef _WIN32 // POSIX only: see the Windows tests beside them
TEST(Loading, RefusesAFifoWithoutWaitingForAWriter)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("pipe.xml").c_str(), 0644), 0);
    ProcessResult result = RunVeltraskProcess({"pipe.xml"}, dir.Path());
    EXPECT_EQ(result.iStatus, 1);
    EXPECT_EQ(result.szOut, LoadFailure("Not a regular file"));
}
#endif

TEST(Loading, ReadsALargeFileAsItsWholeText)
{
    // Past the size of one piece read: no CR in the first piece, the first in the second
    // (in a name, which the output keeps), a CR LF after it and a NUL in the third piece
    // followed by bytes that would not parse. The output is the one of the text prepared
    // by hand.
    const size_t uiPiece = size_t(1) << 20;
    auto fnDocument = [&](const std::string& szReturn, const std::string& szReturnLinefeed,
                          const std::string& szEnd)
    {
        std::string szXml = "<!--" + std::string(uiPiece, 'c') + "-->\n";
        ObjectDocumentXml object;
        object.szName = "a" + szReturn + "b";
        szXml += object.Text();
        szXml += "<!--" + std::string(uiPiece / 2, 'd') + szReturnLinefeed +
                 std::string(uiPiece / 2, 'e') + "-->" + szEnd;
        return szXml;
    };
    const std::string szRead = fnDocument("\r", "\r\n", std::string("\0<<<", 4));
    ASSERT_GT(szRead.find('\r'), uiPiece);
    ASSERT_LT(szRead.find('\r'), 2 * uiPiece);
    ASSERT_GT(szRead.find('\0'), 2 * uiPiece);
    Conversion read = ConvertXml(szRead);
    Conversion prepared = ConvertXml(fnDocument("\n", "\n", ""));
    ASSERT_EQ(prepared.iStatus, 0) << prepared.szOut;
    EXPECT_EQ(read.iStatus, 0) << read.szOut;
    EXPECT_EQ(read.bytes, prepared.bytes);
}

// --- inputs kept from fuzzing ---

TEST(Loading, HostileDocumentsKeptFromFuzzing)
{
    // Each converts or is refused with a message, never crashes, leaves no output behind
    // when refused, and the scan agrees with the parser on it.
    std::vector<std::string> lsNames;
    for (const auto& entry : std::filesystem::directory_iterator(FixturePath("documents/hostile")))
        lsNames.push_back(entry.path().filename().string());
    std::sort(lsNames.begin(), lsNames.end());
    ASSERT_FALSE(lsNames.empty());
    for (const std::string& szName : lsNames)
    {
        SCOPED_TRACE(szName);
        std::string szBytes = ReadFileText(FixturePath("documents/hostile/" + szName));
        EXPECT_EQ(ScanMismatch(szBytes), "");
        TempDir dir;
        dir.Write("doc.xml", szBytes);
        ProcessResult result = RunVeltraskProcess({"doc.xml"}, dir.Path());
        EXPECT_TRUE(result.iStatus == 0 || result.iStatus == 1 || result.iStatus == 3)
            << result.iStatus << "\n"
            << result.szErr;
        if (result.iStatus != 0)
        {
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.xml"});
        }
    }
}
