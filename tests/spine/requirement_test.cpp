// The one requirement check form, VT_REQUIRE(expression, text[, note]): what a passing and a
// failing check evaluate, what the note hears and carries, and the note of a check about
// an input node (Diagnostics::At).
#include "testfiles.h"
#include "veltrask/diagnostics.h"
#include "veltrask/failure.h"

#include <gtest/gtest.h>

#include <exception>
#include <sstream>
#include <string>
#include <vector>

using namespace veltrask;

namespace
{
// Records every failure it hears of, and whether an exception was already on its way.
class RecordingNote : public CheckNote
{
public:
    RecordingNote(std::vector<std::string>& lsHeard, std::string szDetail)
        : m_lsHeard(lsHeard), m_szDetail(std::move(szDetail))
    {
    }
    void BeforeFailure(const char* szCondition) const override
    {
        m_lsHeard.push_back(std::string(szCondition) +
                            (std::uncaught_exceptions() > 0 ? " (thrown)" : ""));
    }
    std::string Detail() const override { return m_szDetail; }

private:
    std::vector<std::string>& m_lsHeard;
    std::string m_szDetail;
};

TEST(Requirement, PassingCheckEvaluatesNeitherTextNorNote)
{
    int iTextCalls = 0;
    int iNoteCalls = 0;
    std::vector<std::string> lsHeard;
    auto text = [&] { return ++iTextCalls, "text"; };
    auto note = [&] { return ++iNoteCalls, RecordingNote(lsHeard, ""); };
    VT_REQUIRE(1 + 1 == 2, text(), note());
    VT_REQUIRE(true, text());
    EXPECT_EQ(iTextCalls, 0);
    EXPECT_EQ(iNoteCalls, 0);
    EXPECT_TRUE(lsHeard.empty());
}

// The note hears of the failure once, before it is thrown; the failure carries the
// condition, the file without its directories, the line of the check and the detail.
TEST(Requirement, FailedCheckTellsItsNoteThenThrows)
{
    std::vector<std::string> lsHeard;
    int iLine = 0;
    try
    {
        iLine = __LINE__ + 1;
        VT_REQUIRE(lsHeard.size() == 1, "lsHeard.size() == 1", RecordingNote(lsHeard, "why\n"));
        FAIL() << "the check passed";
    }
    catch (const RequirementFailure& failure)
    {
        EXPECT_EQ(failure.Condition(), "lsHeard.size() == 1");
        EXPECT_EQ(failure.File(), "requirement_test.cpp");
        EXPECT_EQ(failure.Line(), iLine);
        EXPECT_EQ(failure.Detail(), "why\n");
        EXPECT_EQ(failure.Report(), "Assertion failed: lsHeard.size() == 1, file "
                                    "requirement_test.cpp, line " +
                                        std::to_string(iLine) + "\n");
    }
    EXPECT_EQ(lsHeard, std::vector<std::string>{"lsHeard.size() == 1"});

    try
    {
        VT_REQUIRE(false, "false");
    }
    catch (const RequirementFailure& failure)
    {
        EXPECT_EQ(failure.Detail(), "") << "a check without a note carries no detail";
    }
}

// The note of a check about an input node: the message as an error line (and on the
// output stream) when there is one, else the failed check's own line, unless an error of
// the conversion has already said what is wrong.
TEST(Requirement, NoteAtAnInputNode)
{
    std::unique_ptr<XmlDocumentView> pDoc = ParseTestXml("<SCENE>\n <FOG name=\"f\"/>\n</SCENE>");
    ASSERT_TRUE(pDoc);
    XmlNode pFog = pDoc->FirstChildElement()->FirstChildElement();
    const struct
    {
        const char* szLabel;
        const char* szMessage;
        bool bEarlierError;
        const char* szOut;
        const char* szErr;
    } cases[] = {
        {"no message", "", false, "",
         "d.xml:2:2: error: failed requirement check \"szFogType\" [FOG \"f\"]\n"},
        {"a message", "Wrong fog type!", false, "Wrong fog type!",
         "d.xml:2:2: error: Wrong fog type! [FOG \"f\"]\n"},
        {"no message after an error", "", true, "", "d.xml: error: before\n"},
        {"a message after an error", "Wrong fog type!", true, "Wrong fog type!",
         "d.xml: error: before\nd.xml:2:2: error: Wrong fog type! [FOG \"f\"]\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        std::ostringstream out, err;
        Diagnostics diagnostics(out, err);
        diagnostics.SetInputPath("d.xml");
        if (c.bEarlierError)
            diagnostics.Diagnose(Severity::error, 0, 0, "", "before");
        bool bThrown = false;
        try
        {
            VT_REQUIRE(false, "szFogType", diagnostics.At(pFog, c.szMessage));
        }
        catch (const RequirementFailure& failure)
        {
            bThrown = true;
            EXPECT_EQ(failure.Condition(), "szFogType");
        }
        EXPECT_TRUE(bThrown);
        EXPECT_EQ(out.str(), c.szOut);
        EXPECT_EQ(err.str(), c.szErr);
    }
}
} // namespace
