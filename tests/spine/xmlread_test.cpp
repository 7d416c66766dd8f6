// One walk over an element's children or attributes finds exactly what the lookup by
// name finds: the first element of each name (case-sensitive; text, comments and
// other nodes of that value passed over) and the value of each attribute.
#include "testfiles.h"
#include "veltrask/xmlread.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <tinyxml.h>

using namespace veltrask;

namespace
{
const char* const aszChildNames[] = {"MODEL",    "FOG", "COLORMAP", "COLOR", "LIGHTS",
                                     "LIGHTMAP", "X",   "",         "ABSENT"};
const char* const aszAttributeNames[] = {"x", "y", "z", "minx", "min", "maxx", "", "absent"};

const char* const aszDocuments[] = {
    "<E/>",
    "<E><MODEL a='1'/><MODEL a='2'/></E>",
    "<E>MODEL<!--MODEL--><?MODEL?><model/><Model/><MODEL a='3'/></E>",
    "<E><COLORMAP/><COLOR/><COLORMAP a='2'/><COLOR a='2'/><LIGHTMAP/><LIGHTS/></E>",
    "<E><FOG><MODEL a='nested'/></FOG><X/><FOGX/><FO/><MODEL a='own'/></E>",
    "<E x='1' y='2' z='3'/>",
    "<E z='3' y='2' x='1' X='4' minx='5' min='6' maxx='7' mi='8'/>",
    "<E minx='' maxx='x' xx='9'/>",
};

TEST(OneWalk, FindsWhatTheLookupByNameFinds)
{
    for (const char* szDocument : aszDocuments)
    {
        std::unique_ptr<XmlDocumentView> pDoc = ParseTestXml(szDocument);
        ASSERT_TRUE(pDoc) << szDocument;
        XmlNode pElement = pDoc->FirstChildElement();

        XmlNode apChildren[std::size(aszChildNames)];
        FindChildren(pElement, aszChildNames, apChildren);
        for (size_t i = 0; i < std::size(aszChildNames); ++i)
            EXPECT_EQ(apChildren[i], pElement->FirstChildElement(aszChildNames[i]))
                << szDocument << " child " << aszChildNames[i];

        const char* aszValues[std::size(aszAttributeNames)];
        FindAttributes(pElement, aszAttributeNames, aszValues);
        for (size_t i = 0; i < std::size(aszAttributeNames); ++i)
            EXPECT_EQ(aszValues[i], pElement->Attribute(aszAttributeNames[i]))
                << szDocument << " attribute " << aszAttributeNames[i];
    }
}
} // namespace
