// The checks of a document's raw bytes, each held against what TinyXML makes of them.
#include "testfiles.h"
#include "veltrask/textcheck.h"

#include <gtest/gtest.h>
#include <string>
#include <tinyxml.h>
#include <vector>

using namespace veltrask;

namespace
{
// The bytes of a literal, NUL bytes included.
template <size_t N> std::string Bytes(const char (&szLiteral)[N])
{
    // N counts the NUL that ends the literal, so N - 1 drops that one and keeps the embedded ones.
    // Built from the pointer alone, the string would stop at the first NUL byte.
    return std::string(szLiteral, N - 1);
}

// The document as TinyXML reads it from memory, printed back, or "(not loaded)".
std::string ParsedTree(const std::string& szText)
{
    TiXmlDocument doc;
    // Parse takes a C string, so the parser sees nothing behind the first NUL byte of szText.
    doc.Parse(szText.c_str());
    if (doc.Error())
        return "(not loaded)";
    // Printing the tree gives both documents of a comparison the same layout, so equal strings
    // mean the same elements, attributes and text.
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return printer.Str();
}

// Accepts just ENTITY or SCENE at the top level. A document whose root has another name, such as
// <A>, counts as having none, and so does one that fails to parse.
bool HasRoot(const std::string& szText)
{
    TiXmlDocument doc;
    doc.Parse(szText.c_str());
    return !doc.Error() && (doc.FirstChildElement("ENTITY") || doc.FirstChildElement("SCENE"));
}
} // namespace

TEST(TextCheck, EncodingsAndBinaryBytes)
{
    struct Case
    {
        const char* szName;
        std::string szBytes;
        std::string szDescription;
        // Both stay 0 where the description is empty or names a wide encoding, as neither has a
        // position to point at.
        int iLine, iColumn;
    };
    const std::string szUtf16 = "UTF-16 documents are not supported; save the document as UTF-8";
    const std::string szUtf32 = "UTF-32 documents are not supported; save the document as UTF-8";
    const Case cases[] = {
        {"empty", "", "", 0, 0},
        {"8-bit text", "<ENTITY name=\"\xE4\"/>\n", "", 0, 0},
        {"UTF-8 mark", "\xEF\xBB\xBF<ENTITY/>", "", 0, 0},
        {"tab, CR LF, vertical tab, form feed", "<A>\t\r\n\v\f</A>", "", 0, 0},
        {"UTF-16 LE mark", Bytes("\xFF\xFE<\0A\0/\0>\0"), szUtf16, 0, 0},
        {"UTF-16 BE mark", Bytes("\xFE\xFF\0<\0A\0/\0>"), szUtf16, 0, 0},
        {"UTF-16 LE unmarked", Bytes("<\0A\0/\0>\0"), szUtf16, 0, 0},
        {"UTF-16 BE unmarked, leading blank", Bytes("\0\n\0<\0A\0/\0>"), szUtf16, 0, 0},
        {"UTF-32 LE mark", Bytes("\xFF\xFE\0\0<\0\0\0"), szUtf32, 0, 0},
        {"UTF-32 BE mark", Bytes("\0\0\xFE\xFF\0\0\0<"), szUtf32, 0, 0},
        {"UTF-32 LE unmarked", Bytes("<\0\0\0A\0\0\0"), szUtf32, 0, 0},
        {"UTF-32 BE unmarked", Bytes("\0\0\0<\0\0\0A"), szUtf32, 0, 0},
        {"NUL in a value", Bytes("<A>\r\n<B c=\"\0\"/></A>"),
         "not a text document (NUL byte at "
         "line 2, column 7)",
         2, 7},
        {"NUL after a lone CR", Bytes("<A>\rx\0</A>"),
         "not a text document (NUL byte at line 2, column 2)", 2, 2},
        {"NUL at the start", Bytes("\0<A/>"), "not a text document (NUL byte at line 1, column 1)",
         1, 1},
        {"binary header: the NUL is named, not the control characters before it",
         Bytes("\x7F"
               "ELF\x02\x01\x01\0\0\0"),
         "not a text document (NUL byte at line 1, column 8)", 1, 8},
        {"control character", "<A>\x1B[0m</A>",
         "not a text document (control character 0x1B at line 1, column 4)", 1, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Starting at -1 makes the expected 0, 0 prove that the function sets both values even
        // when it has nothing to report.
        int iLine = -1, iColumn = -1;
        EXPECT_EQ(DescribeUnloadableText(c.szBytes.data(), c.szBytes.size(), &iLine, &iColumn),
                  c.szDescription);
        EXPECT_EQ(iLine, c.iLine);
        EXPECT_EQ(iColumn, c.iColumn);
        // A wide encoding or a NUL byte is what keeps the parser from the root behind it
        // (other control characters it reads as text).
        if (!c.szDescription.empty() && c.szBytes.find('\x1B') == std::string::npos)
        {
            // The root is appended behind the offending bytes. Parsing stops or fails at the first
            // NUL byte, so the ENTITY element must not turn up.
            EXPECT_FALSE(HasRoot(c.szBytes + "<ENTITY/>"));
        }
    }
}

// TinyXML ends a DOCTYPE at the first '>' it meets. With a declaration or comment inside the
// brackets that '>' comes too early, the leftover " ]>" is text outside any element, and parsing
// stops there without an error and without a root.
TEST(TextCheck, DoctypeCutShortByTheParser)
{
    struct Case
    {
        std::string szText;
        // True where a '>' inside the brackets comes before the real end and the root follows. "[
        // ]" and "[ %pe; ]" hold no '>', so the parser gets past them.
        bool bCut;
        int iLine, iColumn;
    };
    const Case cases[] = {
        {"<!DOCTYPE x [ <!ELEMENT a (b)> ]>\n<ENTITY/>", true, 1, 1},
        {"<?xml version=\"1.0\"?>\n<!-- c -->\n  <!DOCTYPE x [<!ENTITY e \"v\">]><SCENE/>", true, 3,
         3},
        {"<!DOCTYPE x [ <!-- ] --> <!ELEMENT a ANY> ]><ENTITY/>", true, 1, 1},
        {"<!DOCTYPE x SYSTEM \"x.dtd\">\n<ENTITY/>", false, 0, 0},
        {"<!DOCTYPE x [ ]><ENTITY/>", false, 0, 0},
        {"<!DOCTYPE x [ %pe; ]><ENTITY/>", false, 0, 0},
        {"<ENTITY/><!DOCTYPE x [<!ELEMENT a (b)>]>", false, 0, 0}, // after the root
        {"<!-- <!DOCTYPE x [<!ELEMENT a (b)>]> --><ENTITY/>", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szText);
        int iLine = -1, iColumn = -1;
        std::string szDescription =
            DescribeCutDoctype(c.szText.data(), c.szText.size(), &iLine, &iColumn);
        EXPECT_EQ(szDescription, c.bCut ? "DOCTYPE with an internal DTD subset at line " +
                                              std::to_string(c.iLine) + ", column " +
                                              std::to_string(c.iColumn) +
                                              " is not supported; remove the [...] part"
                                        : "");
        EXPECT_EQ(iLine, c.iLine);
        EXPECT_EQ(iColumn, c.iColumn);
        // Reported exactly when the parser loses the root behind the DOCTYPE.
        EXPECT_EQ(HasRoot(c.szText), !c.bCut);
    }
}

TEST(TextCheck, UnknownEntities)
{
    struct Found
    {
        int iLine, iColumn;
        const char* szReference;
    };
    struct Case
    {
        std::string szText;
        // In document order, which the offset walk below relies on; empty where the parser loses
        // nothing.
        std::vector<Found> lsFound;
    };
    // The reference is reported as far as it reads like one: "&+" gives a bare "&", while "&x"
    // without a semicolon keeps its name. Names are case-sensitive and need the semicolon, so
    // "&AMP;" and "&amp" are both unknown. In "<E>&&amp;&x</E>" the first '&' is column 4, the
    // valid "&amp;" takes columns 5 to 9, and "&x" starts at 10.
    const Case cases[] = {
        {"<E a=\"x&foo;y\"/>", {{1, 8, "&foo;"}}},
        {"<E a=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;\">&amp;&#10;</E>", {}},
        {"<E>\n  a &bar; b</E>", {{2, 5, "&bar;"}}},
        {"<E>1&+2</E>", {{1, 5, "&"}}},
        {"<E>&&amp;&x</E>", {{1, 4, "&"}, {1, 10, "&x"}}},
        {"<E a='it&apos;s &x; ok' b=\"&quot;&y;\"/>", {{1, 17, "&x;"}, {1, 34, "&y;"}}},
        {"<E a=\"&AMP; &amp\"/>", {{1, 7, "&AMP;"}, {1, 13, "&amp"}}},
        {"<E><F/>x&u;<G>&v;</G><!-- &w; --></E>", {{1, 9, "&u;"}, {1, 15, "&v;"}}},
        {"<SCENE a=\"&s;\"/>\n<SCENE b=\"&t;\"/>", {{1, 11, "&s;"}, {2, 11, "&t;"}}},
        {"<E>\r\n&r;\r&q;</E>", {{2, 1, "&r;"}, {3, 1, "&q;"}}},
        // Not decoded by the parser, so nothing is lost there.
        {"<?xml version=\"1.0\" encoding=\"a&b;\"?><!DOCTYPE E SYSTEM \"a&b;\"><!-- &c; -->"
         "<E u=a&b><![CDATA[&d;]]><?pi &e; ?></E>",
         {}},
        // The parser reads no further than text outside the elements or a NUL byte.
        {"<E/>\n&z; <F a=\"&w;\"/>", {}},
        {Bytes("<E a=\"&p;\"/>\0<F a=\"&q;\"/>"), {{1, 7, "&p;"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szText);
        std::vector<UnknownEntity> lsFound = FindUnknownEntities(c.szText.data(), c.szText.size());
        // Must stop the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(lsFound.size(), c.lsFound.size());
        std::string szWithoutAmpersands = c.szText;
        for (size_t i = lsFound.size(); i-- > 0;)
        {
            EXPECT_EQ(lsFound[i].iLine, c.lsFound[i].iLine) << i;
            EXPECT_EQ(lsFound[i].iColumn, c.lsFound[i].iColumn) << i;
            EXPECT_EQ(lsFound[i].szReference, c.lsFound[i].szReference) << i;
        }
        // Each '&' found is one the parser drops: without them it reads the same document.
        std::vector<size_t> lsOffsets;
        // Offset, line and column carry over from one entity to the next, so the text is walked
        // once. This needs findings in ascending order: a position that was already passed would
        // never be met again.
        size_t uiOffset = 0;
        int iLine = 1, iColumn = 1;
        for (const UnknownEntity& entity : lsFound)
        {
            for (; iLine != entity.iLine || iColumn != entity.iColumn; ++uiOffset)
            {
                char ch = c.szText[uiOffset];
                // A CR directly before LF is no break of its own and adds no column; the LF then
                // starts the new line. In "<E>\r\n&r;\r&q;</E>" the walk reaches 2:1 at offset 5
                // and 3:1 at offset 9. Reading one past the last character is defined for
                // std::string and gives NUL.
                bool bBreak = ch == '\n' || (ch == '\r' && c.szText[uiOffset + 1] != '\n');
                iLine += bBreak;
                iColumn = bBreak ? 1 : iColumn + (ch != '\r');
            }
            lsOffsets.push_back(uiOffset);
        }
        // Erasing from the back keeps the smaller offsets valid; from the front, each removal
        // would shift the ones still to come by one.
        for (size_t i = lsOffsets.size(); i-- > 0;)
        {
            // Confirms that the reported position really falls on an '&' before a byte is removed
            // there.
            ASSERT_EQ(szWithoutAmpersands[lsOffsets[i]], '&');
            szWithoutAmpersands.erase(lsOffsets[i], 1);
        }
        std::string szTree = ParsedTree(c.szText);
        // Two documents that both fail to load would compare equal below, so a failed parse has to
        // be ruled out first.
        ASSERT_NE(szTree, "(not loaded)");
        EXPECT_EQ(ParsedTree(szWithoutAmpersands), szTree);
    }
}

TEST(TextCheck, PositionsAreCountedAsTheParserCountsThem)
{
    // "&x;" stands right before <F/>: the parser puts F three columns after the '&'.
    const std::string lsTexts[] = {
        "<EE>\t\t&x;<F/></EE>",
        "\xEF\xBB\xBF<E>\xC3\xA4\t&x;<F/></E>",                     // UTF-8 by its mark
        "<?xml version=\"1.0\"?>\n<E>\xC3\xA4\xC3\xA4 &x;<F/></E>", // UTF-8 by default
        "<?xml version='1.0' encoding='utf-8'?><E>\xC3\xA4&x;<F/></E>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<E>\xE4\xC3\xA4 &x;<F/></E>",
        "<E>\xC3\xA4 &x;<F/></E>", // no declaration: bytes
        "<E>\r\n  a\r\t&x;<F/>\n\r&x;<F/></E>",
    };
    for (const std::string& szText : lsTexts)
    {
        SCOPED_TRACE(szText);
        TempDir dir;
        // Goes through a file because LoadFile turns CR LF and a lone CR into LF before it parses,
        // which Parse on a string in memory does not do. The last text mixes these line ends.
        TiXmlDocument doc(dir.Write("doc.xml", szText).c_str());
        doc.SetTabSize(1); // as the converter loads documents: a tab is one column
        ASSERT_TRUE(doc.LoadFile());
        std::vector<const TiXmlElement*> lsF;
        for (const TiXmlElement* pF = doc.RootElement()->FirstChildElement("F"); pF;
             pF = pF->NextSiblingElement("F"))
            lsF.push_back(pF);
        std::vector<UnknownEntity> lsFound = FindUnknownEntities(szText.data(), szText.size());
        // The i-th reference is paired with the i-th F child of the root, so a new text needs
        // exactly one <F/> right behind each "&x;".
        ASSERT_EQ(lsFound.size(), lsF.size());
        for (size_t i = 0; i < lsF.size(); ++i)
        {
            EXPECT_EQ(lsFound[i].iLine, lsF[i]->Row()) << i;
            // In the first text <EE> takes columns 1 to 4 and the tabs 5 and 6, so '&' is at 7 and
            // F at 10. Under UTF-8 a two-byte character is one column; otherwise each byte counts,
            // which puts the '&' of the ISO-8859-1 text at column 8 and not at 7.
            EXPECT_EQ(lsFound[i].iColumn + 3, lsF[i]->Column()) << i;
        }
    }
}

TEST(TextCheck, UnknownEntityMessages)
{
    // Setting the reference alone is enough: the message carries no line or column. A name after
    // the '&' selects the "is read as" wording, a bare '&' the "is dropped" one.
    UnknownEntity named;
    named.szReference = "&foo;";
    EXPECT_EQ(named.Message(),
              "unknown entity '&foo;' is read as 'foo;' (write '&amp;' for a literal '&')");
    UnknownEntity bare;
    bare.szReference = "&";
    EXPECT_EQ(bare.Message(),
              "'&' that starts no entity reference is dropped (write '&amp;' for a literal '&')");
}

// Character references the parser stores otherwise: found where the parser decodes them, in
// the encoding it reads the document in, each with the value as the parser itself gives it.
TEST(TextCheck, CharacterReferencesStoredOtherwise)
{
    struct Case
    {
        std::string szText;
        std::vector<std::string> lsFound; // "line:column message"
    };
    // Outside UTF-8 the parser keeps the low byte of the code: 0x4E00 and 256 become 0x00, 0x141
    // becomes 0x41, while 233 and 0xFF fit and are not reported. In UTF-8, 0xDFFF and 1114112
    // (0x110000) are encoded into bytes that are not valid UTF-8, and 0x200000 needs more than the
    // 21 bits four bytes can hold, so it yields nothing.
    const Case cases[] = {
        {"<E a=\"x&#x4E00;y\"/>",
         {"1:8 \"&#x4E00;\" in attribute \"a\" is read as the byte 0x00, which ends the value: "
          "\"x\""}},
        {"<E a=\"&#256;&#x41;\" b='&#x141;'/>",
         {"1:7 \"&#256;\" in attribute \"a\" is read as the byte 0x00, which ends the value: "
          "\"\"",
          "1:24 \"&#x141;\" in attribute \"b\" is read as the byte 0x41: \"A\""}},
        {"<?xml version=\"1.0\"?><E>  t &#xDFFF;  u </E>",
         {"1:29 \"&#xDFFF;\" in text is read as the bytes ED BF BF, which are not UTF-8: "
          "\"t \\xED\\xBF\\xBF u\""}},
        // The first declaration sets the encoding, also after a comment.
        {"<!-- c --><?xml version='1.0' encoding='UTF-8'?><E a='&#1114112;'/>",
         {"1:55 \"&#1114112;\" in attribute \"a\" is read as the bytes F4 90 80 80, which are not "
          "UTF-8: \"\\xF4\\x90\\x80\\x80\""}},
        {"\xEF\xBB\xBF<E a=\"&#x200000;z\" b=\"&#65;&#x4E00;&#xFFFF;\"/>",
         {"1:7 \"&#x200000;\" in attribute \"a\" is read as nothing: \"z\""}},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><E a='&#233;&#xFF;'>&#0;x</E>",
         {"1:64 \"&#0;\" in text is read as the byte 0x00, which ends the text: \"\""}},
        // Not decoded by the parser.
        {"<E u=&#0;><!-- &#0; --><![CDATA[&#0;]]><?pi &#0; ?></E>", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szText);
        ReferenceFindings found = FindReferenceProblems(c.szText.data(), c.szText.size());
        // A numeric reference belongs in the other list even when its value is lost, so none of
        // these cases may show up as an unknown entity.
        EXPECT_TRUE(found.lsUnknownEntities.empty());
        std::vector<std::string> lsFound;
        for (const CharacterReference& reference : found.lsCharacterReferences)
            lsFound.push_back(std::to_string(reference.iLine) + ":" +
                              std::to_string(reference.iColumn) + " " + reference.Message());
        EXPECT_EQ(lsFound, c.lsFound);
        // The value as read is the parser's own.
        TiXmlDocument doc;
        doc.Parse(c.szText.c_str());
        ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
        const TiXmlElement* pRoot = doc.RootElement();
        for (const CharacterReference& reference : found.lsCharacterReferences)
        {
            // An empty attribute name marks a reference in text. The lookup takes the root's first
            // child or the root's own attribute, so a reported reference in a new case has to
            // stand in one of those two places.
            const char* szParsed = reference.szAttribute.empty()
                                       ? pRoot->FirstChild()->Value()
                                       : pRoot->Attribute(reference.szAttribute.c_str());
            ASSERT_TRUE(szParsed);
            // szParsed is a C string and ends at the first NUL byte, which is why "x&#x4E00;y" has
            // to be reported with the value "x", without the y that follows the reference.
            EXPECT_EQ(reference.szValue, szParsed) << reference.szReference;
        }
    }
}
