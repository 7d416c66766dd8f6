// What Windows asks of the converter: paths with drive letters and backslashes, file names
// outside ASCII, replacing outputs (one held open by another program included), binary
// standard output, the NUL device and Ctrl-C. Built for Windows only (run under Wine from
// the Linux cross build).
#ifdef _WIN32

#include "testfiles.h"
#include "veltrask/system.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

using namespace veltrask;

namespace
{
const std::string szObject = ObjectDocumentXml().Text();

std::string Backslashed(std::string szPath)
{
    std::replace(szPath.begin(), szPath.end(), '/', '\\');
    return szPath;
}

std::vector<std::string> PartialFiles(const std::string& szFolder)
{
    std::vector<std::string> lsFound;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sys::PathFromUtf8(szFolder), ec))
    {
        std::string szName = sys::Utf8FromPath(entry.path().filename());
        if (szName.rfind(".partial-", 0) == 0)
            lsFound.push_back(szName);
    }
    return lsFound;
}

// The bytes the converter writes for the object document, converted the plain way.
std::vector<uint8_t> ExpectedObjectBytes()
{
    TempDir dir;
    dir.Write("a.xml", szObject);
    EXPECT_EQ(RunVeltraskProcess({"a.xml"}, dir.Path()).iStatus, 0);
    return ReadFileBytes(dir.File("a.object"));
}
} // namespace

TEST(WindowsPaths, EveryFormTakesDriveLettersAndBackslashes)
{
    const std::vector<uint8_t> expected = ExpectedObjectBytes();
    ASSERT_FALSE(expected.empty());
    struct Case
    {
        const char* szName;
        std::vector<std::string> lsArgs; // "@" stands for the folder, spelled with '\'
        const char* szOutput;            // where the output must be, below the folder
        const char* szOut;               // standard output, "@" for the folder
    };
    const Case lsCases[] = {
        {"first form, absolute", {"@\\levels.v2\\a.xml"}, "levels.v2/a.object", ""},
        {"first form, relative", {"levels.v2\\a.xml"}, "levels.v2/a.object", ""},
        {"-o",
         {"-o", "@\\out\\b.object", "@\\levels.v2\\a.xml"},
         "out/b.object",
         "Converted: @\\levels.v2\\a.xml -> @\\out\\b.object\n"},
        {"-d",
         {"-d", "@\\built", "@\\levels.v2\\a.xml"},
         "built/a.object",
         "Converted: @\\levels.v2\\a.xml -> @\\built/a.object\n"},
        {"directory input",
         {"-d", "built", "levels.v2\\"},
         "built/sub/c.object",
         "Converted: levels.v2\\a.xml -> built/a.object\n"
         "Converted: levels.v2\\sub/c.xml -> built/sub/c.object\n"},
    };
    for (const Case& c : lsCases)
    {
        SCOPED_TRACE(c.szName);
        TempDir dir;
        const std::string szFolder = Backslashed(dir.Path());
        ASSERT_TRUE(MakeFolder(dir.File("levels.v2")));
        ASSERT_TRUE(MakeFolder(dir.File("levels.v2/sub")));
        ASSERT_TRUE(MakeFolder(dir.File("out")));
        dir.Write("levels.v2/a.xml", szObject);
        dir.Write("levels.v2/sub/c.xml", szObject);
        std::vector<std::string> lsArgs;
        for (std::string szArg : c.lsArgs)
        {
            if (szArg[0] == '@')
                szArg = szFolder + szArg.substr(1);
            lsArgs.push_back(szArg);
        }
        std::string szOut = c.szOut;
        for (size_t uiAt; (uiAt = szOut.find('@')) != std::string::npos;)
            szOut.replace(uiAt, 1, szFolder);
        ProcessResult run = RunVeltraskProcess(lsArgs, dir.Path());
        EXPECT_EQ(run.iStatus, 0) << run.szErr;
        EXPECT_EQ(run.szOut, szOut);
        EXPECT_EQ(ReadFileBytes(dir.File(c.szOutput)), expected) << c.szOutput;
    }
}

TEST(WindowsNames, FileNamesOutsideAsciiInEveryForm)
{
    const std::vector<uint8_t> expected = ExpectedObjectBytes();
    const std::string szName = "n\xC3\xA4kym\xC3\xA4-\xD0\xBB\xD0\xB5\xD1\x81-\xE6\xA3\xAE";
    const std::string szFolder = "\xC3\xBC"
                                 "ber";
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir.File(szFolder)));
    dir.Write(szName + ".xml", szObject);

    // The first form and the options mode, then the batch form in a folder of its own.
    ProcessResult first = RunVeltraskProcess({szName + ".xml"}, dir.Path());
    EXPECT_EQ(first.iStatus, 0) << first.szErr;
    EXPECT_EQ(ReadFileBytes(dir.File(szName + ".object")), expected);
    ProcessResult options = RunVeltraskProcess({"-d", szFolder, szName + ".xml"}, dir.Path());
    EXPECT_EQ(options.iStatus, 0) << options.szErr;
    EXPECT_EQ(options.szOut,
              "Converted: " + szName + ".xml -> " + szFolder + "/" + szName + ".object\n");
    EXPECT_EQ(ReadFileBytes(dir.File(szFolder + "/" + szName + ".object")), expected);

    TempDir batch;
    batch.Write(szName + ".xml", szObject);
    ProcessResult listed = RunVeltraskProcess({}, batch.Path());
    EXPECT_EQ(listed.iStatus, 0) << listed.szErr;
    EXPECT_EQ(listed.szOut, "Try to convert: " + szName + ".xml\nConverted: " + szName + ".xml\n");
    EXPECT_EQ(ReadFileBytes(batch.File(szName + ".object")), expected);

    // A diagnostic names the document in UTF-8.
    dir.Write(szName + ".xml", "<ENTITY");
    ProcessResult broken = RunVeltraskProcess({"-q", szName + ".xml"}, dir.Path());
    EXPECT_EQ(broken.iStatus, 1);
    EXPECT_EQ(broken.szErr.rfind(szName + ".xml:1:2: error: ", 0), 0u) << broken.szErr;
}

TEST(WindowsOutput, ReplacesAnOutputAndRefusesOneHeldOpen)
{
    TempDir dir;
    dir.Write("a.xml", szObject);
    ASSERT_EQ(RunVeltraskProcess({"-q", "-o", "a.object", "a.xml"}, dir.Path()).iStatus, 0);
    const std::vector<uint8_t> first = ReadFileBytes(dir.File("a.object"));

    // An existing output is replaced in one step.
    ObjectDocumentXml renamed;
    renamed.szName = "renamed";
    dir.Write("a.xml", renamed.Text());
    ProcessResult replaced = RunVeltraskProcess({"-q", "-o", "a.object", "a.xml"}, dir.Path());
    EXPECT_EQ(replaced.iStatus, 0) << replaced.szErr;
    const std::vector<uint8_t> second = ReadFileBytes(dir.File("a.object"));
    EXPECT_NE(second, first);
    EXPECT_EQ(PartialFiles(dir.Path()), std::vector<std::string>{});

    // Held open by a program that lets others read it but not remove or rename it (as an
    // editor or a viewer holds a file): a clear error, the file as it was, nothing left.
    HANDLE hHeld = ::CreateFileW(sys::Widen(dir.File("a.object")).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
    dir.Write("a.xml", szObject);
    ProcessResult held = RunVeltraskProcess({"-q", "-o", "a.object", "a.xml"}, dir.Path());
    ::CloseHandle(hHeld);
    EXPECT_EQ(held.iStatus, 1);
    EXPECT_EQ(held.szErr, "a.xml: error: Unable to replace output file a.object: the file is in "
                          "use by another program\n");
    EXPECT_EQ(ReadFileBytes(dir.File("a.object")), second);
    EXPECT_EQ(PartialFiles(dir.Path()), std::vector<std::string>{});
}

TEST(WindowsOutput, StandardOutputAndTheNulDeviceTakeTheBytesUnchanged)
{
    TempDir dir;
    ObjectDocumentXml doc;
    doc.szX = "8.625"; // 0x410A0000: a '\n' byte in the output
    dir.Write("a.xml", doc.Text());
    ASSERT_EQ(RunVeltraskProcess({"-q", "-o", "a.object", "a.xml"}, dir.Path()).iStatus, 0);
    const std::vector<uint8_t> file = ReadFileBytes(dir.File("a.object"));
    // Bytes a text-mode stream would change.
    ASSERT_NE(std::find(file.begin(), file.end(), uint8_t('\n')), file.end());

    ProcessResult piped = RunVeltraskProcess({"-q", "-o", "-", "a.xml"}, dir.Path());
    EXPECT_EQ(piped.iStatus, 0) << piped.szErr;
    EXPECT_EQ(std::vector<uint8_t>(piped.szOut.begin(), piped.szOut.end()), file);

    ProcessResult nul = RunVeltraskProcess({"-o", "NUL", "a.xml"}, dir.Path());
    EXPECT_EQ(nul.iStatus, 0) << nul.szErr;
    EXPECT_EQ(nul.szOut, "Converted: a.xml -> NUL\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.object", "a.xml"}));
}

// Needs a console to send Ctrl-C through: CTest runs it under script(1), which gives Wine a
// terminal (VELTRASK_TEST_CONSOLE=1 there, so that a missing console fails it).
TEST(WindowsConsole, CtrlCRemovesTheTemporaryFileAndKeepsThePreviousOutput)
{
    if (!::GetConsoleWindow())
    {
        const char* szNeeded = std::getenv("VELTRASK_TEST_CONSOLE");
        ASSERT_FALSE(szNeeded && *szNeeded) << "no console to send Ctrl-C through";
        GTEST_SKIP() << "no console (the test runs on its own under script)";
    }
    TempDir dir;
    // An object document whose output grows by 8 bytes per submesh.
    ObjectDocumentXml small, large;
    small.szChildren = "<LOD_SUBMESH meshCount=\"2\"><LODLEVEL index=\"0\" start=\"0\" "
                       "end=\"10\"/></LOD_SUBMESH>\n";
    large.szChildren = "<LOD_SUBMESH meshCount=\"500000000\"><LODLEVEL index=\"0\" start=\"0\" "
                       "end=\"10\"/></LOD_SUBMESH>\n";
    dir.Write("grid.xml", small.Text());
    ASSERT_EQ(RunVeltraskProcess({"grid.xml"}, dir.Path()).iStatus, 0);
    const std::vector<uint8_t> previous = ReadFileBytes(dir.File("grid.object"));
    ASSERT_FALSE(previous.empty());

    // A 4 GB output, interrupted while it is being written. This process ignores the
    // Ctrl-C it sends to everything on its console.
    dir.Write("grid.xml", large.Text());
    std::wstring szCommand = L"\"" + sys::Widen(VELTRASK_EXE) + L"\" grid.xml";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(::CreateProcessW(sys::Widen(VELTRASK_EXE).c_str(), szCommand.data(), nullptr,
                                 nullptr, FALSE, 0, nullptr, sys::Widen(dir.Path()).c_str(),
                                 &startup, &process));
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    bool bSent = false;
    for (int iPoll = 0; iPoll < 30000 && !bSent; ++iPoll)
    {
        if (::WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0)
            break;
        if (!PartialFiles(dir.Path()).empty())
            bSent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    }
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
        ::TerminateProcess(process.hProcess, 1);
    DWORD dwStatus = 0;
    ::GetExitCodeProcess(process.hProcess, &dwStatus);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ASSERT_TRUE(bSent) << "the conversion ended before its temporary file was seen";
    EXPECT_EQ(dwStatus, DWORD(STATUS_CONTROL_C_EXIT));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"grid.object", "grid.xml"}));
    EXPECT_EQ(ReadFileBytes(dir.File("grid.object")), previous);
}

#endif
