// Documents the parser misreads without saying so, and outputs too long for their format:
// the command line names the fault, and what converts today converts to the same bytes.
#include "testfiles.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace veltrask;

namespace
{
// N counts the terminating NUL of the literal, hence N - 1. Taking the array by reference keeps
// embedded NUL bytes, at which a string built from a plain pointer would end: Bytes("\0\x01\x02
// junk") has 8 bytes, not 0.
template <size_t N> std::string Bytes(const char (&szLiteral)[N])
{
    return std::string(szLiteral, N - 1);
}

const std::string szObject = ObjectDocumentXml().Text();

// szText in UTF-16 or UTF-32 (its characters are ASCII), little- or big-endian.
std::string Widen(const std::string& szText, size_t uiWidth, bool bBigEndian)
{
    std::string szWide;
    for (char c : szText)
    {
        std::string szUnit(uiWidth, '\0');
        // One byte of each unit carries the character and the others stay 0. With width 2, '<'
        // becomes 3C 00 in little-endian and 00 3C in big-endian order.
        szUnit[bBigEndian ? uiWidth - 1 : 0] = c;
        szWide += szUnit;
    }
    return szWide;
}

std::string LoadFailure(const std::string& szDescription)
{
    return "Could not load scene or object file. Error='" + szDescription + "'. Exiting.\n";
}

// Takes the count as text and places it in the attribute unchanged. A few hundred bytes of input
// can thus ask for gigabytes of output.
std::string SubMeshDocument(const char* szMeshCount)
{
    return std::string(
               "<ENTITY name=\"grid\" static=\"false\"><TRANSFORMATION>"
               "<TRANSLATION x=\"0\" y=\"0\" z=\"0\"/><ROTATION x=\"0\" y=\"0\" z=\"0\"/>"
               "<SCALING x=\"1\" y=\"1\" z=\"1\"/></TRANSFORMATION><LOD_SUBMESH meshCount=\"") +
           szMeshCount +
           "\"><LODLEVEL index=\"0\" start=\"0\" end=\"10\"/></LOD_SUBMESH></ENTITY>\n";
}
} // namespace

TEST(HostileInput, LoadMessagesSayWhatIsWrong)
{
    struct Case
    {
        const char* szName;
        std::string szBytes;
        std::string szOut;
        std::string szErr;
    };
    const std::string szUtf16 = "UTF-16 documents are not supported; save the document as UTF-8";
    const std::string szUtf32 = "UTF-32 documents are not supported; save the document as UTF-8";
    // The tag name, the space, name= and the quote take columns 1 to 14, "cr" takes 15 and 16, so
    // the NUL lies in column 17.
    const std::string szNul = Bytes("<ENTITY name=\"cr\0ate\" static=\"false\"/>");
    const Case cases[] = {
        {"UTF-16 LE with its mark", "\xFF\xFE" + Widen(szObject, 2, false), LoadFailure(szUtf16),
         "doc.xml: "},
        {"UTF-16 BE without a mark", Widen(szObject, 2, true), LoadFailure(szUtf16), "doc.xml: "},
        {"UTF-16 LE without a mark", Widen(szObject, 2, false), LoadFailure(szUtf16), "doc.xml: "},
        {"UTF-32 LE with its mark", Bytes("\xFF\xFE\0\0") + Widen(szObject, 4, false),
         LoadFailure(szUtf32), "doc.xml: "},
        {"UTF-32 BE without a mark", Widen(szObject, 4, true), LoadFailure(szUtf32), "doc.xml: "},
        {"NUL byte in a value", szNul,
         LoadFailure("not a text document (NUL byte at line 1, column 17)"), "doc.xml:1:17: "},
        {"binary file", Bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"),
         LoadFailure("not a text document (NUL byte at line 3, column 1)"), "doc.xml:3:1: "},
        {"DOCTYPE with an internal subset",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE ENTITY [\n  <!ELEMENT ENTITY ANY>\n]>\n" +
             std::string(szObject),
         LoadFailure("DOCTYPE with an internal DTD subset at line 2, column 1 is not supported; "
                     "remove the [...] part"),
         "doc.xml:2:1: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        dir.Write("doc.xml", c.szBytes);
        ProcessResult result = RunVeltraskProcess({"doc.xml"}, dir.Path());
        EXPECT_EQ(result.iStatus, 1);
        EXPECT_EQ(result.szOut, c.szOut);
        // The same message as one diagnostic line at the place it names.
        std::string szLine = c.szOut.substr(0, c.szOut.size() - 1);
        // The line break cut off above is put back here, after the location and "error: " have
        // been set before the message.
        EXPECT_EQ(result.szErr, c.szErr + "error: " + szLine + "\n");
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.xml"});
    }
}

TEST(HostileInput, DocumentsThatLoadKeepTheirOutput)
{
    // Each variant reads as the plain document and gives its bytes, silently.
    TempDir plainDir;
    plainDir.Write("doc.xml", szObject);
    ASSERT_EQ(RunVeltraskProcess({"doc.xml"}, plainDir.Path()).iStatus, 0);
    const std::vector<uint8_t> plain = ReadFileBytes(plainDir.File("doc.object"));
    // Keeps the comparisons below from passing on two empty results.
    ASSERT_FALSE(plain.empty());

    struct Case
    {
        const char* szName;
        std::string szBytes;
    };
    // These are the accepted neighbours of refused documents: a NUL behind the root element
    // instead of inside a value, and a DOCTYPE whose internal subset is empty or absent. An
    // unknown entity inside a comment must not cause a warning, as standard error has to stay
    // empty.
    const Case cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF" + std::string(szObject)},
        {"bytes after a NUL behind the document", szObject + Bytes("\0\x01\x02 junk")},
        {"DOCTYPE with an external id",
         "<!DOCTYPE ENTITY SYSTEM \"entity.dtd\">\n" + std::string(szObject)},
        {"DOCTYPE with an empty internal subset",
         "<!DOCTYPE ENTITY [ ]>\n" + std::string(szObject)},
        {"unknown entity in a comment", std::string("<!-- &unknown; -->\n") + szObject},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        dir.Write("doc.xml", c.szBytes);
        ProcessResult result = RunVeltraskProcess({"doc.xml"}, dir.Path());
        EXPECT_EQ(result.iStatus, 0);
        EXPECT_EQ(result.szOut, "");
        EXPECT_EQ(result.szErr, "");
        EXPECT_EQ(ReadFileBytes(dir.File("doc.object")), plain);
    }
}

TEST(HostileInput, UnknownEntityIsReportedAndReadAsTheParserReadsIt)
{
    // The parser drops the '&' of "&boxes;": the output is that of "boxes;".
    const std::string szWithEntity = "<ENTITY name=\"crate\" static=\"false\">\n"
                                     "  <TRANSFORMATION><TRANSLATION x=\"1\" y=\"2\" "
                                     "z=\"3\"/><ROTATION x=\"0\" y=\"0\" z=\"0\"/>"
                                     "<SCALING x=\"1\" y=\"1\" z=\"1\"/></TRANSFORMATION>\n"
                                     "  <MODEL filename=\"crates&amp;&boxes;.mdl\"/> & more\n"
                                     "</ENTITY>\n";
    std::string szAsRead = szWithEntity;
    // Removes only the '&'. Searching for the full "&boxes;" avoids the '&' of "&amp;" just before
    // it, which is a known entity and must stay.
    szAsRead.replace(szAsRead.find("&boxes;"), 1, "");
    // Turns " & " into a single space, so "/> & more" becomes "/> more".
    szAsRead.replace(szAsRead.find(" & more"), 3, " ");

    TempDir dir;
    dir.Write("entity.xml", szWithEntity);
    dir.Write("asread.xml", szAsRead);
    ProcessResult result = RunVeltraskProcess({"entity.xml"}, dir.Path());
    EXPECT_EQ(result.iStatus, 0);
    EXPECT_EQ(result.szOut, "");
    // Column 31 follows from 19 characters up to the opening quote, 6 for "crates" and 5 for
    // "&amp;". The second '&' stands in column 46, after the end of the tag and a space. Warnings
    // change neither the status nor standard output.
    EXPECT_EQ(result.szErr,
              "entity.xml:3:31: warning: unknown entity '&boxes;' is read as 'boxes;' (write "
              "'&amp;' for a literal '&') [-Wunknown-entity]\n"
              "entity.xml:3:46: warning: '&' that starts no entity reference is dropped (write "
              "'&amp;' for a literal '&') [-Wunknown-entity]\n");
    ProcessResult asRead = RunVeltraskProcess({"asread.xml"}, dir.Path());
    EXPECT_EQ(asRead.iStatus, 0);
    // The rewritten document must load without warnings, or it would be no reference for the
    // bytes.
    EXPECT_EQ(asRead.szErr, "");
    std::vector<uint8_t> bytes = ReadFileBytes(dir.File("entity.object"));
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, ReadFileBytes(dir.File("asread.object")));
}

#ifndef _WIN32 // POSIX only: see the Windows tests beside them
TEST(HostileInput, OutputTooLongForItsLengthFieldFailsBeforeItIsWritten)
{
    // Under a 4 MB file size limit: 2 billion submeshes (16 GB of ranges) are refused
    // before the ranges are written; 100 million (800 MB) fit the format and are written
    // until the limit stops them.
    struct Case
    {
        const char* szMeshCount;
        const char* szOut;
    };
    // At 8 bytes a range, the second row needs 4294967280 bytes, 15 below the largest 32-bit
    // value. The ranges alone would fit, but the rest of the chunk takes it over the limit, so the
    // check must count the whole chunk. 2000000000 itself still fits a signed 32-bit integer, so
    // the count is not what fails.
    const Case cases[] = {
        {"2000000000", "ERROR: Unable to write output file grid.object: chunk 'ENTY' would be "
                       "longer than its 32-bit length field can hold\n"},
        {"536870910", "ERROR: Unable to write output file grid.object: chunk 'ENTY' would be "
                      "longer than its 32-bit length field can hold\n"},
        {"100000000", "ERROR: Unable to write to output file grid.object: File too large\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szMeshCount);
        TempDir dir;
        dir.Write("grid.xml", SubMeshDocument(c.szMeshCount));
        // The trap turns the signal for an exceeded limit into a failed write, and the program
        // inherits it through exec. The wording of the message then tells a refusal before writing
        // from a write that was stopped.
        ProcessResult result = RunProcess(
            "/bin/sh",
            {"-c", std::string("trap '' XFSZ; ulimit -f 8192; exec ") + VELTRASK_EXE + " grid.xml"},
            dir.Path());
        EXPECT_EQ(result.iStatus, 1);
        EXPECT_EQ(result.szOut, c.szOut);
        // Holds for the third row too, where part of the output was already written when the limit
        // struck.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"grid.xml"});
    }
}
#endif
