// Conversions with either parser give the same results: every example, fixture and fuzzing
// seed, and every input on which the parsers' conversions ever disagreed, converts to the
// same output bytes, standard output, diagnostics and exit status with TinyXML and with the
// fast parser.
#include "testfiles.h"
#include "veltrask/veltrask.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace veltrask;

namespace
{
// Lists the files at any depth. A directory that cannot be opened gives an empty list and no
// exception, so the caller has to check that enough was found.
std::vector<std::string> FilesBelow(const std::string& szDirectory)
{
    std::vector<std::string> lsFiles;
    std::error_code ec;
    // Any error ends the walk, and the files found up to then are kept.
    for (std::filesystem::recursive_directory_iterator it(szDirectory, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file())
            lsFiles.push_back(it->path().string());
    // The order of a directory walk is unspecified; sorting makes every run go through the files
    // in the same order.
    std::sort(lsFiles.begin(), lsFiles.end());
    return lsFiles;
}

struct Converted
{
    // Not an exit status of a finished conversion, so a result that was never filled in stands
    // out.
    int iStatus = -1;
    std::string szOut;
    std::string szErr;
    // Left empty when the conversion wrote no such file, so a file written by one parser alone
    // shows up as a difference unless it has no bytes.
    std::vector<uint8_t> scene, object;
    bool bFellBack = false;
    std::string szFallbackReason;
};

// Both parsers are run through this with the same input and output names, so that nothing but the
// parser can change the messages.
Converted Convert(const TempDir& dir, const std::string& szInput, XmlBackend eBackend)
{
    Converted result;
    std::ostringstream out, err;
    {
        // The context writes to the two streams, so it lives in a block of its own and is gone
        // before their text is taken. Its fallback state has to be read inside the block.
        ConversionContext ctx(out, err);
        ctx.SetXmlBackend(eBackend);
        result.iStatus = ConvertFileReporting(ctx, szInput, dir.File("doc"));
        result.bFellBack = ctx.FellBack();
        result.szFallbackReason = ctx.FallbackReason();
    }
    result.szOut = out.str();
    result.szErr = err.str();
    // Whether a scene or an object comes out depends on the document, so both endings are tried.
    for (auto [szEnding, pBytes] :
         {std::pair{".scene", &result.scene}, {".object", &result.object}})
        if (FileExists(dir.File("doc") + szEnding))
        {
            *pBytes = ReadFileBytes(dir.File("doc") + szEnding);
            // The next conversion uses the same names; a file left here could be taken for its
            // output when it writes none.
            std::filesystem::remove(dir.File("doc") + szEnding);
        }
    return result;
}

TEST(ConversionSameness, EveryShippedAndKeptDocument)
{
    std::vector<std::string> lsFiles = ShippedDocuments();
    // The shipped documents stay at the front of the list, so an index below this number
    // identifies one when fallbacks are counted.
    const size_t uiShipped = lsFiles.size();
    for (const char* szDir :
         {VELTRASK_SOURCE_DIR "/fuzz/xmlseeds", VELTRASK_SOURCE_DIR "/fuzz/seeds-veltrask",
          VELTRASK_FIXTURES "/xmlview"})
        for (const std::string& szPath : FilesBelow(szDir))
            if (std::find(lsFiles.begin(), lsFiles.end(), szPath) == lsFiles.end())
                lsFiles.push_back(szPath);
    // FilesBelow is silent about a missing directory; this keeps the test from passing on a nearly
    // empty list.
    ASSERT_GE(lsFiles.size(), 50u);

    TempDir dir;
    const std::string szInput = dir.File("doc.xml");
    size_t uiConverted = 0, uiFellBack = 0, uiShippedFellBack = 0;
    for (size_t i = 0; i < lsFiles.size(); ++i)
    {
        const std::string& szPath = lsFiles[i];
        SCOPED_TRACE(szPath);
        // Every document is copied to the same doc.xml, whatever its own name and place.
        WriteFileBytes(szInput, ReadFileBytes(szPath));
        Converted tiny = Convert(dir, szInput, XmlBackend::tinyxml);
        Converted fast = Convert(dir, szInput, XmlBackend::fast);
        EXPECT_FALSE(tiny.bFellBack);
        EXPECT_EQ(fast.iStatus, tiny.iStatus);
        EXPECT_EQ(fast.szOut, tiny.szOut);
        EXPECT_EQ(fast.szErr, tiny.szErr);
        EXPECT_EQ(fast.scene, tiny.scene);
        EXPECT_EQ(fast.object, tiny.object);
        // The examples are valid documents (else this compares failure messages only).
        if (szPath.rfind(VELTRASK_SOURCE_DIR "/examples/", 0) == 0)
        {
            EXPECT_EQ(tiny.iStatus, 0) << tiny.szOut;
        }
        uiConverted += tiny.iStatus == 0 ? 1 : 0;
        // Falling back is allowed here as long as the results agree, so it is counted and printed
        // but is no failure.
        if (fast.bFellBack)
        {
            ++uiFellBack;
            uiShippedFellBack += i < uiShipped ? 1 : 0;
            std::cout << "fell back: " << szPath << " (" << fast.szFallbackReason << ")\n";
        }
    }
    std::cout << "documents: " << lsFiles.size() << ", converted: " << uiConverted
              << ", fell back to TinyXML: " << uiFellBack
              << " (examples and fixtures: " << uiShippedFellBack << " of " << uiShipped << ")\n";
}

// Processing instructions (an editor's, a tool's) no longer send a document to TinyXML: the
// fast parser reads it itself, to the same results.
TEST(ConversionSameness, InstructionsReadWithoutFallback)
{
    TempDir dir;
    const std::string szInput = dir.File("doc.xml");
    std::string szText = ReadFileText(VELTRASK_SOURCE_DIR "/examples/crate.xml");
    const size_t uiRoot = szText.find("<ENTITY");
    ASSERT_NE(uiRoot, std::string::npos);
    // The later position is filled first: inserting ahead of the root would shift it and make
    // uiRoot wrong. The first ">" after uiRoot ends the root's start tag, so this instruction
    // becomes the root's first child.
    szText.insert(szText.find('>', uiRoot) + 1, "\n  <?editor selection=\"3\"?>");
    szText.insert(uiRoot, "<?app version 2 ?>\n");
    dir.Write("doc.xml", szText);
    Converted tiny = Convert(dir, szInput, XmlBackend::tinyxml);
    Converted fast = Convert(dir, szInput, XmlBackend::fast);
    EXPECT_FALSE(fast.bFellBack) << fast.szFallbackReason;
    EXPECT_EQ(tiny.iStatus, 0) << tiny.szOut;
    EXPECT_EQ(fast.iStatus, 0);
    EXPECT_EQ(fast.szOut, tiny.szOut);
    EXPECT_EQ(fast.szErr, tiny.szErr);
    // Two empty results would also be equal, so the object must have bytes before the comparison
    // means anything.
    EXPECT_FALSE(fast.object.empty());
    EXPECT_EQ(fast.object, tiny.object);
}
} // namespace
