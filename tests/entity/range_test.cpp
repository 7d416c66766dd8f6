// Integer attributes whose digits denote a value outside 32 bits: every integer read of
// the converter, optional or required, refuses them as an invalid document, whatever
// value the text's scan would have wrapped to.
#include "entitytest.h"

#include <cstring>

using namespace veltrask;

namespace
{
std::string ModelDoc(const std::string& szChildren)
{
    return ObjectXml("model", szChildren);
}

// The light stands in the entity set of a scene because an object document treats COLOR as an
// unknown element, so its channels would not be read there.
std::string LightDoc(const std::string& szChildren)
{
    return "<SCENE name=\"s\" type=\"main\"><ENTITYSET>" +
           EntityXml("type=\"pointlight\" static=\"false\"", szChildren) + "</ENTITYSET></SCENE>";
}

// szIndex is pasted into the attribute as it is, so it must not hold a quote or markup. The other
// attributes are valid, which leaves the index as the only reason to refuse the document.
std::string FogDoc(const char* szIndex)
{
    return std::string("<SCENE name=\"s\" type=\"main\"><FOGSET><FOG name=\"f\" index=\"") +
           szIndex +
           "\"><SETTINGS type=\"linear\" near=\"1\" far=\"2\" rangeAdj=\"false\"/></FOG>"
           "</FOGSET></SCENE>";
}

struct RangeCase
{
    const char* szLabel;
    std::string szXml;
    // Has to start with "ERROR: " and end with a newline: the test cuts seven characters from the
    // front and one from the end to get the bare message.
    const char* szOut;     // standard output, exactly
    const char* szElement; // the element the location line names
};

void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.szLabel;
}

// The values are picked so that a wrapped result would look plausible: 4294967297 is 2^32 + 1 and
// would become 1, 4294967296 would become 0. The messages quote the attribute text unchanged,
// including the leading blank and the trailing x.
const RangeCase rangeCases[] = {
    {"visibility of eleven nines", ModelDoc("<VISIBILITY value=\"99999999999\"/>"),
     "ERROR: Attribute \"value\" of VISIBILITY is out of range (99999999999)!\n", "VISIBILITY"},
    {"visibility one past the largest int", ModelDoc("<VISIBILITY value=\"2147483648\"/>"),
     "ERROR: Attribute \"value\" of VISIBILITY is out of range (2147483648)!\n", "VISIBILITY"},
    {"visibility one below the smallest int", ModelDoc("<VISIBILITY value=\"-2147483649\"/>"),
     "ERROR: Attribute \"value\" of VISIBILITY is out of range (-2147483649)!\n", "VISIBILITY"},
    {"visibility beyond 64 bits with blanks and text",
     ModelDoc("<VISIBILITY value=\" 99999999999999999999x\"/>"),
     "ERROR: Attribute \"value\" of VISIBILITY is out of range ( 99999999999999999999x)!\n",
     "VISIBILITY"},
    {"level count", ModelDoc("<LOD_MDL count=\"-3000000000\"/>"),
     "ERROR: Attribute \"count\" of LOD_MDL is out of range (-3000000000)!\n", "LOD_MDL"},
    {"mesh count that wraps to a positive int",
     ModelDoc("<LOD_SUBMESH meshCount=\"4294967297\"><LODLEVEL index=\"0\"/></LOD_SUBMESH>"),
     "ERROR: Attribute \"meshCount\" of LOD_SUBMESH is out of range (4294967297)!\n",
     "LOD_SUBMESH"},
    {"submesh index",
     ModelDoc("<LOD_SUBMESH meshCount=\"2\"><LODLEVEL index=\"4294967296\"/></LOD_SUBMESH>"),
     "ERROR: Attribute \"index\" of LODLEVEL is out of range (4294967296)!\n", "LODLEVEL"},
    {"custom light count", ModelDoc("<LIGHTS customcount=\"+2147483648\"/>"),
     "ERROR: Attribute \"customcount\" of LIGHTS is out of range (+2147483648)!\n", "LIGHTS"},
    {"dynamic light count", ModelDoc("<LIGHTS customcount=\"1\" dynamiccount=\"-99999999999\"/>"),
     "ERROR: Attribute \"dynamiccount\" of LIGHTS is out of range (-99999999999)!\n", "LIGHTS"},
    {"fog index of a model", ModelDoc("<FOG index=\"10000000000\"/>"),
     "ERROR: Attribute \"index\" of FOG is out of range (10000000000)!\n", "FOG"},
    {"colour channel that wraps into 0 to 255", LightDoc("<COLOR r=\"4294967297\"/>"),
     "ERROR: Attribute \"r\" of COLOR is out of range (4294967297)!\n", "COLOR"},
    {"required fog index", FogDoc("-3000000000"),
     "ERROR: Attribute \"index\" of FOG is out of range (-3000000000)!\n", "FOG \"f\""},
};

class OutOfRangeTest : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(OutOfRangeTest, IsAnInvalidDocument)
{
    const RangeCase& c = GetParam();
    Conversion result = ConvertXml(c.szXml);
    EXPECT_EQ(result.iStatus, 1) << result.szOut << result.szErr;
    EXPECT_EQ(result.szOut, c.szOut);
    // One diagnostic line on the error stream: the message at the element that holds the
    // attribute.
    std::string szMessage(c.szOut + 7, std::strlen(c.szOut) - 8); // without "ERROR: " and "\n"
    // For the required fog index this ends in [FOG "f"], since a named element is located by its
    // tag and its name.
    std::string szEnding = ": error: " + szMessage + " [" + c.szElement + "]\n";
    // Fatal on purpose: with a shorter error text the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(result.szErr.size(), szEnding.size()) << result.szErr;
    // Only the ending is compared, because the line begins with the path of the input.
    EXPECT_EQ(result.szErr.substr(result.szErr.size() - szEnding.size()), szEnding);
    // The first newline being the last character proves that there is exactly one line.
    EXPECT_EQ(result.szErr.find('\n'), result.szErr.size() - 1) << result.szErr;
    // A refused document must not leave an output file behind.
    EXPECT_FALSE(result.bOutputExists);
}

// Test names have to be unique within the suite, so two labels must not lead to the same CaseName.
INSTANTIATE_TEST_SUITE_P(Cases, OutOfRangeTest, ::testing::ValuesIn(rangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info)
                         { return CaseName(info.param.szLabel); });
} // namespace
