// The view's interface, the same with both backends, and the fast backend's fallback.
#include "veltrask/xmlview.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace veltrask;

namespace
{
// Runs each TEST_P body once per backend: GetParam() names the backend, Parse builds the view with
// it, and the expectations in the body are the same for both. A value that only one backend
// produces therefore fails in that backend's run alone.
class ViewTest : public ::testing::TestWithParam<XmlBackend>
{
protected:
    // Texts given to this helper must be ones the fast backend reads without TinyXML. If it fell
    // back, the "fast" run would only test TinyXML a second time, hence the check on bFellBack.
    // The expectations here don't stop the test, so callers assert the returned pointer before
    // they use it.
    std::unique_ptr<XmlDocumentView> Parse(const std::string& szText)
    {
        std::unique_ptr<XmlDocumentView> pView = ParseXmlView(szText, GetParam(), m_result);
        EXPECT_TRUE(pView);
        EXPECT_FALSE(m_result.bFellBack) << m_result.szFallbackReason;
        return pView;
    }
    // Outcome of the latest Parse. googletest builds a new fixture for each test, so nothing
    // carries over between tests or backends.
    XmlLoadResult m_result;
};

// The row numbers expected below count the lines of this literal: SCENE is on row 3, the first
// MODEL on 4, the text on 5 and the second MODEL on 7. Adding or removing a line shifts them.
const char* const szScene = "<?xml version=\"1.0\"?>\n"
                            "<!-- scene -->\n"
                            "<SCENE name=\"s\">\n"
                            "\t<MODEL name=\"m1\" x=\"1.5\" n=\"12abc\" bad=\"x\"/>\n"
                            "\ttext &amp; more\n"
                            "\t<LIGHT name=\"l\"/>\n"
                            "\t<MODEL name=\"m2\"><![CDATA[ raw ]]></MODEL>\n"
                            "</SCENE>\n";

TEST_P(ViewTest, WalksLikeTinyXml)
{
    auto pView = Parse(szScene);
    ASSERT_TRUE(pView);
    XmlNode pDeclaration = pView->FirstChild();
    ASSERT_TRUE(pDeclaration->ToDeclaration());
    EXPECT_STREQ(pDeclaration->Version(), "1.0");
    // A declaration without an encoding answers with an empty string, not null; EXPECT_STREQ would
    // tell the two apart.
    EXPECT_STREQ(pDeclaration->Encoding(), "");
    EXPECT_FALSE(pDeclaration->FirstAttribute());
    XmlNode pComment = pDeclaration->NextSibling();
    ASSERT_TRUE(pComment->ToComment());
    EXPECT_STREQ(pComment->Value(), " scene ");
    EXPECT_EQ(pComment->Row(), 2);

    // The search by name passes over the declaration and the comment, so it must arrive at the
    // same node as the comment's next sibling.
    XmlNode pScene = pView->FirstChildElement("SCENE");
    ASSERT_TRUE(pScene);
    EXPECT_TRUE(pScene == pComment->NextSibling());
    // The top element has a null parent: the document itself isn't handed out as a node.
    EXPECT_FALSE(pScene->Parent());
    EXPECT_STREQ(pView->FirstChild()->Version(), "1.0");
    EXPECT_EQ(pScene->Row(), 3);
    EXPECT_EQ(pScene->Column(), 1);

    XmlNode pModel = pScene->FirstChildElement("MODEL");
    ASSERT_TRUE(pModel);
    EXPECT_EQ(pModel->Row(), 4);
    EXPECT_EQ(pModel->Column(), 2); // the tab is one column
    std::string szNames;
    // The attributes come in document order, and the handle after the last one tests false, which
    // ends the loop.
    for (XmlAttribute a = pModel->FirstAttribute(); a; a = a->Next())
        szNames += std::string(a->Name()) + "=" + a->Value() + ";";
    EXPECT_EQ(szNames, "name=m1;x=1.5;n=12abc;bad=x;");
    EXPECT_STREQ(pModel->Attribute("name"), "m1");
    EXPECT_EQ(pModel->Attribute("NAME"), nullptr);

    float fX = -1.0f;
    EXPECT_EQ(pModel->QueryFloatAttribute("x", &fX), xmlQuerySuccess);
    EXPECT_EQ(fX, 1.5f);
    int iN = -1;
    // Leading digits are enough: "12abc" gives 12 and counts as success. Only a value with no
    // number at its start, such as "x", is the wrong type.
    EXPECT_EQ(pModel->QueryIntAttribute("n", &iN), xmlQuerySuccess);
    EXPECT_EQ(iN, 12);
    // Starts at 7 to show that neither failure, wrong type or missing attribute, writes to the
    // output variable.
    int iBad = 7;
    EXPECT_EQ(pModel->QueryIntAttribute("bad", &iBad), xmlQueryWrongType);
    EXPECT_EQ(pModel->QueryIntAttribute("none", &iBad), xmlQueryNoAttribute);
    EXPECT_EQ(iBad, 7);

    XmlNode pText = pModel->NextSibling();
    ASSERT_TRUE(pText && pText->ToText());
    // White space at both ends is dropped and the reference decoded. The position is that of the
    // first character kept, the "t" after the tab, not of the line break where the text begins.
    EXPECT_STREQ(pText->Value(), "text & more");
    EXPECT_EQ(pText->Row(), 5);
    EXPECT_EQ(pText->Column(), 2);
    EXPECT_FALSE(pText->ToElement());
    EXPECT_TRUE(pText->Parent() == pModel->Parent());

    // Passes over the text node between MODEL and LIGHT, which plain NextSibling returned above.
    EXPECT_STREQ(pModel->NextSiblingElement()->Value(), "LIGHT");
    XmlNode pModel2 = pModel->NextSiblingElement("MODEL");
    ASSERT_TRUE(pModel2);
    EXPECT_STREQ(pModel2->Attribute("name"), "m2");
    ASSERT_TRUE(pModel2->FirstChild());
    EXPECT_TRUE(pModel2->FirstChild()->IsCData());
    // CDATA keeps its outer spaces, unlike the ordinary text above.
    EXPECT_STREQ(pModel2->FirstChild()->Value(), " raw ");
    EXPECT_TRUE(pModel2->NextSiblingElement("MODEL") == nullptr);
    EXPECT_TRUE(pModel2->NextSibling() == nullptr);
    // Positions asked for out of document order.
    EXPECT_EQ(pModel->Row(), 4);
    EXPECT_EQ(pModel2->Column(), 2);
}

TEST_P(ViewTest, Utf8ColumnsAfterByteOrderMark)
{
    // The byte order mark takes no column, so <a> is at column 1. On row 2 a two-byte and a
    // three-byte character come before <b/>; each counts as one column, which puts it at 3, where
    // counting bytes would give 6.
    auto pView = Parse("\xef\xbb\xbf<a>\n\xc3\xa9\xe2\x82\xac<b/></a>");
    ASSERT_TRUE(pView);
    XmlNode pA = pView->FirstChildElement("a");
    EXPECT_EQ(pA->Column(), 1);
    XmlNode pB = pA->FirstChildElement("b");
    EXPECT_EQ(pB->Row(), 2);
    EXPECT_EQ(pB->Column(), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewTest,
                         ::testing::Values(XmlBackend::tinyxml, XmlBackend::fast),
                         [](const ::testing::TestParamInfo<XmlBackend>& info)
                         { return info.param == XmlBackend::tinyxml ? "tinyxml" : "fast"; });

// Forms the fast backend does not vouch for go to TinyXML, whose result (success or its
// failure description and position) is then the fast backend's too.
TEST(Fallback, HandsOddFormsToTinyXml)
{
    struct Case
    {
        const char* szText;
        const char* szReason;
        const char* szError; // "" when the document loads
    };
    // One literal below is split after \xbf because the "b" that follows is a hex digit and would
    // otherwise become part of the escape.
    for (const Case& c : std::vector<Case>{
             {"<a b='1' b='2'/>", "duplicate attribute", "Error parsing Element."},
             // A listed name twice, and an unlisted one twice among listed ones.
             {"<ENTITY name='a' type='model' name='b'/>", "duplicate attribute",
              "Error parsing Element."},
             {"<ENTITY b='1' name='a' type='model' b='2'/>", "duplicate attribute",
              "Error parsing Element."},
             {"<:a/>", "element name TinyXML reads differently", ""},
             {"<a :b='1'/>", "attribute name TinyXML reads differently",
              "Error reading Attributes."},
             {"\xef\xbb\xbf<a \xef\xbb\xbf"
              "b='1'/>",
              "attribute name TinyXML reads differently", ""},
             {"<a b='&#65'/>", "attribute value TinyXML reads past or fails on",
              "Error parsing Element."},
             {"<?xml version='1.0'?><a>\xc3</a>", "text TinyXML reads past or fails on",
              "Error reading Element value."},
             {"<!DOCTYPE a [<!ENTITY x 'y'>]><a/>", "'>' inside DOCTYPE", ""},
             {"<?target a>b?><a/>", "'>' inside a processing instruction", ""},
             {"<a><?xml-stylesheet href='s.css'?></a>",
              "processing instruction TinyXML reads as a declaration", ""},
             {"<?xml version='1.0' foo='1'?><a/>", "unusual declaration", ""},
             {"<a/><", "text ends with '<'", ""},
             {"<a/>tail", "text outside elements", ""},
             {"", "empty document", "Error document empty."},
             {"<a><b></a>", "pugixml: Start-end tags mismatch", "Error reading end tag."},
             {"<a b=1/>", "pugixml: Error parsing element attribute", ""}})
    {
        XmlLoadResult fast, tiny;
        auto pFast = ParseXmlView(c.szText, XmlBackend::fast, fast);
        // A direct TinyXML run is the reference: after a fallback the view, error and position
        // must match it.
        auto pTiny = ParseXmlView(c.szText, XmlBackend::tinyxml, tiny);
        EXPECT_TRUE(fast.bFellBack) << c.szText;
        EXPECT_EQ(fast.szFallbackReason, c.szReason) << c.szText;
        EXPECT_EQ(fast.szErrorDescription, c.szError) << c.szText;
        // An empty szError stands for a document that loads, so bLoaded must be true for exactly
        // those rows.
        EXPECT_EQ(fast.bLoaded, *c.szError == 0) << c.szText;
        EXPECT_EQ(CompareXmlViews(pTiny.get(), tiny, pFast.get(), fast), "") << c.szText;
    }
}
} // namespace

namespace
{
// Processing instructions anywhere TinyXML reads them as unknown nodes: the fast backend
// vouches for them itself, with TinyXML's bytes, positions and the text around them.
TEST(FastView, VouchesForProcessingInstructions)
{
    // The instructions stand before the top element, after a declaration, between pieces of text,
    // after the top element and right behind a byte order mark.
    for (const char* szText : {
             "<?target data?><a/>",
             "<?xml version=\"1.0\"?>\n<?app  x=\"1\"\t?>\n<a/>",
             "<?xml version='1.0' encoding='UTF-8'?><a>\xc3\xa9 <?p\tv\xc3\xa9?>t</a><?q?>",
             "<a>x <?p?> y<b/><?p \n?>&amp;<!--c--></a>",
             "<a>\n  <?empty ?>\n  <?name-with.dots value with spaces & < ?>\n</a>\n<?tail ?>",
             "\xef\xbb\xbf<a>\xef\xbb\xbf<?p?></a>",
         })
    {
        XmlLoadResult fast, tiny;
        auto pFast = ParseXmlView(szText, XmlBackend::fast, fast);
        auto pTiny = ParseXmlView(szText, XmlBackend::tinyxml, tiny);
        EXPECT_FALSE(fast.bFellBack) << szText << ": " << fast.szFallbackReason;
        // Without this, two loads that failed alike could pass as equal.
        ASSERT_TRUE(pTiny) << szText;
        EXPECT_EQ(CompareXmlViews(pTiny.get(), tiny, pFast.get(), fast), "") << szText;
    }
    XmlLoadResult result;
    auto pView = ParseXmlView("<a>\n <?p  v w?></a>", XmlBackend::fast, result);
    ASSERT_TRUE(pView);
    // The line break and space before the instruction make no text node, so it is the first child
    // of <a>.
    XmlNode pInstruction = pView->FirstChild()->FirstChild();
    ASSERT_TRUE(pInstruction && pInstruction->ToUnknown());
    // The value keeps both question marks and the double space; only the angle brackets are left
    // out.
    EXPECT_STREQ(pInstruction->Value(), "?p  v w?");
    EXPECT_EQ(pInstruction->Row(), 2);
    EXPECT_EQ(pInstruction->Column(), 2);
}

// The fast backend alone vouches only within its limits; past them the caller takes
// TinyXML's path (with the load scan first).
TEST(FastViewLimits, VouchesOnlyWithinTheNestingAndAttributeLimits)
{
    struct Case
    {
        const char* szLabel;
        const char* szText;
        size_t uiDepthLimit;
        size_t uiAttributeLimit;
        bool bVouched;
    };
    // Both limits are inclusive. Three nested elements pass with a depth limit of 3 and fail with
    // 2, although the innermost is empty. The last row stays well within both limits, so its
    // refusal comes from the text after the element.
    const Case cases[] = {
        {"depth at the limit", "<a><b><c/></b></a>", 3, 10, true},
        {"an empty element past the limit", "<a><b><c/></b></a>", 2, 10, false},
        {"attributes at the limit", "<a x=\"1\" y=\"2\" z=\"3\"/>", 5, 3, true},
        {"attributes past the limit", "<a x=\"1\" y=\"2\" z=\"3\"/>", 5, 2, false},
        {"a form it does not vouch for", "<a/>text", 5, 5, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        std::string szReason;
        // Called directly, the fast parser returns null and a reason instead of turning to
        // TinyXML.
        std::unique_ptr<XmlDocumentView> pView = ParseFastXmlView(
            XmlText(std::string_view(c.szText)), c.uiDepthLimit, c.uiAttributeLimit, szReason);
        EXPECT_EQ(bool(pView), c.bVouched) << szReason;
        // The reason is empty exactly when a view is returned.
        EXPECT_EQ(szReason.empty(), c.bVouched) << szReason;
        if (pView)
        {
            EXPECT_STREQ(pView->FirstChildElement()->Value(), "a");
        }
    }
}
} // namespace
