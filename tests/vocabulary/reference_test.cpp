// The vocabulary table, the XML Schema (docs/veltrask.xsd) and the reference
// (docs/document-format.md) describe the same elements and attributes; and the schema
// accepts every shipped example while it rejects a misspelling.
#include "testfiles.h"
#include "veltrask/vocabulary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tinyxml.h>

using namespace veltrask;

namespace
{
// Stands where a parent element's name would. The reference's headings must use the same words, as
// in "NAME in the document", because Split keeps them as one item.
const char* const szDocumentParent = "the document";

// What every description says about one attribute.
struct AttributeFacts
{
    std::string szType; // text, enum, int, float
    bool bRequired = false;
    // A set, so the order in which a description lists its values makes no difference. Empty where
    // no values are listed.
    std::set<std::string> lsValues;

    // Lets one EXPECT_EQ compare type, requirement and values together.
    bool operator==(const AttributeFacts& o) const
    {
        return szType == o.szType && bRequired == o.bRequired && lsValues == o.lsValues;
    }
};

// GoogleTest prints both sides of a failed comparison with this, for example: enum required
// "background" "main", the values in sorted order.
std::ostream& operator<<(std::ostream& os, const AttributeFacts& f)
{
    os << f.szType << (f.bRequired ? " required" : " optional");
    for (const std::string& szValue : f.lsValues)
        os << " \"" << szValue << "\"";
    return os;
}

typedef std::map<std::string, AttributeFacts> AttributeMap;

// An element as the reference names it: its name and the names of the elements it may
// stand in.
typedef std::pair<std::string, std::set<std::string>> ElementKey;

struct ElementFacts
{
    std::string szMatch; // "exact" or "any case"
    AttributeMap attributes;
};

// These words are the common language of the comparison: the reference must write them in its type
// column, and SchemaView::SimpleType translates the schema's types into them.
const char* TypeWord(ValueType eType)
{
    switch (eType)
    {
    case ValueType::text:
        return "text";
    case ValueType::enumeration:
        return "enum";
    case ValueType::integer:
        return "int";
    case ValueType::real:
        return "float";
    }
    // Reached for a value that has no case above. The "?" matches no word the schema reading
    // gives, so a new type shows up as a difference.
    return "?";
}

// --- the table ---

struct TableView
{
    // Both maps hold sets so that nothing is overwritten: an element matched exactly under one
    // parent and in any case under another ends up with two entries, which a test can see.
    std::map<ElementId, std::set<std::string>> parents;
    std::map<ElementId, std::set<std::string>> matches;
    // (element name, parent name) -> the element it stands for
    std::map<std::pair<std::string, std::string>, std::set<ElementId>> byPlace;
};

// Walks depth first from eId and notes every parent and child pair on the way.
void WalkTable(ElementId eId, TableView& view, std::set<ElementId>& seen)
{
    // An element met again is not walked a second time, so elements that nest in themselves end
    // the recursion. Nothing is lost, as the caller notes the new parent before it calls.
    if (!seen.insert(eId).second)
        return;
    const char* szParent = eId == elementDocument ? szDocumentParent : Vocabulary(eId).szName;
    for (const VocabularyChild& child : Vocabulary(eId).children)
    {
        view.parents[child.eId].insert(szParent);
        view.matches[child.eId].insert(child.eMatch == NameMatch::exact ? "exact" : "any case");
        // Two different elements with the same name under the same parent give a set of two here,
        // which EveryElementHasOnePlace reports.
        view.byPlace[{Vocabulary(child.eId).szName, szParent}].insert(child.eId);
        WalkTable(child.eId, view, seen);
    }
}

TableView Table()
{
    TableView view;
    std::set<ElementId> seen;
    WalkTable(elementDocument, view, seen);
    return view;
}

// bSchema selects whose idea of "required" applies. An attribute with bRequired set and a non-zero
// uiReadFor is optional for the schema but required for the reference.
AttributeMap TableAttributes(ElementId eId, bool bSchema)
{
    AttributeMap attributes;
    for (const VocabularyAttribute& attribute : Vocabulary(eId).attributes)
    {
        AttributeFacts& facts = attributes[attribute.szName];
        facts.szType = TypeWord(attribute.eType);
        // The schema makes an attribute required only where every variant requires it.
        facts.bRequired = attribute.bRequired && (!bSchema || attribute.uiReadFor == 0);
        for (size_t i = 0; i < ValueCount(attribute); ++i)
            facts.lsValues.insert(attribute.aszValues[i]);
    }
    return attributes;
}

// --- the schema ---

class SchemaView
{
public:
    // Works in two passes. The named types are collected first, because Element looks them up by
    // name and a schema may declare an element ahead of its type. When loading fails, places stays
    // empty and Loaded tells the caller.
    explicit SchemaView(const std::string& szPath) : m_doc(szPath.c_str())
    {
        m_bLoaded = m_doc.LoadFile();
        if (!m_bLoaded)
            return;
        // Top-level nodes without a name are passed over, as nothing could refer to them.
        for (const TiXmlElement* p = m_doc.RootElement()->FirstChildElement(); p;
             p = p->NextSiblingElement())
            if (const char* szName = p->Attribute("name"))
            {
                if (std::string(p->Value()) == "xs:complexType")
                    m_complexTypes[szName] = p;
                else if (std::string(p->Value()) == "xs:simpleType")
                    m_simpleTypes[szName] = p;
            }
        // The schema's top-level elements are those that may stand directly in the document; all
        // others are reached through the types of these.
        for (const TiXmlElement* p = m_doc.RootElement()->FirstChildElement("xs:element"); p;
             p = p->NextSiblingElement("xs:element"))
            Element(p, szDocumentParent);
    }

    bool Loaded() const { return m_bLoaded; }
    // (element name, parent name) -> attributes
    std::map<std::pair<std::string, std::string>, AttributeMap> places;

private:
    // Notes the attributes of one declaration under its name and parent, then goes on to the
    // children of its type. The same type used under two parents is read twice, once for each
    // place. A declaration needs both a name and a type attribute, since they are turned into
    // strings directly.
    void Element(const TiXmlElement* pDeclaration, const std::string& szParent)
    {
        const std::string szName = pDeclaration->Attribute("name");
        // Looking up an unknown name adds a null entry, which the check below takes as a type
        // without attributes or children. The place itself is noted all the same.
        const TiXmlElement* pType = m_complexTypes[pDeclaration->Attribute("type")];
        AttributeMap& attributes = places[{szName, szParent}];
        if (!pType)
            return;
        for (const TiXmlElement* p = pType->FirstChildElement("xs:attribute"); p;
             p = p->NextSiblingElement("xs:attribute"))
        {
            AttributeFacts& facts = attributes[p->Attribute("name")];
            // In XML Schema an attribute without "use" is optional, so a missing one counts as not
            // required.
            facts.bRequired = p->Attribute("use") && std::string(p->Attribute("use")) == "required";
            SimpleType(p->Attribute("type"), facts);
        }
        Children(pType, szName);
    }

    // Child declarations at any depth of all, choice and sequence groups.
    void Children(const TiXmlElement* pGroup, const std::string& szParent)
    {
        for (const TiXmlElement* p = pGroup->FirstChildElement(); p; p = p->NextSiblingElement())
        {
            // Attributes were read by Element already. Whatever else is not an element is taken
            // for a group and searched in turn.
            if (std::string(p->Value()) == "xs:element")
                Element(p, szParent);
            else if (std::string(p->Value()) != "xs:attribute")
                Children(p, szParent);
        }
    }

    // Follows a named type through its restrictions down to a built-in one. A type that lists
    // "main" and "background" on the base xs:string first adds the two values, then calls itself
    // with xs:string and, finding values, settles on "enum". A name it does not know gives a text
    // that equals none of the type words, so the comparison reports it.
    void SimpleType(const std::string& szType, AttributeFacts& facts)
    {
        // A string type with listed values is an enumeration. This works because the values are
        // added before the base type is looked at.
        if (szType == "xs:string")
            facts.szType = facts.lsValues.empty() ? "text" : "enum";
        else if (szType == "xs:int")
            facts.szType = "int";
        else if (szType == "xs:float")
            facts.szType = "float";
        else if (const TiXmlElement* pType = m_simpleTypes[szType])
        {
            const TiXmlElement* pRestriction = pType->FirstChildElement("xs:restriction");
            for (const TiXmlElement* p = pRestriction->FirstChildElement("xs:enumeration"); p;
                 p = p->NextSiblingElement("xs:enumeration"))
                facts.lsValues.insert(p->Attribute("value"));
            SimpleType(pRestriction->Attribute("base"), facts);
        }
        else
            facts.szType = "unknown type " + szType;
    }

    // Owns the nodes the two type maps point into, so it has to live as long as they do.
    TiXmlDocument m_doc;
    bool m_bLoaded = false;
    std::map<std::string, const TiXmlElement*> m_complexTypes;
    std::map<std::string, const TiXmlElement*> m_simpleTypes;
};

// --- the reference ---

std::vector<std::string> Cells(const std::string& szRow)
{
    // Takes a row that starts with "|". The row "| `x` | float | required | |" gives four cells:
    // `x` in its backquotes, float, required and an empty one. Nothing follows the last bar, so it
    // adds no fifth.
    std::vector<std::string> lsCells;
    // Dropping the leading bar keeps an empty cell from appearing at the front and shifting the
    // columns.
    std::stringstream row(szRow.substr(1));
    std::string szCell;
    while (std::getline(row, szCell, '|'))
    {
        size_t b = szCell.find_first_not_of(' '), e = szCell.find_last_not_of(' ');
        // A blank cell is kept as an empty string so that later cells keep their index.
        lsCells.push_back(b == std::string::npos ? "" : szCell.substr(b, e - b + 1));
    }
    return lsCells;
}

// Serves both the parents of a heading and the values of a table cell. The text "main",
// "background" with its quotes gives main and background without them.
std::set<std::string> Split(const std::string& szList)
{
    std::set<std::string> lsItems;
    std::stringstream list(szList);
    std::string szItem;
    while (std::getline(list, szItem, ','))
    {
        size_t b = szItem.find_first_not_of(" \""), e = szItem.find_last_not_of(" \"");
        // Unlike Cells this drops blank items, so an empty values cell gives an empty set, just as
        // an attribute without listed values has in the table.
        if (b != std::string::npos)
            lsItems.insert(szItem.substr(b, e - b + 1));
    }
    return lsItems;
}

// The sections of "## Elements": "### NAME in PARENT, PARENT", a "Name match:" line and an
// attribute table.
std::map<ElementKey, ElementFacts> Reference(const std::string& szText)
{
    // Reads line by line and keeps two things in mind: whether it is inside "## Elements" and
    // which section is open. A match line counts from its 13th character up to the first "." or
    // ";", or to the end of the line if it has neither, so words after that point may explain
    // further.
    std::map<ElementKey, ElementFacts> sections;
    std::istringstream text(szText);
    std::string szLine;
    bool bElements = false;
    ElementFacts* pCurrent = nullptr;
    while (std::getline(text, szLine))
    {
        // A "###" heading does not match here, as its third character is no space.
        if (szLine.rfind("## ", 0) == 0)
        {
            bElements = szLine == "## Elements";
            // Closing the section keeps tables of later chapters from being added to the last
            // element.
            pCurrent = nullptr;
        }
        else if (bElements && szLine.rfind("### ", 0) == 0)
        {
            // In "### CAMERA in CAMERASET" the " in " is found at 10, so the name is the 6
            // characters from 4 and the parents start at 14.
            size_t uiIn = szLine.find(" in ");
            ElementKey key{szLine.substr(4, uiIn - 4), Split(szLine.substr(uiIn + 4))};
            // Pointers to entries of a std::map stay valid while others are added, so pCurrent can
            // be kept across lines.
            pCurrent = &sections[key];
        }
        else if (pCurrent && szLine.rfind("Name match: ", 0) == 0)
            pCurrent->szMatch = szLine.substr(12, szLine.find_first_of(".;") - 12);
        else if (pCurrent && szLine.rfind("| `", 0) == 0)
        {
            // The row test asks for a backquote in the first cell, which leaves out the table's
            // heading and divider rows.
            std::vector<std::string> lsCells = Cells(szLine);
            // A row with too few columns is skipped; its attribute is then reported as missing by
            // the comparison with the table.
            if (lsCells.size() < 4)
                continue;
            // The name stands in backquotes in the table: `fov` has 5 characters, of which the
            // middle 3 are taken.
            AttributeFacts& facts =
                pCurrent->attributes[lsCells[0].substr(1, lsCells[0].size() - 2)];
            facts.szType = lsCells[1];
            // Any other wording in this column counts as optional.
            facts.bRequired = lsCells[2] == "required";
            facts.lsValues = Split(lsCells[3]);
        }
    }
    return sections;
}

// For failure messages. The parents come in the set's order, separated by spaces and not by commas
// as in the heading.
std::string KeyText(const ElementKey& key)
{
    std::string szText = key.first + " in";
    for (const std::string& szParent : key.second)
        szText += " " + szParent;
    return szText;
}
} // namespace

TEST(Vocabulary, EveryElementHasOnePlace)
{
    // A name under one parent stands for one element of the table, and every element is
    // reached from the document.
    TableView view = Table();
    for (const auto& place : view.byPlace)
        EXPECT_EQ(place.second.size(), 1u) << place.first.first << " in " << place.first.second;
    // The document itself is left out because it is the start of the walk and need not be
    // anybody's child.
    for (int i = elementDocument + 1; i < elementCount; ++i)
    {
        // The count is 0 or 1 in a map, so this asks whether the walk reached the element at all,
        // not how many parents it has.
        EXPECT_EQ(view.parents.count(ElementId(i)), 1u) << Vocabulary(ElementId(i)).szName;
        // One way of matching for each element, since a section of the reference has a single
        // "Name match" line.
        EXPECT_EQ(view.matches[ElementId(i)].size(), 1u) << Vocabulary(ElementId(i)).szName;
    }
}

TEST(Vocabulary, SchemaAgreesWithTheTable)
{
    SchemaView schema(VELTRASK_SOURCE_DIR "/docs/veltrask.xsd");
    ASSERT_TRUE(schema.Loaded());
    TableView view = Table();
    std::set<std::pair<std::string, std::string>> lsTablePlaces, lsSchemaPlaces;
    for (const auto& place : view.byPlace)
    {
        // Noted before the lookup, so a place the schema lacks is skipped here and still reported
        // by the comparison of the two sets at the end.
        lsTablePlaces.insert(place.first);
        auto it = schema.places.find(place.first);
        if (it == schema.places.end())
            continue;
        // Taking the first element of the set is enough while a place stands for one element,
        // which EveryElementHasOnePlace checks.
        AttributeMap expected = TableAttributes(*place.second.begin(), true);
        for (const auto& attribute : expected)
        {
            auto found = it->second.find(attribute.first);
            if (found == it->second.end())
                ADD_FAILURE() << place.first.first << " in " << place.first.second
                              << ": attribute \"" << attribute.first << "\" missing in the schema";
            else
                EXPECT_EQ(found->second, attribute.second)
                    << place.first.first << " in " << place.first.second << ", attribute \""
                    << attribute.first << "\"";
        }
        // The other direction: the loop above cannot notice an attribute that the schema has in
        // excess.
        for (const auto& attribute : it->second)
            EXPECT_EQ(expected.count(attribute.first), 1u)
                << place.first.first << " in " << place.first.second
                << ": the schema's attribute \"" << attribute.first << "\" is not in the table";
    }
    for (const auto& place : schema.places)
        lsSchemaPlaces.insert(place.first);
    // Compares the places in both directions at once, those missing in the schema and those it
    // adds.
    EXPECT_EQ(lsSchemaPlaces, lsTablePlaces);
}

TEST(Vocabulary, ReferenceAgreesWithTheTable)
{
    std::map<ElementKey, ElementFacts> sections =
        Reference(ReadFileText(VELTRASK_SOURCE_DIR "/docs/document-format.md"));
    TableView view = Table();
    std::set<ElementKey> lsTableKeys;
    for (const auto& element : view.parents)
    {
        // The key holds the complete set of parents, so a heading that forgets one parent counts
        // as a missing section and is also reported below as one too many.
        ElementKey key{Vocabulary(element.first).szName, element.second};
        lsTableKeys.insert(key);
        auto it = sections.find(key);
        if (it == sections.end())
        {
            ADD_FAILURE() << "no section \"### " << KeyText(key) << "\" in the reference";
            continue;
        }
        // Uses the first match word; a second one would already fail in EveryElementHasOnePlace.
        EXPECT_EQ(it->second.szMatch, *view.matches[element.first].begin()) << KeyText(key);
        AttributeMap expected = TableAttributes(element.first, false);
        // Equal numbers together with the search below, which finds every expected name, leave no
        // room for an extra attribute in the reference.
        EXPECT_EQ(it->second.attributes.size(), expected.size()) << KeyText(key);
        for (const auto& attribute : expected)
        {
            auto found = it->second.attributes.find(attribute.first);
            if (found == it->second.attributes.end())
                ADD_FAILURE() << KeyText(key) << ": attribute \"" << attribute.first
                              << "\" missing in the reference";
            else
                EXPECT_EQ(found->second, attribute.second)
                    << KeyText(key) << ", attribute \"" << attribute.first << "\"";
        }
    }
    // Finds sections left over in the reference, for example after an element was removed or
    // renamed.
    for (const auto& section : sections)
        EXPECT_EQ(lsTableKeys.count(section.first), 1u)
            << "the reference's section \"" << KeyText(section.first) << "\" is not in the table";
}

namespace
{
// Each top-level element of a document in a file of its own (a scene document may hold
// several SCENE elements, which XML allows only one at a time).
std::vector<std::string> SplitTopLevel(const TempDir& dir, const std::string& szPath)
{
    std::vector<std::string> lsFiles;
    TiXmlDocument doc(szPath.c_str());
    // EXPECT and not ASSERT, because a GoogleTest ASSERT returns without a value and this function
    // has one to return.
    EXPECT_TRUE(doc.LoadFile()) << szPath;
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is taken as the
    // name.
    std::string szBase = szPath.substr(szPath.rfind('/') + 1);
    int i = 0;
    for (const TiXmlElement* p = doc.FirstChildElement(); p; p = p->NextSiblingElement())
    {
        TiXmlPrinter printer;
        p->Accept(&printer);
        // The running number keeps the pieces of one document apart: harbour.xml gives
        // harbour.xml.0.xml, then harbour.xml.1.xml if it has a second element.
        lsFiles.push_back(dir.Write(szBase + "." + std::to_string(i++) + ".xml",
                                    "<?xml version=\"1.0\"?>\n" + printer.Str()));
    }
    return lsFiles;
}

// Checks all the files in one run, so a single status covers them: it is 0 when every file is
// valid. The option --noout keeps the documents themselves out of the output.
ProcessResult RunXmllint(const std::vector<std::string>& lsFiles, const std::string& szWorkDir)
{
    // The command goes through a shell, so each path stands in single quotes to remain one word
    // even with spaces in it.
    std::string szCommand = "xmllint --noout --schema '" VELTRASK_SOURCE_DIR "/docs/veltrask.xsd'";
    for (const std::string& szFile : lsFiles)
        szCommand += " '" + szFile + "'";
    return RunProcess("/bin/sh", {"-c", szCommand}, szWorkDir);
}
} // namespace

#ifndef _WIN32 // the schema is checked with xmllint, on the build machine
TEST(Vocabulary, SchemaAcceptsTheExamples)
{
    TempDir dir;
    std::vector<std::string> lsFiles;
    for (const char* szName : {"harbour.xml", "crate.xml", "sparks.xml"})
        for (const std::string& szFile : SplitTopLevel(dir, ExamplePath(szName)))
            lsFiles.push_back(szFile);
    // Makes sure the check below has its documents: with an element lost in splitting, xmllint
    // could still succeed on the rest. The number has to change along with the examples.
    ASSERT_EQ(lsFiles.size(), 5u); // three scenes and two objects
    ProcessResult result = RunXmllint(lsFiles, dir.Path());
    EXPECT_EQ(result.iStatus, 0) << result.szErr;
}
#endif

#ifndef _WIN32 // the schema is checked with xmllint, on the build machine
TEST(Vocabulary, SchemaRejectsMistakes)
{
    struct Mistake
    {
        const char* szXml;
        // The word xmllint must mention, so that a rejection for another reason does not pass as
        // the expected one.
        const char* szComplaint;
    };
    // Each document departs from the schema in one spot: an element name that is not listed, an
    // enumeration value with two letters swapped, and a text where a number belongs.
    const Mistake mistakes[] = {
        {"<ENTITY name=\"e\" static=\"false\"><TRANSFORMATION><TRANSLATION x=\"0\" y=\"0\" "
         "z=\"0\"/><ROTATION x=\"0\" y=\"0\" z=\"0\"/><SCALING x=\"1\" y=\"1\" z=\"1\"/>"
         "</TRANSFORMATION><CUSTOM_BOX/></ENTITY>",
         "CUSTOM_BOX"},
        {"<SCENE name=\"s\" type=\"mian\"/>", "mian"},
        {"<SCENE name=\"s\" type=\"main\"><CAMERASET><CAMERA name=\"c\"><SETTINGS fov=\"x\"/>"
         "</CAMERA></CAMERASET></SCENE>",
         "fov"},
    };
    TempDir dir;
    for (const Mistake& mistake : mistakes)
    {
        SCOPED_TRACE(mistake.szXml);
        ProcessResult result = RunXmllint({dir.Write("mistake.xml", mistake.szXml)}, dir.Path());
        // The status alone proves little, as a shell that cannot start xmllint also ends with an
        // error; the search for the complaint tells the two apart.
        EXPECT_NE(result.iStatus, 0);
        EXPECT_NE(result.szErr.find(mistake.szComplaint), std::string::npos) << result.szErr;
    }
}
#endif

// The numbers the view gives names: every name of the table has one, spelled exactly, so the
// walk and the writers find by number what they find by text; other spellings have none.
TEST(Vocabulary, EveryNameHasItsNumber)
{
    std::set<std::string> lsFolded;
    // Number 0 is left out; the names are counted from 1.
    for (unsigned i = 1; i < xmlNameCount; ++i)
    {
        const char* szName = XmlNameText(XmlName(i));
        EXPECT_EQ(FindXmlName(szName), XmlName(i)) << szName;
        // This lookup gets a pointer and no length, so 16 more bytes are kept readable behind the
        // name.
        std::string szPadded = std::string(szName) + std::string(16, '\0');
        EXPECT_EQ(FindXmlNameInText(szPadded.c_str()), XmlName(i)) << szName;
        std::string szFolded = szName;
        for (char& c : szFolded)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Set items compare without regard to case: a number stands for one spelling only.
        EXPECT_TRUE(lsFolded.insert(szFolded).second) << szName << " differs only in case";
    }
    for (size_t i = 0; i < elementCount; ++i)
    {
        const VocabularyElement& element = Vocabulary(ElementId(i));
        // The document entry is not an element in the XML text, so its name needs no number.
        if (i != elementDocument)
        {
            EXPECT_NE(FindXmlName(element.szName), xmlNameNone) << element.szName;
        }
        for (const VocabularyAttribute& attribute : element.attributes)
            EXPECT_NE(FindXmlName(attribute.szName), xmlNameNone)
                << element.szName << " " << attribute.szName;
    }
    // Prefixes, extensions and other spellings, also followed by bytes of the text.
    for (const char* szOther : {"", "TRANSFORM", "TRANSFORMATIONS", "Scene", "scene", "x1", "X",
                                "NULLOBJECTSE", "minxx", "shadowreceiverX", "LOD_MDL2"})
    {
        EXPECT_EQ(FindXmlName(szOther), xmlNameNone) << szOther;
        // Imitates a parser that ends names with a NUL inside the text: the rest of a tag follows
        // at once, and the lookup must not take these bytes as part of the name.
        std::string szInText =
            std::string(szOther) + '\0' + "x=\"1\" y=\"2\"/>" + std::string(16, '\0');
        EXPECT_EQ(FindXmlNameInText(szInText.c_str()), xmlNameNone) << szOther;
    }
    // A listed name cut short by its NUL, with the rest of the text after it.
    std::string szCut = std::string("minx") + '\0' + "miny=\"0\"" + std::string(16, '\0');
    // The bytes behind the NUL begin another listed name, yet the result must be the number of
    // "minx" alone.
    EXPECT_EQ(FindXmlNameInText(szCut.c_str()), attrMinX);
}
