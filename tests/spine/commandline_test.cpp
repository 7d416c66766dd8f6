// The options mode of the command line, run as real processes in temporary directories:
// unusable command lines, --help and --version, output choice, directories as inputs,
// keep-going, parallel jobs against one job, diagnostics in both formats, the warning
// policy and the progress counter.
#include "chunkexpect.h"
#include "testfiles.h"
#include "veltrask/commandline.h"
#include "veltrask/veltrask.h"
#include "veltrask/veltrask_version.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <tinyxml.h>

using namespace veltrask;

namespace
{
const std::string szUsageText =
    "You have to specify a file to convert like: \n"
    "Veltrask c:\\SampleDir\\SampleScene.xml \n"
    "Or without parameter to convert all files in current directory : \n"
    "Veltrask \n";

// The example documents are read once, while the program's static objects are set up, and then
// shared by the tests below. crate.xml is an object document and harbour.xml a scene document, so
// between them they cover both output endings.
const std::string szObject = ReadFileText(ExamplePath("crate.xml"));
const std::string szScene = ReadFileText(ExamplePath("harbour.xml"));
// Well-formed XML whose root is neither a scene nor an entity. Parsing succeeds and the conversion
// then fails with a message that has no line or column, which is why the expected diagnostics for
// it start with the bare file name.
const std::string szNoRoot = "<LEVEL/>\n";
// A requirement check fails: an object document must be dynamic.
const std::string szStaticObject = "<ENTITY name=\"c\" static=\"true\"/>\n";

// harbour.xml with a comment and an unknown element in its first entity set: two
// "Unknown node type!" reports that do not stop the conversion.
std::string SceneWithUnknownNodes()
{
    // Works on a copy, because other tests compare against the unmodified szScene.
    std::string szXml = szScene;
    // The insertion point is the character right after the first opening tag. The example must
    // contain that tag spelled exactly so, without attributes, since the result of find is used
    // unchecked.
    size_t uiAt = szXml.find("<ENTITYSET>") + std::string("<ENTITYSET>").size();
    // The comment stays on the line of the opening tag, while ODD gets a new line after one tab.
    // ODD is therefore always at column 2, and the two reports fall on different lines.
    szXml.insert(uiAt, "<!-- c -->\n\t<ODD/>");
    return szXml;
}

// Gives the 1-based line of the first occurrence of a text by counting the newlines in front of
// it: for "b" in "a\nb" there is one, so the result is "2". Expected messages built this way
// survive edits to the example documents.
std::string LineOf(const std::string& szXml, const std::string& szText)
{
    // The text must occur in the document; the position goes straight into iterator arithmetic.
    size_t uiAt = szXml.find(szText);
    return std::to_string(1 + std::count(szXml.begin(), szXml.begin() + long(uiAt), '\n'));
}

// Lists the plain names directly inside one directory, without descending. The tests use it for
// subdirectories, next to TempDir's own listing of the top level.
std::vector<std::string> Entries(const std::string& szDir)
{
    std::vector<std::string> lsNames;
    for (const auto& entry : std::filesystem::directory_iterator(szDir))
        lsNames.push_back(entry.path().filename().string());
    // A directory iterator returns entries in an unspecified order, so they are sorted before
    // being compared with a fixed list.
    std::sort(lsNames.begin(), lsNames.end());
    return lsNames;
}

// The output of the one-argument form for this document.
std::vector<uint8_t> OneArgumentConversion(const std::string& szXml, const char* szEnding)
{
    // Serves as the reference for the options mode: the same text is converted in a directory of
    // its own and the bytes are read back before that directory goes out of scope. The ending has
    // to match the kind of document, since the converter chooses the output name itself here.
    TempDir dir;
    dir.Write("doc.xml", szXml);
    ProcessResult result = RunVeltraskProcess({"doc.xml"}, dir.Path());
    EXPECT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    return ReadFileBytes(dir.File(std::string("doc") + szEnding));
}
} // namespace

// --- unusable command lines ---

TEST(OptionsMode, UnusableCommandLinesExitTwoWithOneLine)
{
    // Each row is a complete argument list that has to be refused before any conversion starts.
    // The label appears in the trace, so a failure names its row.
    struct Case
    {
        const char* szLabel;
        std::vector<std::string> lsArgs;
    };
    // Rows that name a.xml, b.xml or dir refer to things that really exist in the test directory.
    // A missing input can therefore not be the reason for the refusal. The -j rows cover text, a
    // sign, trailing characters, a number too big for 32 bits and one that is merely over the
    // limit.
    const Case cases[] = {
        {"unknown option", {"--bogus", "a.xml"}},
        {"unknown short option", {"-x", "a.xml"}},
        {"no input", {"-k"}},
        {"-o with two inputs", {"-o", "out.object", "a.xml", "b.xml"}},
        {"-o with a directory", {"-o", "out.object", "dir"}},
        {"-o and -d together", {"-o", "out.object", "-d", "outdir", "a.xml"}},
        {"-o without a value", {"a.xml", "-o"}},
        {"-j not a number", {"-j", "x", "a.xml"}},
        {"-j negative", {"-j", "-1", "a.xml"}},
        {"-j with trailing text", {"-j", "4x", "a.xml"}},
        {"-j too large", {"-j", "99999999999", "a.xml"}},
        {"-j above the limit", {"-j", "5000", "a.xml"}},
        {"unknown diagnostics format", {"--diagnostics-format", "xml", "a.xml"}},
        {"-Werror= without a code", {"-Werror=", "a.xml"}},
        {"-Wno- without a code", {"-Wno-", "a.xml"}},
        {"unknown XML parser", {"--xml-parser", "expat", "a.xml"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        TempDir dir;
        dir.Write("a.xml", szObject);
        dir.Write("b.xml", szObject);
        // The directory holds one convertible document, so the "-o with a directory" row is
        // refused because of the directory itself, not because there is nothing in it.
        ASSERT_TRUE(MakeFolder(dir.File("dir")));
        dir.Write("dir/c.xml", szObject);
        ProcessResult result = RunVeltraskProcess(c.lsArgs, dir.Path());
        // Status 2 is kept for command lines that cannot be used; a document that fails to convert
        // gives status 1 in the tests further down.
        EXPECT_EQ(result.iStatus, 2);
        EXPECT_EQ(result.szOut, "");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" check.
        EXPECT_EQ(result.szErr.rfind("veltrask: error: ", 0), 0u) << result.szErr;
        // One newline in total, together with the check below that it is the last character, means
        // exactly one complete line.
        EXPECT_EQ(std::count(result.szErr.begin(), result.szErr.end(), '\n'), 1) << result.szErr;
        EXPECT_EQ(result.szErr.back(), '\n');
        // Nothing converted, nothing created.
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.xml", "b.xml", "dir"}));
    }
}

// Runs each document through both parsers and demands the same status, output, messages and bytes,
// for failing documents as well as for good ones.
TEST(OptionsMode, EitherXmlParserGivesTheSameRun)
{
    struct Case
    {
        const char* szLabel;
        std::string szXml;
        const char* szOneArgumentEnding; // the one-argument conversion whose bytes the output has;
                                         // null: fails
    };
    const Case cases[] = {
        {"object", szObject, ".object"},
        {"scene", szScene, ".scene"},
        // The fast parser hands these to TinyXML.
        {"processing instruction after the document", szObject + "<?pi x?>\n", ".object"},
        {"duplicate attribute", "<ENTITY type=\"model\" type=\"effect\"/>", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        // Index 0 holds the TinyXML run and index 1 the fast one, in the order of aszParsers.
        ProcessResult aResults[2];
        std::vector<uint8_t> aBytes[2];
        const char* aszParsers[] = {"tinyxml", "fast"};
        for (int i = 0; i < 2; ++i)
        {
            // A new directory for each parser keeps the second run from finding the output of the
            // first. The input has the same name in both, so messages that quote it can be
            // compared literally.
            TempDir dir;
            dir.Write("doc.xml", c.szXml);
            aResults[i] =
                RunVeltraskProcess({"--xml-parser", aszParsers[i], "doc.xml"}, dir.Path());
            // A null ending marks a document that must fail; nothing but the input may then be in
            // the directory.
            if (c.szOneArgumentEnding)
                aBytes[i] = ReadFileBytes(dir.File(std::string("doc") + c.szOneArgumentEnding));
            else
                EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.xml"});
        }
        // The TinyXML run is checked against the expected status, and the fast run is then checked
        // against the TinyXML run. Two parsers failing in the same wrong way would be caught here.
        EXPECT_EQ(aResults[0].iStatus, c.szOneArgumentEnding ? 0 : 1);
        EXPECT_EQ(aResults[1].iStatus, aResults[0].iStatus);
        EXPECT_EQ(aResults[1].szOut, aResults[0].szOut);
        EXPECT_EQ(aResults[1].szErr, aResults[0].szErr);
        if (c.szOneArgumentEnding)
        {
            // Same chain for the bytes: TinyXML in options mode equals the one-argument form, and
            // the fast parser equals TinyXML.
            EXPECT_EQ(aBytes[0], OneArgumentConversion(c.szXml, c.szOneArgumentEnding));
            EXPECT_EQ(aBytes[1], aBytes[0]);
        }
    }
}

TEST(OptionsMode, HelpAndVersion)
{
    TempDir dir;
    // Both spellings must print the help to standard output with status 0, although no input is
    // given; without a help option a missing input is an error with status 2.
    for (const char* szHelp : {"-h", "--help"})
    {
        ProcessResult help = RunVeltraskProcess({szHelp}, dir.Path());
        EXPECT_EQ(help.iStatus, 0);
        EXPECT_EQ(help.szOut.rfind("Usage: veltrask [OPTIONS] INPUT...\n", 0), 0u) << help.szOut;
        // Looks for the option spellings anywhere in the text, leaving its layout free. The blank
        // in "-w " matters: without it the search would already be satisfied by the tail of
        // "--werror".
        for (const char* szOption :
             {"-o,--output FILE", "-d,--output-dir DIR", "-k,--keep-going", "-j,--jobs N",
              "-q,--quiet", "--keep-unchanged", "--diagnostics-format FORMAT:{text,json}", "-w ",
              "-W <code>|no-<code>|error[=<code>]", "--werror", "--version"})
            EXPECT_NE(help.szOut.find(szOption), std::string::npos) << szOption;
        EXPECT_EQ(help.szErr, "");
    }
    ProcessResult version = RunVeltraskProcess({"--version"}, dir.Path());
    EXPECT_EQ(version.iStatus, 0);
    EXPECT_EQ(version.szOut, std::string("veltrask ") + VELTRASK_VERSION + "\n");
    EXPECT_EQ(version.szErr, "");
    // Neither help nor version may leave a file behind.
    EXPECT_TRUE(dir.Entries().empty());
}

// --- where outputs go ---

TEST(OptionsMode, OutputFileAndItsKind)
{
    // Tries -o with matching, neutral and contradicting endings.
    struct Case
    {
        const char* szLabel;
        const std::string& szXml;
        const char* szOutput;
        int iStatus;
        std::string szErr;               // the whole standard error
        const char* szOneArgumentEnding; // the one-argument conversion whose bytes the output has
    };
    // An ending that belongs to neither kind, such as .bin, is accepted and the document decides
    // the content. Only the ending of the other kind is refused. That counts as a failure of the
    // document, with status 1 and the position of its root element, not as an unusable command
    // line.
    const Case cases[] = {
        {"object to .object", szObject, "built/crate.object", 0, "", ".object"},
        {"scene to .scene", szScene, "built/level.scene", 0, "", ".scene"},
        {"object to another ending", szObject, "built/crate.bin", 0, "", ".object"},
        {"scene to .object", szScene, "built/level.object", 1,
         "doc.xml:" + LineOf(szScene, "<SCENE") +
             ":1: error: output built/level.object ends in \".object\" but the document is a "
             "scene document [SCENE \"harbour_sky\"]\n",
         nullptr},
        {"object to .scene", szObject, "built/crate.scene", 1,
         "doc.xml:3:1: error: output built/crate.scene ends in \".scene\" but the document is "
         "an object document [ENTITY \"crate_small\"]\n",
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        TempDir dir;
        dir.Write("doc.xml", c.szXml);
        // The folder and an earlier output are in place before the run, so a success has to
        // replace existing content and a failure has to leave it alone.
        ASSERT_TRUE(MakeFolder(dir.File("built")));
        // An earlier output of that name stays as it was when the conversion fails.
        dir.Write(c.szOutput, "previous");
        ProcessResult result = RunVeltraskProcess({"-o", c.szOutput, "doc.xml"}, dir.Path());
        EXPECT_EQ(result.iStatus, c.iStatus);
        EXPECT_EQ(result.szErr, c.szErr);
        // The top level must be unchanged in both outcomes: with -o, no doc.object or doc.scene
        // may appear beside the input.
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"built", "doc.xml"}));
        // A null ending marks the rows in which the conversion is refused.
        if (c.szOneArgumentEnding)
        {
            EXPECT_EQ(result.szOut, "Converted: doc.xml -> " + std::string(c.szOutput) + "\n");
            EXPECT_EQ(ReadFileBytes(dir.File(c.szOutput)),
                      OneArgumentConversion(c.szXml, c.szOneArgumentEnding));
        }
        else
        {
            EXPECT_EQ(result.szOut, "");
            EXPECT_EQ(ReadFileText(dir.File(c.szOutput)), "previous");
            // Skips the six characters of "built/", so "built/level.object" becomes
            // "level.object". Seeing that name alone shows that no temporary file stayed next to
            // it.
            EXPECT_EQ(Entries(dir.File("built")), std::vector<std::string>{c.szOutput + 6});
        }
    }
}

TEST(OptionsMode, OutputDirectoryIsCreatedAndTakesTheFileNames)
{
    TempDir dir;
    dir.Write("crate.xml", szObject);
    ASSERT_TRUE(MakeFolder(dir.File("maps")));
    // The extra dot checks that just the last ending is replaced: harbour.final.xml becomes
    // harbour.final.scene.
    dir.Write("maps/harbour.final.xml", szScene);
    // Neither out nor out/nested exists yet, so both levels have to be created. The inputs come
    // from different folders, and the expected paths show that the maps part is dropped.
    ProcessResult result =
        RunVeltraskProcess({"-d", "out/nested", "crate.xml", "maps/harbour.final.xml"}, dir.Path());
    EXPECT_EQ(result.iStatus, 0) << result.szErr;
    EXPECT_EQ(result.szOut,
              "Converted: crate.xml -> out/nested/crate.object\n"
              "Converted: maps/harbour.final.xml -> out/nested/harbour.final.scene\n");
    // The summary goes to standard error, which keeps standard output to one line per converted
    // document. It appears here without -k because there are two inputs.
    EXPECT_EQ(result.szErr, "2 converted, 0 failed\n");
    EXPECT_EQ(Entries(dir.File("out/nested")),
              (std::vector<std::string>{"crate.object", "harbour.final.scene"}));
    EXPECT_EQ(ReadFileBytes(dir.File("out/nested/crate.object")),
              OneArgumentConversion(szObject, ".object"));
    // With -d nothing is written beside the input.
    EXPECT_EQ(Entries(dir.File("maps")), std::vector<std::string>{"harbour.final.xml"});
}

TEST(OptionsMode, TwoInputsForOneOutputFailTheSecond)
{
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir.File("a")));
    ASSERT_TRUE(MakeFolder(dir.File("b")));
    dir.Write("a/crate.xml", szObject);
    // The second document has the same file name but different content, so the byte comparison at
    // the end can tell which of the two ended up in the output.
    dir.Write("b/crate.xml", ReadFileText(ExamplePath("sparks.xml")));
    // Both directories lead to out/crate.object. With -k the run goes on to the second input and
    // has to notice the clash there instead of overwriting the first result.
    ProcessResult result = RunVeltraskProcess({"-k", "-d", "out", "a", "b"}, dir.Path());
    EXPECT_EQ(result.iStatus, 1);
    EXPECT_EQ(result.szOut, "Converted: a/crate.xml -> out/crate.object\n");
    EXPECT_EQ(result.szErr, "b/crate.xml: error: output out/crate.object was already written for "
                            "a/crate.xml in this run\n"
                            "1 converted, 1 failed\n");
    EXPECT_EQ(ReadFileBytes(dir.File("out/crate.object")),
              OneArgumentConversion(szObject, ".object"));
}

TEST(OptionsMode, DirectoryStandsForItsXmlFilesInPathOrder)
{
    TempDir dir;
    // The parent comes first, because each folder is made inside an existing one. d/e.xml is a
    // directory that is named like a document: it has to be searched for documents, not converted.
    for (const char* szSub : {"d", "d/a", "d/e.xml", "d/z"})
        ASSERT_TRUE(MakeFolder(dir.File(szSub)));
#ifdef _WIN32
    const char* const szUpper = "D"; // b.xml and B.xml are one file on Windows
#else
    const char* const szUpper = "B";
#endif
    const std::string szUpperName = std::string("d/") + szUpper;
    // The files are written in a different order from the one expected later, so the order of
    // creation cannot pass for path order.
    for (std::string szName :
         {std::string("d/b.xml"), std::string("d/a.xml"), std::string("d/a/z.xml"),
          std::string("d/a-b.xml"), szUpperName + ".xml", std::string("d/e.xml/f.xml"),
          std::string("d/z/y.xml")})
        dir.Write(szName, szObject);
    // Not documents of the directory: other endings, and what only looks like one.
    dir.Write("d/c.XML", "not converted");
    dir.Write("d/notes.xml.bak", "not converted");
    dir.Write("d/z/readme.txt", "not converted");
    // A link to nothing is no document (made where the system lets links be made).
    std::error_code ec;
    // The overload with an error code does not throw where links are not permitted; the test then
    // simply runs without the link. The target is relative to d, where no missing.xml exists.
    std::filesystem::create_symlink("missing.xml", dir.File("d/dangling.xml"), ec);

    // -q removes the "Converted" lines but neither errors nor the summary. The nonexistent file is
    // last on the command line, so the documents of the directory come before the first failure
    // and are converted even without -k.
    ProcessResult result = RunVeltraskProcess({"-q", "d", "extra.xml"}, dir.Path());
    EXPECT_EQ(result.iStatus, 1); // extra.xml does not exist
    EXPECT_EQ(result.szOut, "");
    for (std::string szName :
         {szUpperName + ".object", std::string("d/a-b.object"), std::string("d/a.object"),
          std::string("d/a/z.object"), std::string("d/b.object"), std::string("d/e.xml/f.object"),
          std::string("d/z/y.object")})
        EXPECT_TRUE(FileExists(dir.File(szName))) << szName;
    // Seven converted and one failed accounts for every real document plus extra.xml. A dangling
    // link or a directory taken for a document would raise the second number.
    EXPECT_EQ(result.szErr, "extra.xml: error: Could not load scene or object file. Error='Failed "
                            "to open file'. Exiting. (No such file or directory)\n"
                            "7 converted, 1 failed\n");

    // The order shows in the progress lines.
    ProcessResult again = RunVeltraskProcess({"-j", "1", "d"}, dir.Path());
    EXPECT_EQ(again.iStatus, 0);
    // The order is that of the characters in the whole path. Upper case sorts before lower case,
    // and '-' before '.' before '/', which puts a-b.xml first, then a.xml, then a/z.xml.
    EXPECT_EQ(again.szOut, "Converted: " + szUpperName + ".xml -> " + szUpperName +
                               ".object\n"
                               "Converted: d/a-b.xml -> d/a-b.object\n"
                               "Converted: d/a.xml -> d/a.object\n"
                               "Converted: d/a/z.xml -> d/a/z.object\n"
                               "Converted: d/b.xml -> d/b.object\n"
                               "Converted: d/e.xml/f.xml -> d/e.xml/f.object\n"
                               "Converted: d/z/y.xml -> d/z/y.object\n");
}

// --- keep-going, exit statuses and parallel jobs ---

namespace
{
// The documents of one run in command-line order. That order is part of what is tested, since it
// decides which failure comes first, so the pairs are kept in a vector and not in a map.
struct Batch
{
    std::vector<std::pair<std::string, std::string>> lsDocuments; // name, content
    std::vector<std::string> Names() const
    {
        std::vector<std::string> lsNames;
        for (const auto& doc : lsDocuments)
            lsNames.push_back(doc.first);
        return lsNames;
    }
};

// Everything observed in a run, copied out because the temporary directory does not outlive
// RunBatch.
struct BatchRun
{
    ProcessResult result;
    std::vector<std::string> lsEntries;
    // Keyed by file name. It covers each entry of the directory, so the inputs are in it beside
    // the real outputs.
    std::map<std::string, std::vector<uint8_t>> outputs;
};

// Writes the documents to a fresh directory, runs the converter once with the options in front of
// the names, and records what is there afterwards.
BatchRun RunBatch(const Batch& batch, const std::vector<std::string>& lsOptions)
{
    TempDir dir;
    for (const auto& doc : batch.lsDocuments)
        dir.Write(doc.first, doc.second);
    std::vector<std::string> lsArgs = lsOptions;
    for (const std::string& szName : batch.Names())
        lsArgs.push_back(szName);
    BatchRun run;
    run.result = RunVeltraskProcess(lsArgs, dir.Path());
    run.lsEntries = dir.Entries();
    // Each entry is read as a file, so the names in a batch should not contain folders.
    for (const std::string& szEntry : run.lsEntries)
        run.outputs[szEntry] = ReadFileBytes(dir.File(szEntry));
    return run;
}

// Every example and fixture, an object document before the scenes, several times over,
// with invalid documents in the middle when asked.
Batch AllDocuments(bool bWithInvalid)
{
    Batch batch;
    const std::vector<std::string> lsSources = {
        ExamplePath("crate.xml"), ExamplePath("harbour.xml"), ExamplePath("sparks.xml"),
        FixturePath("chunkdump/allrecords.xml")};
    // Six rounds of four sources give 24 valid documents, named doc00.xml to doc53.xml by round
    // and source. The repetition gives parallel jobs enough work to finish out of order.
    for (int iRound = 0; iRound < 6; ++iRound)
    {
        for (size_t i = 0; i < lsSources.size(); ++i)
            batch.lsDocuments.push_back(
                {"doc" + std::to_string(iRound) + std::to_string(i) + ".xml",
                 ReadFileText(lsSources[i])});
        // The invalid pair follows the third round. After 3 x 4 = 12 valid documents it takes
        // places 13 and 14, with another 12 valid ones behind it.
        if (bWithInvalid && iRound == 2)
        {
            batch.lsDocuments.push_back({"invalid" + std::to_string(iRound) + ".xml", szNoRoot});
            batch.lsDocuments.push_back({"failedcheck.xml", szStaticObject});
        }
    }
    return batch;
}
} // namespace

// Each row fixes the complete result of a run: status, both streams and the files left in the
// directory.
TEST(OptionsMode, KeepGoingAndExitStatuses)
{
    struct Case
    {
        const char* szLabel;
        std::vector<std::pair<std::string, std::string>> lsDocuments;
        std::vector<std::string> lsOptions;
        int iStatus;
        std::string szOut;
        std::string szErr;
        std::vector<std::string> lsEntries;
    };
    // Without -k the third document is neither converted nor counted, so the summary reads 1 and 1
    // for three inputs. The counts are of documents, not messages: b.xml with its failed check
    // prints two errors but adds one failure. A run with a single input has no summary at all.
    const Case cases[] = {
        {"all converted",
         {{"a.xml", szObject}, {"b.xml", szObject}},
         {"-k"},
         0,
         "Converted: a.xml -> a.object\nConverted: b.xml -> b.object\n",
         "2 converted, 0 failed\n",
         {"a.object", "a.xml", "b.object", "b.xml"}},
        {"stops at the first invalid document",
         {{"a.xml", szObject}, {"b.xml", szNoRoot}, {"c.xml", szObject}},
         {"-j", "1"},
         1,
         "Converted: a.xml -> a.object\n",
         "b.xml: error: Could not find the scene node or entity node.\n1 converted, 1 failed\n",
         {"a.object", "a.xml", "b.xml", "c.xml"}},
        {"keeps going after it",
         {{"a.xml", szObject}, {"b.xml", szNoRoot}, {"c.xml", szObject}},
         {"--keep-going"},
         1,
         "Converted: a.xml -> a.object\nConverted: c.xml -> c.object\n",
         "b.xml: error: Could not find the scene node or entity node.\n2 converted, 1 failed\n",
         {"a.object", "a.xml", "b.xml", "c.object", "c.xml"}},
        {"a failed check about the document is status 1, with no report of the check",
         {{"a.xml", szNoRoot}, {"b.xml", szStaticObject}, {"c.xml", szObject}},
         {"-k", "-q"},
         1,
         "",
         "a.xml: error: Could not find the scene node or entity node.\n"
         "b.xml:1:1: error: static flag of an object \"true\" is not \"false\" [ENTITY \"c\"]\n"
         "b.xml:1:1: error: Single Objects are only allowed to be dynamic! error in : b.xml "
         "[ENTITY \"c\"]\n"
         "1 converted, 2 failed\n",
         {"a.xml", "b.xml", "c.object", "c.xml"}},
        {"a single input prints no summary",
         {{"a.xml", szNoRoot}},
         {"-k"},
         1,
         "",
         "a.xml: error: Could not find the scene node or entity node.\n",
         {"a.xml"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        Batch batch{c.lsDocuments};
        BatchRun run = RunBatch(batch, c.lsOptions);
        EXPECT_EQ(run.result.iStatus, c.iStatus);
        EXPECT_EQ(run.result.szOut, c.szOut);
        EXPECT_EQ(run.result.szErr, c.szErr);
        EXPECT_EQ(run.lsEntries, c.lsEntries);
    }
}

// Takes a run with one job as the standard and requires runs with other job counts to match it in
// status, both streams, directory entries and content. The four combinations cover valid and
// invalid batches, with and without -k.
TEST(OptionsMode, ParallelJobsGiveTheSameRunAsOneJob)
{
    for (bool bWithInvalid : {false, true})
        for (bool bKeepGoing : {false, true})
        {
            SCOPED_TRACE(std::string(bWithInvalid ? "invalid documents" : "valid documents") +
                         (bKeepGoing ? ", keep going" : ""));
            Batch batch = AllDocuments(bWithInvalid);
            // The job count has to stay at index 1, because the loop below replaces it there for
            // the parallel runs.
            std::vector<std::string> lsOptions = {"-j", "1"};
            if (bKeepGoing)
                lsOptions.push_back("-k");
            BatchRun one = RunBatch(batch, lsOptions);
            // Checks the standard itself first; if it were wrong, comparing the other runs with it
            // would prove nothing.
            ASSERT_EQ(one.result.iStatus, bWithInvalid ? 1 : 0) << one.result.szErr;
            // 0 is a valid job count, unlike the negative one refused further up, and must not
            // change the result either.
            for (const char* szJobs : {"8", "0"})
            {
                SCOPED_TRACE(std::string("-j ") + szJobs);
                lsOptions[1] = szJobs;
                BatchRun parallel = RunBatch(batch, lsOptions);
                EXPECT_EQ(parallel.result.iStatus, one.result.iStatus);
                // Equal text, not just an equal set of lines: messages have to come out in
                // command-line order however the threads finish.
                EXPECT_EQ(parallel.result.szOut, one.result.szOut);
                EXPECT_EQ(parallel.result.szErr, one.result.szErr);
                EXPECT_EQ(parallel.lsEntries, one.lsEntries);
                for (const auto& output : one.outputs)
                {
                    SCOPED_TRACE(output.first);
                    // A name missing from the parallel run yields an empty entry here and so a
                    // failed comparison, not an exception.
                    EXPECT_TRUE(SameChunkBytes(output.second, parallel.outputs[output.first]));
                }
            }
            // The outputs are those of the one-argument form, document by document.
            std::map<std::string, std::vector<uint8_t>> oneArgumentOutputs; // by document text
            // Counts the comparisons really made, because the loop skips documents without an
            // output and could otherwise pass without comparing anything.
            size_t uiCompared = 0;
            for (const auto& doc : batch.lsDocuments)
            {
                // The kind of the document, and with it the ending of its output, is read from the
                // text itself.
                bool bScene = doc.second.find("<SCENE") != std::string::npos;
                const char* szEnding = bScene ? ".scene" : ".object";
                std::string szOutput = OutputBaseName(doc.first) + szEnding;
                // Invalid documents have no output, and without -k neither do those after the
                // first failure.
                if (!one.outputs.count(szOutput))
                    continue;
                // The sources repeat, so each distinct text is converted once and looked up
                // afterwards. That takes at most four reference processes instead of 24.
                if (!oneArgumentOutputs.count(doc.second))
                    oneArgumentOutputs[doc.second] = OneArgumentConversion(doc.second, szEnding);
                SCOPED_TRACE(szOutput);
                EXPECT_TRUE(SameChunkBytes(one.outputs[szOutput], oneArgumentOutputs[doc.second]));
                ++uiCompared;
            }
            // Without -k the run stops at the first invalid document, the 13th.
            EXPECT_EQ(uiCompared, bWithInvalid && !bKeepGoing ? 12u : 24u);
        }
}

// Checks that work done ahead by other threads is dropped when an earlier document fails.
TEST(OptionsMode, NothingIsWrittenAfterTheFirstFailureWithParallelJobs)
{
    Batch batch;
    batch.lsDocuments.push_back({"a00.xml", szObject});
    batch.lsDocuments.push_back({"a01.xml", szNoRoot});
    // Adds a12.xml to a49.xml, 38 good documents behind the failing second one. With eight jobs
    // some of them are likely to be under way when the failure is found.
    for (int i = 2; i < 40; ++i)
        batch.lsDocuments.push_back({"a" + std::to_string(10 + i) + ".xml", szObject});
    BatchRun run = RunBatch(batch, {"-j", "8"});
    EXPECT_EQ(run.result.iStatus, 1);
    EXPECT_EQ(run.result.szOut, "Converted: a00.xml -> a00.object\n");
    // The 40 inputs and the one output from before the failure are all that may exist. The list is
    // sorted again because a00.object belongs in front of a00.xml.
    std::vector<std::string> lsExpected = batch.Names();
    lsExpected.push_back("a00.object");
    std::sort(lsExpected.begin(), lsExpected.end());
    // No output and no temporary file of the documents converted ahead.
    EXPECT_EQ(run.lsEntries, lsExpected);
}

// Threads that set and restore the process-wide umask to learn it race each other: now and
// then a file gets 0666. Enough documents make that show.
#ifndef _WIN32 // POSIX only: see the Windows tests beside them
TEST(OptionsMode, ParallelOutputsGetTheUsualPermissions)
{
    Batch batch;
    // Adding 1000 keeps the names at one width, p1000.xml to p1399.xml.
    for (int i = 0; i < 400; ++i)
        batch.lsDocuments.push_back({"p" + std::to_string(1000 + i) + ".xml", szObject});
    TempDir dir;
    for (const auto& doc : batch.lsDocuments)
        dir.Write(doc.first, doc.second);
    std::vector<std::string> lsArgs = {"-q", "-j", "8"};
    for (const std::string& szName : batch.Names())
        lsArgs.push_back(szName);
    // A child process inherits the umask, so it is set just around the run. The inputs are already
    // written by then, and the old value is back before the assertion below can leave the test.
    mode_t uiPrevious = umask(027);
    ProcessResult result = RunVeltraskProcess(lsArgs, dir.Path());
    umask(uiPrevious);
    ASSERT_EQ(result.iStatus, 0) << result.szErr;
    for (const std::string& szName : batch.Names())
    {
        struct stat info;
        std::string szOutput = dir.File(OutputBaseName(szName) + ".object");
        ASSERT_EQ(stat(szOutput.c_str(), &info), 0) << szOutput;
        // 0666 with the bits of 027 removed is 0640. A file created while another thread had the
        // mask cleared would show 0666.
        EXPECT_EQ(info.st_mode & 0777, 0640u) << szOutput;
    }
}
#endif

// --- diagnostics ---

TEST(Diagnostics, OneLinePerMessageInEveryMode)
{
    // Each row pairs one faulty document with its message in three forms: the text of the
    // one-argument form on standard output, the diagnostic line, and the same diagnostic as JSON.
    struct Case
    {
        const char* szLabel;
        std::string szXml;
        std::string szOneArgumentOut; // standard output of the one-argument form
        std::string szLine;           // the diagnostic on standard error
        std::string szJson;           // the same as JSON
    };
    // Columns count characters from 1. In the first row the tab is column 1 and <B x="1"> fills 2
    // to 10, so </C> is at 11. In the last row each accented letter takes two bytes but one
    // column: FOG is at 39, where counting bytes would give 41. An "ERROR: " prefix stays on
    // standard output and is dropped from the diagnostics, which state the severity themselves.
    const Case cases[] = {
        {"not well-formed, with its position; a tab is one column", "<A>\n\t<B x=\"1\"></C></A>",
         "Could not load scene or object file. Error='Error reading end tag.'. Exiting.\n",
         "doc.xml:2:11: error: Could not load scene or object file. Error='Error reading end "
         "tag.'. Exiting.",
         R"({"file":"doc.xml","line":2,"column":11,"severity":"error","code":null,"message":"Could not load scene or object file. Error='Error reading end tag.'. Exiting.","element":null,"name":null})"},
        {"no position", szNoRoot, "Could not find the scene node or entity node.",
         "doc.xml: error: Could not find the scene node or entity node.",
         R"({"file":"doc.xml","line":null,"column":null,"severity":"error","code":null,"message":"Could not find the scene node or entity node.","element":null,"name":null})"},
        {"an element and its name",
         "<SCENE name=\"s\" type=\"main\">\n\t<FOGSET><FOG name=\"f\"/></FOGSET>\n</SCENE>\n",
         "ERROR: Attribute \"index\" of FOG is missing or not a number!\n",
         "doc.xml:2:10: error: Attribute \"index\" of FOG is missing or not a number! [FOG \"f\"]",
         R"({"file":"doc.xml","line":2,"column":10,"severity":"error","code":null,"message":"Attribute \"index\" of FOG is missing or not a number!","element":"FOG","name":"f"})"},
        {"UTF-8 characters count one column each",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SCENE name=\"\xc3\xa9t\xc3\xa9\" "
         "type=\"main\"><FOGSET><FOG name=\"\xc3\xa9\"/></FOGSET></SCENE>\n",
         "ERROR: Attribute \"index\" of FOG is missing or not a number!\n",
         "doc.xml:2:39: error: Attribute \"index\" of FOG is missing or not a number! [FOG "
         "\"\xc3\xa9\"]",
         "{\"file\":\"doc.xml\",\"line\":2,\"column\":39,\"severity\":\"error\",\"code\":null,"
         "\"message\":\"Attribute \\\"index\\\" of FOG is missing or not a "
         "number!\",\"element\":\"FOG\",\"name\":"
         "\"\xc3\xa9\"}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        TempDir dir;
        dir.Write("doc.xml", c.szXml);
        // The three runs can share a directory because each of them fails and must leave nothing
        // behind, which the last check confirms.
        ProcessResult oneArgument = RunVeltraskProcess({"doc.xml"}, dir.Path());
        EXPECT_EQ(oneArgument.iStatus, 1);
        EXPECT_EQ(oneArgument.szOut, c.szOneArgumentOut);
        EXPECT_EQ(oneArgument.szErr, c.szLine + "\n");
        // -k has no effect on a single document, but it selects the options mode. The diagnostic
        // is the same there, while standard output stays empty.
        ProcessResult text = RunVeltraskProcess({"-k", "doc.xml"}, dir.Path());
        EXPECT_EQ(text.iStatus, 1);
        EXPECT_EQ(text.szOut, "");
        EXPECT_EQ(text.szErr, c.szLine + "\n");
        // In JSON the summary object is printed even for one input, where the text format prints
        // none.
        ProcessResult json =
            RunVeltraskProcess({"--diagnostics-format", "json", "doc.xml"}, dir.Path());
        EXPECT_EQ(json.iStatus, 1);
        EXPECT_EQ(json.szOut, "");
        // The diagnostic, then the run's closing summary object.
        EXPECT_EQ(json.szErr, c.szJson + "\n" +
                                  "{\"summary\":{\"converted\":0,\"failed\":1,\"not_converted\":0,"
                                  "\"documents\":[{\"file\":\"doc.xml\",\"output\":null,"
                                  "\"status\":\"failed\"}]}}\n");
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.xml"});
    }
}

TEST(Diagnostics, WarningPolicyOfTheCommandLine)
{
    const std::string szXml = SceneWithUnknownNodes();
    // The inserted comment follows the 11 characters of <ENTITYSET>. It is at column 16 because
    // the tag itself starts at column 5.
    const std::string szComment = "doc.xml:" + LineOf(szXml, "<!-- c -->") + ":16";
    const std::string szOdd = "doc.xml:" + LineOf(szXml, "<ODD/>") + ":2";
    // Made from the scene without the two extra nodes: passing over them must not change a byte of
    // the output.
    const std::vector<uint8_t> clean = OneArgumentConversion(szScene, ".scene");
    struct Case
    {
        const char* szLabel;
        std::vector<std::string> lsOptions;
        int iStatus;
        std::string szErr;
    };
    // The document's vocabulary check warns about ODD with a code; the entity set's own
    // report of nodes it passes over is a warning without one. They come in document order:
    // the comment's report first, though the vocabulary check runs before the writers.
    const std::string szUnknown =
        szOdd + ": warning: unknown element \"ODD\" in ENTITYSET [-Wunknown-element]\n";
    // These two reports carry no code, so no -Wno- option in the table removes them; of the
    // options tried, -w alone does.
    const std::string szCommentReport = szComment + ": warning: Unknown node type!\n";
    const std::string szOddReport = szOdd + ": warning: Unknown node type!\n";
    // Promoted warnings show how they were promoted: those with a code end in [-Werror=code],
    // those without in plain [-Werror]. When -w is given as well, nothing is left to promote and
    // the status is 0.
    const Case cases[] = {
        {"shown", {}, 0, szCommentReport + szUnknown + szOddReport},
        {"-w", {"-w"}, 0, ""},
        {"-Wno- of the code", {"-Wno-unknown-element"}, 0, szCommentReport + szOddReport},
        {"-Wno- of another code",
         {"-Wno-unknown-attribute"},
         0,
         szCommentReport + szUnknown + szOddReport},
        {"--werror",
         {"--werror"},
         1,
         szComment + ": error: Unknown node type! [-Werror]\n" + szOdd +
             ": error: unknown element \"ODD\" in ENTITYSET [-Werror=unknown-element]\n" + szOdd +
             ": error: Unknown node type! [-Werror]\n"},
        {"-w wins over --werror", {"--werror", "-w"}, 0, ""},
        {"json",
         {"--diagnostics-format", "json"},
         0,
         "{\"file\":\"doc.xml\",\"line\":" + LineOf(szXml, "<!-- c -->") +
             ",\"column\":16,\"severity\":\"warning\",\"code\":null,\"message\":\"Unknown node "
             "type!\",\"element\":\"#comment\",\"name\":null}\n"
             "{\"file\":\"doc.xml\",\"line\":" +
             LineOf(szXml, "<ODD/>") +
             ",\"column\":2,\"severity\":\"warning\",\"code\":\"unknown-element\",\"message\":"
             "\"unknown element \\\"ODD\\\" in ENTITYSET\",\"element\":\"ODD\",\"name\":null}\n"
             "{\"file\":\"doc.xml\",\"line\":" +
             LineOf(szXml, "<ODD/>") +
             ",\"column\":2,\"severity\":\"warning\",\"code\":null,\"message\":\"Unknown node "
             "type!\",\"element\":\"ODD\",\"name\":null}\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        TempDir dir;
        dir.Write("doc.xml", szXml);
        std::vector<std::string> lsArgs = c.lsOptions;
        // Besides silencing standard output, -q makes sure of the options mode. The first row has
        // no options of its own and would otherwise run in the one-argument form.
        lsArgs.insert(lsArgs.begin(), "-q");
        lsArgs.push_back("doc.xml");
        ProcessResult result = RunVeltraskProcess(lsArgs, dir.Path());
        EXPECT_EQ(result.iStatus, c.iStatus);
        EXPECT_EQ(result.szOut, "");
        EXPECT_EQ(result.szErr, c.szErr);
        // A warning turned into an error fails the document, so no output may exist then. In the
        // other rows the output must equal the clean one, whether or not the warnings were shown.
        if (c.iStatus == 0)
            EXPECT_TRUE(SameChunkBytes(clean, ReadFileBytes(dir.File("doc.scene"))));
        else
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.xml"});
    }

    // The first forms print the reports as they always did, and the warnings beside them.
    TempDir dir;
    dir.Write("doc.xml", szXml);
    ProcessResult oneArgument = RunVeltraskProcess({"doc.xml"}, dir.Path());
    EXPECT_EQ(oneArgument.iStatus, 0);
    // The one-argument form prints each report on standard output without a line break, so the two
    // run together.
    EXPECT_EQ(oneArgument.szOut, "Unknown node type!Unknown node type!");
    // (in the order they are found: the vocabulary check, then the writers)
    EXPECT_EQ(oneArgument.szErr, szUnknown + szCommentReport + szOddReport);
}

// Tests the policy inside this process on a ConversionContext with string streams, which allows
// combinations of severity and code that the documents above do not produce.
TEST(Diagnostics, WarningCodesAndSeverities)
{
    // The entity follows one tab on the second line, hence the 2:2 in the expected text. pDoc has
    // to stay alive as long as pEntity is used, since the node belongs to the document.
    std::unique_ptr<XmlDocumentView> pDoc = ParseTestXml("<A>\n\t<ENTITY name=\"lamp\"/></A>");
    ASSERT_TRUE(pDoc);
    XmlNode pEntity = pDoc->FirstChildElement()->FirstChildElement();
    struct Case
    {
        const char* szLabel;
        DiagnosticPolicy policy;
        Severity eSeverity;
        const char* szCode;
        std::string szErr;
        unsigned uiPromoted;
    };
    // shown keeps the default values; the other three change one setting each.
    DiagnosticPolicy shown, disabled, asErrors, json;
    disabled.lsDisabledWarnings = {"unknown-element"};
    asErrors.bWarningsAsErrors = true;
    json.eFormat = DiagnosticsFormat::json;
    // The policy acts on warnings alone: an error with a disabled code is still printed, and a
    // note stays a note under --werror. A warning with a code ends in its option, while the errors
    // and notes here end in the element and its name.
    const Case cases[] = {
        {"warning with its code", shown, Severity::warning, "unknown-element",
         "d.xml:2:2: warning: Lamp? [-Wunknown-element]\n", 0},
        {"-Wno- of its code", disabled, Severity::warning, "unknown-element", "", 0},
        {"-Wno- of another code", disabled, Severity::warning, "number-suffix",
         "d.xml:2:2: warning: Lamp? [-Wnumber-suffix]\n", 0},
        {"error not affected by -Wno-", disabled, Severity::error, "unknown-element",
         "d.xml:2:2: error: Lamp? [ENTITY \"lamp\"]\n", 0},
        {"--werror", asErrors, Severity::warning, "unknown-element",
         "d.xml:2:2: error: Lamp? [-Werror=unknown-element]\n", 1},
        {"note", asErrors, Severity::note, "", "d.xml:2:2: note: Lamp? [ENTITY \"lamp\"]\n", 0},
        {"json", json, Severity::warning, "unknown-element",
         "{\"file\":\"d.xml\",\"line\":2,\"column\":2,\"severity\":\"warning\",\"code\":\"unknown-"
         "element\",\"message\":\"Lamp?\",\"element\":\"ENTITY\",\"name\":\"lamp\"}\n",
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        std::ostringstream out, err;
        // A new context for each row starts with no promoted warnings, so the count checked below
        // belongs to this one message.
        ConversionContext ctx(out, err);
        ctx.Diag().SetInputPath("d.xml");
        ctx.Diag().SetDiagnosticPolicy(c.policy);
        // The message is passed with the old prefix and trailing blanks. "ERROR: Lamp? \n" has to
        // come out as "Lamp?", with the severity taken from the argument and not from the text.
        ctx.Diag().Diagnose(c.eSeverity, pEntity, c.szCode, "ERROR: Lamp? \n");
        EXPECT_EQ(err.str(), c.szErr);
        EXPECT_EQ(out.str(), "");
        // Counts warnings that became errors, so a message reported as an error from the start
        // leaves it at 0.
        EXPECT_EQ(ctx.Diag().PromotedWarnings(), c.uiPromoted);
    }

    // A position without a node, and none at all.
    std::ostringstream out, err;
    ConversionContext ctx(out, err);
    ctx.Diag().SetInputPath("d.xml");
    // The numbers are line and column. Zero means unknown: 7 and 3 print ":7:3", 7 and 0 print
    // ":7", and two zeros leave just the file name. Without a node there is no element in brackets
    // either.
    ctx.Diag().Diagnose(Severity::error, 7, 3, "", "at a place");
    ctx.Diag().Diagnose(Severity::error, 7, 0, "", "on a line");
    ctx.Diag().Diagnose(Severity::warning, 0, 0, "odd", "nowhere");
    EXPECT_EQ(err.str(), "d.xml:7:3: error: at a place\n"
                         "d.xml:7: error: on a line\n"
                         "d.xml: warning: nowhere [-Wodd]\n");
}

// --- the progress counter ---

TEST(Progress, CounterOnlyOnATerminalAndForSeveralDocuments)
{
    // The four calls cover both conditions: the counter needs a terminal and also more than one
    // document.
    EXPECT_TRUE(ShowProgressCounter(true, 2));
    EXPECT_FALSE(ShowProgressCounter(true, 1));
    EXPECT_FALSE(ShowProgressCounter(false, 2));
    EXPECT_FALSE(ShowProgressCounter(false, 1));
}

#ifndef _WIN32 // POSIX only: see the Windows tests beside them
TEST(Progress, CounterOverwritesItselfOnATerminal)
{
    // The test depends on an external tool to provide a terminal, so it is skipped where that tool
    // is missing.
    if (!FileExists("/usr/bin/script"))
        GTEST_SKIP() << "script (bsdutils) is not installed";
    TempDir dir;
    dir.Write("a.xml", szObject);
    dir.Write("b.xml", szObject);
    // script gives the converter a terminal as its standard error (and output).
    ProcessResult result = RunProcess(
        "/usr/bin/script", {"-qec", std::string(VELTRASK_EXE) + " -j 2 a.xml b.xml", "/dev/null"},
        dir.Path());
    // The -e option makes script return the status of the command it ran, so this is the
    // converter's own status.
    EXPECT_EQ(result.iStatus, 0) << result.szOut;
    // Each counter starts with a carriage return and ends by clearing the rest of the line, so a
    // shorter name leaves no remains of a longer one. It is wiped the same way before the
    // "Converted" line is printed. Both streams share the terminal and arrive together here, and
    // the terminal turns each newline into "\r\n".
    EXPECT_EQ(result.szOut, "\r[1/2] a.xml\x1b[K\r\x1b[KConverted: a.xml -> a.object\r\n"
                            "\r[2/2] b.xml\x1b[K\r\x1b[KConverted: b.xml -> b.object\r\n"
                            "2 converted, 0 failed\r\n");
}
#endif
