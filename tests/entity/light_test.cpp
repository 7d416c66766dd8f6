// The four light writers, called directly: colour with its channel carry, range,
// disposable and both attenuations, each block present and absent.
#include "entitytest.h"

#include <functional>

using namespace veltrask;

namespace
{
// One row of the light table. The writer is held as a pointer so that a single test body can serve
// ambient, directional, point and spot lights.
struct LightCase
{
    // Becomes the test's name through CaseName, so no two rows may end up with the same name;
    // GoogleTest rejects duplicates.
    const char* szLabel;
    EntityBlockWriter pWriter;
    const char* szChildren;
    std::function<void(ExpectedChunks&)> expect; // the blocks after the common block
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// LightCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LightCase& c, std::ostream* os)
{
    *os << c.szLabel;
}

// Callers pass the channels as they stand after the carry, not as the XML gives them. A missing or
// unreadable channel takes the value of the one before it, and channels ahead of the first given
// one are 0: g="10" alone becomes 0, 10, 10, 10.
void Color(ExpectedChunks& e, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    e.UInt(r, "r").UInt(g, "g").UInt(b, "b").UInt(a, "a");
}

// Range is -1 when its element is absent, 0 when the element has no value, and otherwise the
// square, so 10 gives 100. The 1.1 row multiplies two floats because a product taken in double
// precision could round to other bits. Disposable is 1 when absent; once the element is there,
// true in capitals gives 1 and the other texts tried give 0. An attenuation without its second
// number writes 0 for it.
const LightCase lightCases[] = {
    {"ambient colour with only r", WriteAmbientLight, "<COLOR r=\"255\"/>",
     [](ExpectedChunks& e) { Color(e, 255, 255, 255, 255); }},
    {"ambient colour with only g", WriteAmbientLight, "<COLOR g=\"10\"/>",
     [](ExpectedChunks& e) { Color(e, 0, 10, 10, 10); }},
    {"ambient colour at both ends of the range", WriteAmbientLight,
     "<COLOR r=\"0\" g=\"255\" b=\"0\" a=\"255\"/>",
     [](ExpectedChunks& e) { Color(e, 0, 255, 0, 255); }},
    {"colour channel that is not a number carries", WriteAmbientLight,
     "<COLOR r=\"40\" g=\"bright\" b=\"60\"/>",
     [](ExpectedChunks& e) { Color(e, 40, 40, 60, 60); }},
    {"ambient without colour", WriteAmbientLight, "", [](ExpectedChunks&) {}},
    {"directional without colour writes nothing more", WriteDirectionalLight,
     "<POSITION x=\"1\" y=\"2\" z=\"3\"/><DIRECTION x=\"0\" y=\"-1\" z=\"0\"/><RANGE value=\"3\"/>",
     [](ExpectedChunks&) {}},
    {"directional colour", WriteDirectionalLight,
     "<COLOR r=\"255\" g=\"240\" b=\"210\" a=\"128\"/>",
     [](ExpectedChunks& e) { Color(e, 255, 240, 210, 128); }},
    {"point light without blocks starts with the range", WritePointLight, "",
     [](ExpectedChunks& e) { e.Float(-1.0f, "range").UInt(1, "disposable"); }},
    {"point range 10 is stored squared", WritePointLight, "<RANGE value=\"10\"/>",
     [](ExpectedChunks& e) { e.Float(100.0f, "range").UInt(1, "disposable"); }},
    {"point range squared in single precision", WritePointLight, "<RANGE value=\"1.1\"/>",
     [](ExpectedChunks& e) { e.Float(1.1f * 1.1f, "range").UInt(1, "disposable"); }},
    {"point range without value", WritePointLight, "<RANGE/>",
     [](ExpectedChunks& e) { e.Float(0.0f, "range").UInt(1, "disposable"); }},
    {"disposable true in capitals", WritePointLight, "<DISPOSABLE value=\"TRUE\"/>",
     [](ExpectedChunks& e) { e.Float(-1.0f, "range").UInt(1, "disposable"); }},
    {"disposable false", WritePointLight, "<DISPOSABLE value=\"false\"/>",
     [](ExpectedChunks& e) { e.Float(-1.0f, "range").UInt(0, "disposable"); }},
    {"disposable other text", WritePointLight, "<DISPOSABLE value=\"maybe\"/>",
     [](ExpectedChunks& e) { e.Float(-1.0f, "range").UInt(0, "disposable"); }},
    {"distance attenuation steep without bright", WritePointLight,
     "<DIST_ATTEN fnc=\"Steep\" dist=\"5\"/>",
     [](ExpectedChunks& e)
     { e.Float(-1.0f).UInt(1).UInt(3, "function").Float(5.0f, "distance").Float(0.0f, "bright"); }},
    {"distance attenuation at 0", WritePointLight,
     "<DIST_ATTEN fnc=\"off\" dist=\"0\" bright=\"0\"/>",
     [](ExpectedChunks& e)
     { e.Float(-1.0f).UInt(1).UInt(0, "function").Float(0.0f, "distance").Float(0.0f, "bright"); }},
    {"point light with every block", WritePointLight,
     "<COLOR r=\"255\" g=\"180\" b=\"90\" a=\"255\"/><RANGE value=\"12\"/>"
     "<DISPOSABLE value=\"false\"/><DIST_ATTEN fnc=\"medium\" dist=\"10\" bright=\"1.5\"/>",
     [](ExpectedChunks& e)
     {
         Color(e, 255, 180, 90, 255);
         // 12 is squared to 144, and the explicit false replaces the default 1 by 0.
         e.Float(144.0f, "range").UInt(0, "disposable");
         e.UInt(2, "function").Float(10.0f, "distance").Float(1.5f, "bright");
     }},
    {"spot light without attenuations", WriteSpotLight, "<COLOR r=\"1\" g=\"2\" b=\"3\" a=\"4\"/>",
     [](ExpectedChunks& e)
     {
         Color(e, 1, 2, 3, 4);
         // Missing attenuation blocks leave no placeholder: the output ends after disposable.
         e.Float(-1.0f, "range").UInt(1, "disposable");
     }},
    {"spot light with every block", WriteSpotLight,
     "<ANGLE_ATTEN fnc=\"cos2\" cutoff=\"25\"/><DIST_ATTEN fnc=\"gentle\" dist=\"300\" "
     "bright=\"4\"/><RANGE value=\"400\"/><COLOR r=\"255\" g=\"255\" b=\"230\" a=\"255\"/>",
     [](ExpectedChunks& e)
     {
         // The XML lists angle, distance, range and colour, yet the chunks keep a fixed order:
         // colour, range, disposable, distance attenuation, angle attenuation.
         Color(e, 255, 255, 230, 255);
         // 400 times 400; DISPOSABLE is absent, so its default 1 is written.
         e.Float(160000.0f, "range").UInt(1, "disposable");
         e.UInt(1, "distance function").Float(300.0f, "distance").Float(4.0f, "bright");
         e.UInt(3, "angle function").Float(25.0f, "cut-off");
     }},
    {"spot angle attenuation without cutoff", WriteSpotLight, "<ANGLE_ATTEN fnc=\"RING2\"/>",
     [](ExpectedChunks& e)
     { e.Float(-1.0f).UInt(1).UInt(6, "angle function").Float(0.0f, "cut-off"); }},
};

class LightBlockTest : public ::testing::TestWithParam<LightCase>
{
};

TEST_P(LightBlockTest, WritesTheWholeEntity)
{
    const LightCase& c = GetParam();
    // The writer comes from the row and not from the type attribute, so one type text serves all
    // the rows.
    WriterRun run = RunEntityWriter(c.pWriter, EntityXml("type=\"light\"", c.szChildren));
    ASSERT_EQ(run.iStatus, 0) << run.szOut << run.szErr;
    // Each light starts with the common block and the row's function appends to it, so the
    // expected chunks build up in file order.
    ExpectedChunks block = CommonBlockBytes();
    c.expect(block);
    EXPECT_TRUE(SameChunkBytes(EntityChunkFile(block), run.bytes));
    EXPECT_EQ(run.szOut, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LightBlockTest, ::testing::ValuesIn(lightCases),
                         [](const ::testing::TestParamInfo<LightCase>& info)
                         { return CaseName(info.param.szLabel); });

// Every name of both code tables, in any letter case.
TEST(LightAttenuation, EveryFunctionNameHasItsCode)
{
    const std::pair<const char*, uint32_t> distance[] = {
        {"off", 0}, {"GENTLE", 1}, {"Medium", 2}, {"steep", 3}};
    // A name's code depends on its table: 1 is gentle for distance but flat for angle, while off
    // is 0 in both.
    const std::pair<const char*, uint32_t> angle[] = {
        {"off", 0}, {"flat", 1}, {"cos", 2}, {"COS2", 3}, {"sharp", 4}, {"Ring", 5}, {"ring2", 6}};
    for (const auto& function : distance)
    {
        // The attenuation writer gets a bare ENTITY and writes no common block, so the expected
        // chunks start empty. Distance 1 and brightness 2 differ, so swapped fields would show.
        WriterRun run = RunEntityWriter(WriteDistanceAttenuation,
                                        std::string("<ENTITY><DIST_ATTEN fnc=\"") + function.first +
                                            "\" dist=\"1\" bright=\"2\"/></ENTITY>");
        ExpectedChunks block;
        block.UInt(function.second, "function").Float(1.0f).Float(2.0f);
        EXPECT_TRUE(SameChunkBytes(EntityChunkFile(block), run.bytes)) << function.first;
    }
    for (const auto& function : angle)
    {
        WriterRun run = RunEntityWriter(WriteAngleAttenuation,
                                        std::string("<ENTITY><ANGLE_ATTEN fnc=\"") +
                                            function.first + "\" cutoff=\"3\"/></ENTITY>");
        ExpectedChunks block;
        block.UInt(function.second, "function").Float(3.0f);
        // The name is added to the message because the loop runs all the names inside one test.
        EXPECT_TRUE(SameChunkBytes(EntityChunkFile(block), run.bytes)) << function.first;
    }
}
} // namespace
