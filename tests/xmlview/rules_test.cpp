// The compatibility rules of the fast reader, each against fixed expectations and, where
// TinyXML can show it, against TinyXML's own reading of the same bytes.
#include "veltrask/tinyxmlrules.h"
#include "veltrask/xmlview.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <string>
#include <tinyxml.h>
#include <vector>

using namespace veltrask;

namespace
{
using namespace std::string_literals;

// What TinyXML keeps of raw as an attribute value or as element text, in the encoding
// mode a declaration selects. False when TinyXML fails on the document or keeps no text.
bool TinyXmlReads(const std::string& szRaw, bool bText, bool bUtf8, std::string& szOut)
{
    // A declaration without an encoding puts TinyXML in UTF-8 mode, while ISO-8859-1 makes it
    // treat the bytes singly.
    std::string szDoc =
        bUtf8 ? "<?xml version=\"1.0\"?>" : "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    // szRaw is pasted in unescaped, so a value must hold no double quote and a text no "<", or the
    // document would have another shape.
    szDoc += bText ? "<a>" + szRaw + "</a>" : "<a b=\"" + szRaw + "\"/>";
    TiXmlDocument doc;
    doc.Parse(szDoc.c_str());
    if (doc.Error())
        return false;
    const TiXmlElement* pElement = doc.FirstChildElement("a");
    if (!pElement)
        return false;
    if (!bText)
    {
        // The std::string overload returns the stored string itself, so the length comes along and
        // does not depend on a NUL.
        const std::string* pValue = pElement->Attribute(std::string("b"));
        if (!pValue)
            return false;
        szOut = *pValue;
        return true;
    }
    const TiXmlNode* pChild = pElement->FirstChild();
    // Looks at the first child alone. An element without a text there gives an empty string, and
    // the function still returns true.
    szOut = pChild && pChild->ToText() ? pChild->ValueStr() : "";
    return true;
}

struct DecodeCase
{
    const char* szName;
    std::string szRaw;
    bool bText;
    bool bUtf8;
    // When this is false the decoder declines, and szOut of the case is not looked at.
    bool bVouched;     // the decoder can give TinyXML's reading
    std::string szOut; // that reading
};

// In "&#x4x41;" the digits count from the last x, so 0x41 gives "A"; in "&#1#66;" 66 gives "B".
// Outside UTF-8 a reference keeps its low byte: 0x141 becomes 0x41, and 256 becomes 0, which the
// decoder declines. In "a &#32; b" the condensed space, the one from the reference and the next
// condensed one add up to three.
const std::vector<DecodeCase> lsDecodeCases = {
    {"named entities", "&amp;&lt;&gt;&quot;&apos;", false, true, true, "&<>\"'"},
    {"unknown entity drops its ampersand", "a&foo;b&", false, true, true, "afoo;b"},
    {"decimal reference utf8", "&#233;&#8364;", false, true, true, "\xc3\xa9\xe2\x82\xac"},
    {"hex reference utf8, four bytes", "&#x1F600;", false, true, true, "\xf0\x9f\x98\x80"},
    {"reference beyond 0x1FFFFF gives nothing", "a&#x200000;b", false, true, true, "ab"},
    {"uppercase X is no hex reference", "&#X41;", false, true, false, ""},
    {"hex digits read back to the last x", "&#x4x41;", false, true, true, "A"},
    {"decimal read back to the last #", "&#1#66;", false, true, true, "B"},
    {"one byte per reference outside utf8", "&#233;&#x141;", false, false, true, "\xe9\x41"},
    {"reference to NUL", "&#0;", false, true, false, ""},
    {"reference to NUL byte outside utf8", "&#256;", false, false, false, ""},
    {"reference without semicolon in the value", "&#65", false, true, false, ""},
    {"ampersand hash at the end", "x&#", false, true, false, ""},
    {"non-digit in reference", "&#6a5;", false, true, false, ""},
    {"utf8 sequence cut by the value's end", "ab\xe2\x82", false, true, false, ""},
    {"utf8 bytes kept as bytes outside utf8", "ab\xe2\x82", false, false, true, "ab\xe2\x82"},
    {"attribute whitespace kept", " a \t\n b ", false, true, true, " a \t\n b "},
    {"text condensed and trimmed", " \n a \t\v\f b \n", true, true, true, "a b"},
    {"text keeps a space from a reference", "a&#32;", true, true, true, "a "},
    {"space before a reference kept once", "a &#32; b", true, true, true, "a   b"},
    {"byte-order marks skipped before utf8 text", "\xef\xbb\xbf\xef\xbf\xbe x \xef\xbb\xbf", true,
     true, true, "x \xef\xbb\xbf"},
    {"byte-order mark is text outside utf8", "\xef\xbb\xbfx", true, false, true, "\xef\xbb\xbfx"},
};

class DecodeValueTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeValueTest, ReadsAsTinyXml)
{
    const DecodeCase& c = GetParam();
    std::string szOut;
    bool bVouched = xmlcompat::DecodeValue(c.szRaw, c.bText, c.bUtf8, szOut);
    ASSERT_EQ(bVouched, c.bVouched);
    // A declined value has no result to compare.
    if (!bVouched)
        return;
    EXPECT_EQ(szOut, c.szOut);
    std::string szTiny;
    // Asks TinyXML itself, so a wrong expectation in the table cannot pass merely because the
    // decoder shares the mistake.
    ASSERT_TRUE(TinyXmlReads(c.szRaw, c.bText, c.bUtf8, szTiny));
    EXPECT_EQ(szOut, szTiny);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeValueTest, ::testing::ValuesIn(lsDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& info)
                         {
                             // GoogleTest test names should be made of letters and digits, so
                             // every other character becomes "_": "named entities" turns into
                             // named_entities. Two cases must not become the same name this way.
                             std::string szName;
                             for (const char* p = info.param.szName; *p; ++p)
                                 szName += std::isalnum((unsigned char)*p) ? *p : '_';
                             return szName;
                         });

TEST(DecodeValue, ReportsTheBytesSkippedBeforeText)
{
    std::string szOut;
    // A value the call would not give here, so an output that is never set fails the test.
    size_t uiSkipped = 99;
    ASSERT_TRUE(xmlcompat::DecodeValue("\v\f\xef\xbb\xbf x", true, true, szOut, &uiSkipped));
    EXPECT_EQ(szOut, "x");
    // Two bytes for \v and \f, three for the byte-order mark and one for the space.
    EXPECT_EQ(uiSkipped, 6u);
}

TEST(BlankText, OnlyTinyXmlWhitespace)
{
    EXPECT_TRUE(xmlcompat::IsBlankText(""));
    EXPECT_TRUE(xmlcompat::IsBlankText(" \t\n\v\f\r"));
    // The byte 0xA0, a no-break space in Latin-1, is text here, and so is the byte-order mark
    // below.
    EXPECT_FALSE(xmlcompat::IsBlankText(" \xa0"));
    EXPECT_FALSE(xmlcompat::IsBlankText("\xef\xbb\xbf"));
}

// TinyXML's own classification of the bytes (protected in TiXmlBase).
struct TinyXmlClasses : TiXmlBase
{
    using TiXmlBase::IsAlpha;
    using TiXmlBase::IsAlphaNum;
    using TiXmlBase::IsWhiteSpace;
};

// Whether pugixml reads c as white space between an element's name and an attribute.
bool PugixmlSpace(char c)
{
    // If c is white space, the tag has a name "a" and an attribute "b"; if not, the attribute is
    // not found or the parse fails.
    std::string szText = std::string("<a") + c + "b='1'/>";
    pugi::xml_document doc;
    // The length is passed along, so the NUL byte can be tried like the others.
    return doc.load_buffer(szText.data(), szText.size()) && doc.child("a").attribute("b");
}

// The one table of byte classes, byte for byte against the parsers' own predicates.
TEST(CharClasses, EveryByteAsTheParsersClassifyIt)
{
    using namespace xmlcompat;
    // The counter is an int because an 8-bit one could not reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i)
    {
        const char c = char(i);
        // TinyXML's predicates and the byte table need the value from 0 to 255, while a plain char
        // may be negative from 128 on.
        const unsigned char u = (unsigned char)i;
        SCOPED_TRACE(i);
        EXPECT_EQ(HasClass(c, charTinySpace), TinyXmlClasses::IsWhiteSpace(c));
        EXPECT_EQ(HasClass(c, charParserSpace), PugixmlSpace(c));
        // The class table knows no encoding, so its name classes must hold in each of TinyXML's
        // modes.
        for (TiXmlEncoding eEncoding :
             {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8, TIXML_ENCODING_LEGACY})
        {
            // As TinyXML's ReadName reads a name.
            EXPECT_EQ(HasClass(c, charNameStart),
                      TinyXmlClasses::IsAlpha(u, eEncoding) != 0 || c == '_');
            EXPECT_EQ(HasClass(c, charName), TinyXmlClasses::IsAlphaNum(u, eEncoding) != 0 ||
                                                 c == '_' || c == '-' || c == '.' || c == ':');
        }
        // A plain byte is one character to TinyXML in every encoding, and no reference.
        if (HasClass(c, charPlain))
        {
            EXPECT_TRUE(TiXmlBase::utf8ByteTable[u] == 1 && u < 0x80 && c != '&' && c != 0);
        }
    }
}

TEST(PrepareLikeLoadFile, CutsAtNulAndTurnsCarriageReturnsIntoLineFeeds)
{
    struct Case
    {
        std::string szIn, szOut;
    };
    // A CR LF pair becomes one line feed and a lone CR becomes one too, so "\r\r\n" gives two. The
    // s suffix in the NUL case is needed because the literal would otherwise end at the NUL and
    // test nothing.
    for (const Case& c : std::vector<Case>{{"a\r\nb\rc\n\rd", "a\nb\nc\n\nd"},
                                           {"<a/>\0<b/>"s, "<a/>"},
                                           {"\r\r\n", "\n\n"},
                                           {"", ""},
                                           {"x\r", "x\n"}})
    {
        // The function changes its argument in place, so it works on a copy.
        std::string szText = c.szIn;
        PrepareLikeLoadFile(szText);
        EXPECT_EQ(szText, c.szOut);
    }
}

TEST(EncodingMode, Utf8AfterMarkOrMatchingDeclaration)
{
    struct Case
    {
        bool bMark, bDeclaration;
        const char* szEncoding;
        bool bUtf8;
    };
    // The rows show the order of the decision: a mark wins even over a declared ISO-8859-1, a
    // declaration without an encoding means UTF-8, and with neither the mode is off. An encoding
    // counts by how it begins and without regard to case, so "utf-8" and "UTF-8x" both match while
    // "UTF-16" does not.
    for (const Case& c : std::vector<Case>{{true, false, "", true},
                                           {true, true, "ISO-8859-1", true},
                                           {false, false, "", false},
                                           {false, true, "", true},
                                           {false, true, "utf-8", true},
                                           {false, true, "UTF-8x", true},
                                           {false, true, "utf8", true},
                                           {false, true, "UTF-16", false},
                                           {false, true, "ISO-8859-1", false}})
    {
        EXPECT_EQ(xmlcompat::EncodingIsUtf8(c.bMark, c.bDeclaration, c.szEncoding), c.bUtf8)
            << c.szEncoding;
    }
}

// The mode decides how TinyXML stores a reference: one byte or a UTF-8 sequence.
TEST(EncodingMode, MatchesTinyXmlOnDocuments)
{
    struct Case
    {
        std::string szPrefix;
        bool bUtf8;
    };
    // These rows run through TinyXML alone and confirm that it decides as EncodingIsUtf8 is
    // expected to.
    for (const Case& c : std::vector<Case>{{"", false},
                                           {"\xef\xbb\xbf", true},
                                           {"<?xml version='1.0'?>", true},
                                           {"<?xml version='1.0' encoding='utf8'?>", true},
                                           {"<?xml version='1.0' encoding='UTF-8'?>", true},
                                           {"<?xml version='1.0' encoding='latin1'?>", false}})
    {
        TiXmlDocument doc;
        doc.Parse((c.szPrefix + "<a b='&#233;'/>").c_str());
        ASSERT_FALSE(doc.Error());
        std::string szValue = doc.FirstChildElement("a")->Attribute("b");
        // Character 233 is stored as C3 A9 in UTF-8 mode and as the single byte E9 otherwise. Both
        // forms are checked, so a third result fails too.
        EXPECT_EQ(szValue == "\xc3\xa9", c.bUtf8) << c.szPrefix;
        EXPECT_EQ(szValue == "\xe9", !c.bUtf8) << c.szPrefix;
    }
}

TEST(Declaration, StrictFormOnly)
{
    struct Case
    {
        std::string szText;
        // bFound tells that a declaration is there, bVouched that its form is one the reader can
        // answer for. A declaration in an unusual form is found but not vouched for, and a
        // document without one is vouched for but has none found.
        bool bVouched, bFound;
        size_t uiOffset;
        const char *szVersion, *szEncoding, *szStandalone;
    };
    // In the third row the mark takes 3 bytes, the space and the line feed one each, so the
    // declaration starts at 5. The declined rows vary one thing each, such as an uppercase target,
    // a missing space between attributes, a repeated attribute or a missing end.
    for (const Case& c : std::vector<Case>{
             {"<a/>", true, false, 0, "", "", ""},
             {"<?xml version=\"1.0\" encoding='UTF-8' standalone=\"no\"?><a/>", true, true, 0,
              "1.0", "UTF-8", "no"},
             {"\xef\xbb\xbf \n<?xml version = '1.1' ?>", true, true, 5, "1.1", "", ""},
             {"<?xml?>", true, true, 0, "", "", ""},
             {"<?XML version='1.0'?>", false, true, 0, "", "", ""},
             {"<?xml-stylesheet href='x'?>", false, true, 0, "", "", ""},
             {"<?xml version='1.0'encoding='x'?>", false, true, 0, "", "", ""},
             {"<?xml version='1.0' version='1.1'?>", false, true, 0, "", "", ""},
             {"<?xml version='1&amp;0'?>", false, true, 0, "", "", ""},
             {"<?xml foo='1'?>", false, true, 0, "", "", ""},
             {"<?xml version='1.0'", false, true, 0, "", "", ""},
             {"<?xml encoding='\xc3\xa9'?>", false, true, 0, "", "", ""}})
    {
        bool bFound = false;
        size_t uiOffset = 99;
        std::string szVersion, szEncoding, szStandalone;
        bool bVouched = xmlcompat::ReadDeclaration(c.szText, &bFound, &uiOffset, szVersion,
                                                   szEncoding, szStandalone);
        EXPECT_EQ(bVouched, c.bVouched) << c.szText;
        EXPECT_EQ(bFound, c.bFound) << c.szText;
        // The offset and the three strings are compared just for a declaration that was both found
        // and vouched for, so their columns in the other rows have no effect.
        if (!bVouched || !bFound)
            continue;
        EXPECT_EQ(uiOffset, c.uiOffset) << c.szText;
        EXPECT_EQ(szVersion, c.szVersion);
        EXPECT_EQ(szEncoding, c.szEncoding);
        EXPECT_EQ(szStandalone, c.szStandalone);
    }
}

TEST(TrailingBracket, OnlyWhitespaceMayFollow)
{
    EXPECT_TRUE(xmlcompat::EndsWithOpenBracket("<a/><"));
    // TinyXML's white space includes the vertical tab, so the bracket still counts as the last
    // thing in the text.
    EXPECT_TRUE(xmlcompat::EndsWithOpenBracket("<a/>< \n\v"));
    EXPECT_FALSE(xmlcompat::EndsWithOpenBracket("<a/>"));
    EXPECT_FALSE(xmlcompat::EndsWithOpenBracket("<a/><b"));
    EXPECT_FALSE(xmlcompat::EndsWithOpenBracket(""));
}

// Rows and columns from a walk over bytes whose newlines may have been overwritten.
TEST(WalkPosition, CountsAsTinyXml)
{
    struct Case
    {
        std::string szText;
        bool bUtf8;
        // A byte offset into the text, counted before any decoding.
        size_t uiTarget;
        int iRow, iColumn; // 0-based
    };
    // In the first row byte 4 is the "d": one newline passed, then one column. In UTF-8 the lead
    // byte C3 takes the next byte along, even a newline, so that row stays 0 and the column
    // becomes 1. The lead byte F0 claims four bytes, so the walk steps from 0 past the target 2
    // and has counted one column.
    for (const Case& c : std::vector<Case>{
             {"ab\ncd", false, 4, 1, 1},
             {"\t\tx", false, 2, 0, 2},        // tab size 1
             {"\xc3\xa9x", true, 2, 0, 1},     // a sequence is one column
             {"\xc3\xa9x", false, 2, 0, 2},    // bytes outside utf8
             {"\xef\xbb\xbfx", true, 3, 0, 0}, // a byte-order mark is none
             {"\xef\xbb\xbfx", false, 3, 0, 3},
             {"\xc3\n<", true, 2, 0, 1}, // a newline swallowed by a lead byte
             {"\xf0<ab", true, 2, 0, 1}, // the walk overshoots the target
         })
    {
        // Once the newline bytes are overwritten, this list of their offsets is what still tells
        // the walk where the rows end.
        std::vector<uint32_t> lsNewlines;
        std::string szOverwritten = c.szText;
        for (size_t i = 0; i < c.szText.size(); ++i)
        {
            if (c.szText[i] == '\n')
            {
                lsNewlines.push_back(uint32_t(i));
                szOverwritten[i] = '\0'; // as an in-place parser leaves it
            }
        }
        // All four start at zero, the beginning of the text: the byte reached, the next entry of
        // lsNewlines, and the row and column there.
        size_t uiOffset = 0, uiNewline = 0;
        int iRow = 0, iColumn = 0;
        xmlcompat::WalkPosition(szOverwritten.data(), szOverwritten.size(), lsNewlines, c.bUtf8,
                                c.uiTarget, uiOffset, uiNewline, iRow, iColumn);
        EXPECT_EQ(iRow, c.iRow) << c.szText;
        EXPECT_EQ(iColumn, c.iColumn) << c.szText;
    }
}
} // namespace
