// Character references the parser stores as something else than their character: the
// conversion keeps its reading (the output is that of the value written as read) and warns
// with the value as read, the same with both parsers.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrask;

namespace
{
// An object whose model file name is szFilename, after szDeclaration (one line or none).
std::string ObjectDocument(const std::string& szDeclaration, const std::string& szFilename)
{
    ObjectDocumentXml doc;
    doc.szBefore = szDeclaration;
    doc.szModelFile = szFilename;
    return doc.Text();
}

TEST(CharacterReference, WarnsWithTheValueAsReadAndKeepsTheOutput)
{
    const std::string szUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string szLatin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    struct Case
    {
        std::string szDeclaration;
        std::string szFilename; // as written
        std::string szAsRead;   // as the parser reads it
        std::string szWarning;  // "" when none; after "doc.xml:" otherwise
    };
    const Case cases[] = {
        {"", "meshes/&#x4E00;.mesh", "meshes/",
         "7:27: warning: \"&#x4E00;\" in attribute \"filename\" is read as the byte 0x00, which "
         "ends the value: \"meshes/\" [-Wcharacter-reference]\n"},
        {"", "m&#x141;.mesh", "mA.mesh",
         "7:21: warning: \"&#x141;\" in attribute \"filename\" is read as the byte 0x41: "
         "\"mA.mesh\" [-Wcharacter-reference]\n"},
        {szLatin1, "caf&#233;.mesh", "caf\xE9.mesh", ""},
        {szUtf8, "a&#0;b.mesh", "a",
         "8:21: warning: \"&#0;\" in attribute \"filename\" is read as the byte 0x00, which ends "
         "the value: \"a\" [-Wcharacter-reference]\n"},
        {szUtf8, "m&#xD800;.mesh", "m\xED\xA0\x80.mesh",
         "8:21: warning: \"&#xD800;\" in attribute \"filename\" is read as the bytes ED A0 80, "
         "which are not UTF-8: \"m\\xED\\xA0\\x80.mesh\" [-Wcharacter-reference]\n"},
        {szUtf8, "m&#x200000;.mesh", "m.mesh",
         "8:21: warning: \"&#x200000;\" in attribute \"filename\" is read as nothing: "
         "\"m.mesh\" [-Wcharacter-reference]\n"},
        {szUtf8, "&#x4E00;&#x10FFFF;.mesh", "\xE4\xB8\x80\xF4\x8F\xBF\xBF.mesh", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szFilename);
        TempDir dir;
        dir.Write("doc.xml", ObjectDocument(c.szDeclaration, c.szFilename));
        dir.Write("read.xml", ObjectDocument(c.szDeclaration, c.szAsRead));
        ProcessResult asRead = RunVeltraskProcess({"read.xml"}, dir.Path());
        ASSERT_EQ(asRead.iStatus, 0) << asRead.szErr;
        EXPECT_EQ(asRead.szErr, "");
        const std::vector<uint8_t> expected = ReadFileBytes(dir.File("read.object"));
        for (const char* szParser : {"fast", "tinyxml"})
        {
            SCOPED_TRACE(szParser);
            ProcessResult result =
                RunVeltraskProcess({"--xml-parser", szParser, "doc.xml"}, dir.Path());
            EXPECT_EQ(result.iStatus, 0);
            EXPECT_EQ(result.szErr, c.szWarning.empty() ? "" : "doc.xml:" + c.szWarning);
            EXPECT_TRUE(ReadFileBytes(dir.File("doc.object")) == expected)
                << "the output differs from that of the value written as read";
        }
    }
}
} // namespace
