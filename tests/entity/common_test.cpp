// The entity common block, written directly into an 'ENTY' chunk: every field with its
// default, the reported long name, render flags and the object link.
#include "entitytest.h"

using namespace veltrask;

namespace
{
// Checks the bytes WriteEntityCommon puts into an 'ENTY' chunk. A table row pairs the XML pieces
// of one entity with a CommonBlock that starts from its defaults and has just the fields under
// test changed by the small builder functions. The parameterised test runs the writer on that
// element, serialises the expected block with CommonBlockBytes and compares whole files, so a row
// also shows that the fields it leaves alone keep their defaults. A separate test covers the error
// stream, which the table compares with nothing.
struct CommonCase
{
    const char* szLabel;
    const char* szName;
    const char* szTranslation;
    const char* szChildren;
    CommonBlock expected;
    // Compared with standard output in every row, so an empty text means the writer must print
    // nothing.
    const char* szExpectedOut;
};

CommonBlock Named(const char* szName)
{
    CommonBlock block;
    block.szName = szName;
    return block;
}

CommonBlock Translated(float x, float y, float z)
{
    CommonBlock block;
    block.fTranslation[0] = x;
    block.fTranslation[1] = y;
    block.fTranslation[2] = z;
    return block;
}

// Values come in the order minx, miny, minz, maxx, maxy, maxz: maxy="5" alone is {0, 0, 0, 0, 5,
// 0}. The copy takes its length from the list, so a row must not give more than six values.
CommonBlock Boxed(std::initializer_list<float> box)
{
    CommonBlock block;
    std::copy(box.begin(), box.end(), block.fBox);
    return block;
}

// Unsigned, so that a row can state the stored bits of a negative input: -1 is 0xFFFFFFFF and
// -2147483648 is 0x80000000.
CommonBlock Visible(uint32_t uiVisibility)
{
    CommonBlock block;
    block.uiVisibility = uiVisibility;
    return block;
}

// 0x25 is 0x01 + 0x04 + 0x20 for a row with three attributes true; setting the other two as well
// adds 0x02 and 0x08, which gives 0x2F.
CommonBlock Flags(uint32_t uiFlags)
{
    CommonBlock block;
    block.uiRenderFlags = uiFlags;
    return block;
}

// All three names are expected in the block even if the XML omits some; the row with only
// parentobject expects "none" for the other two.
CommonBlock Linked(const char* szScene, const char* szObject, const char* szSub)
{
    CommonBlock block;
    block.bLink = true;
    block.szLinkScene = szScene;
    block.szLinkObject = szObject;
    block.szLinkSub = szSub;
    return block;
}

// Rows with a plain CommonBlock() name their entity "unit", so that has to stay the default name
// of the block. The visibility rows pin integer parsing that stops at the first character that
// does not fit: "1e39" gives 1 and "0x10" gives 0, while a missing value gives 1.
const CommonCase commonCases[] = {
    {"only a name and a transformation", "unit", "0 0 0", "", CommonBlock(), ""},
    {"translation in the fourth column", "unit", "1 2 3", "", Translated(1, 2, 3), ""},
    {"name of 15 characters", "abcdefghijklmno", "0 0 0", "", Named("abcdefghijklmno"), ""},
    {"name of 16 characters is reported and written whole", "abcdefghijklmnop", "0 0 0", "",
     Named("abcdefghijklmnop"),
     "ERROR: Entity-Name is to long abcdefghijklmnop use max 15 chars!\n"},
    {"box with only maxy", "unit", "0 0 0", "<CUSTOM_BBOX maxy=\"5\"/>", Boxed({0, 0, 0, 0, 5, 0}),
     ""},
    {"inverted box written unchanged", "unit", "0 0 0",
     "<CUSTOM_BBOX minx=\"3\" miny=\"-1\" minz=\"2.5\" maxx=\"1\" maxy=\"-2\" maxz=\"0\"/>",
     Boxed({3, -1, 2.5f, 1, -2, 0}), ""},
    {"box value that is not a number stays 0", "unit", "0 0 0",
     "<CUSTOM_BBOX minx=\"wide\" maxx=\"4\"/>", Boxed({0, 0, 0, 4, 0, 0}), ""},
    {"visibility 0", "unit", "0 0 0", "<VISIBILITY value=\"0\"/>", Visible(0), ""},
    {"visibility 7", "unit", "0 0 0", "<VISIBILITY value=\"7\"/>", Visible(7), ""},
    {"visibility without value", "unit", "0 0 0", "<VISIBILITY/>", Visible(1), ""},
    {"visibility -1 keeps its bits", "unit", "0 0 0", "<VISIBILITY value=\"-1\"/>",
     Visible(0xFFFFFFFFu), ""},
    {"visibility of the largest int", "unit", "0 0 0", "<VISIBILITY value=\"2147483647\"/>",
     Visible(0x7FFFFFFFu), ""},
    {"visibility of the smallest int", "unit", "0 0 0", "<VISIBILITY value=\"-2147483648\"/>",
     Visible(0x80000000u), ""},
    {"visibility read up to an exponent", "unit", "0 0 0", "<VISIBILITY value=\"1e39\"/>",
     Visible(1), ""},
    {"visibility after blanks and a plus", "unit", "0 0 0", "<VISIBILITY value=\" +12\"/>",
     Visible(12), ""},
    {"visibility read up to a hex mark", "unit", "0 0 0", "<VISIBILITY value=\"0x10\"/>",
     Visible(0), ""},
    {"only the first VISIBILITY counts", "unit", "0 0 0",
     "<VISIBILITY value=\"4\"/><VISIBILITY value=\"5\"/>", Visible(4), ""},
    {"element names are case-sensitive", "unit", "0 0 0",
     "<visibility value=\"5\"/><Custom_BBox maxx=\"9\"/><renderflags/>", CommonBlock(), ""},
    {"render flags 0x25 from mixed case", "unit", "0 0 0",
     "<RENDERFLAGS default=\"TRUE\" shadowcaster=\"False\" shadowreceiver=\"true\" "
     "mirrorvis=\"false\" ismirror=\"tRuE\"/>",
     Flags(0x25), ""},
    {"render flags all false", "unit", "0 0 0",
     "<RENDERFLAGS default=\"false\" shadowcaster=\"false\" shadowreceiver=\"false\" "
     "mirrorvis=\"false\" ismirror=\"false\"/>",
     Flags(0x00), ""},
    {"render flags all true leave bit 0x10 clear", "unit", "0 0 0",
     "<RENDERFLAGS default=\"true\" shadowcaster=\"true\" shadowreceiver=\"true\" "
     "mirrorvis=\"true\" ismirror=\"true\"/>",
     Flags(0x2F), ""},
    {"object link with only parentobject", "unit", "0 0 0", "<OBJECT_LINK parentobject=\"mast\"/>",
     Linked("none", "mast", "none"), ""},
    {"object link with all three names", "unit", "0 0 0",
     "<OBJECT_LINK scenename=\"harbour\" parentobject=\"pier_west\" subname=\"base\"/>",
     Linked("harbour", "pier_west", "base"), ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommonCase; a failed case then shows its label.
void PrintTo(const CommonCase& c, std::ostream* os)
{
    *os << c.szLabel;
}

class CommonBlockTest : public ::testing::TestWithParam<CommonCase>
{
};

TEST_P(CommonBlockTest, WritesTheWholeBlock)
{
    const CommonCase& c = GetParam();
    WriterRun run = RunEntityWriter(
        WriteEntityCommon, EntityXml("type=\"model\"", c.szChildren, c.szTranslation, c.szName));
    // Stops here on failure, because the bytes of a failed run would only add a misleading
    // difference.
    ASSERT_EQ(run.iStatus, 0) << run.szOut << run.szErr;
    EXPECT_TRUE(SameChunkBytes(EntityChunkFile(CommonBlockBytes(c.expected)), run.bytes));
    EXPECT_EQ(run.szOut, c.szExpectedOut);
}

// The labels become test names, which GoogleTest requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, CommonBlockTest, ::testing::ValuesIn(commonCases),
                         [](const ::testing::TestParamInfo<CommonCase>& info)
                         { return CaseName(info.param.szLabel); });

// The report of a long name is not fatal and names the element it is about.
TEST(CommonBlock, LongNameReportPointsAtTheEntity)
{
    // The 21-character name is over the limit of 15, yet the status stays 0.
    WriterRun run =
        RunEntityWriter(WriteEntityCommon, EntityXml("", "", "0 0 0", "a_very_long_name_here"));
    ASSERT_EQ(run.iStatus, 0);
    // The position is 1:1 because the entity element opens the document.
    EXPECT_EQ(run.szErr,
              "entity.xml:1:1: warning: Entity-Name is to long a_very_long_name_here use "
              "max 15 chars!\n");
}
} // namespace
