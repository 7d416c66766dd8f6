/*
 * Gives tests scratch folders, file access, child processes and in-process conversions. Both ways
 * of running the converter work with a TempDir: RunProcess() sends a child's output to files
 * there, while ConvertXmlWithOptions() writes the document there and calls RunVeltrask() inside
 * the test program. The output is read into a plain struct before the folder's destructor removes
 * the files, so that order must stay. Windows and POSIX have their own folder creation and
 * RunProcess() behind the same signatures.
 */
#include "testfiles.h"

#include "veltrask/system.h"
#include "veltrask/veltrask.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#ifdef _WIN32
#include <random>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace veltrask
{

namespace fs = std::filesystem;

#ifdef _WIN32
TempDir::TempDir()
{
    // A fresh folder of a random name; its path with '/' as the separator, as the tests
    // join names to it.
    static std::mt19937_64 generator(std::random_device{}() ^ ::GetCurrentProcessId());
    // create_directory() is true only for a folder it made itself, so a name already in use leads
    // to another try with a new number. The process id in the seed helps to keep test processes
    // that run at the same time apart.
    for (int iAttempt = 0; iAttempt < 100; ++iAttempt)
    {
        fs::path folder = fs::temp_directory_path() /
                          ("veltrask-test-" + std::to_string(generator() % 1000000000));
        std::error_code ec;
        if (fs::create_directory(folder, ec))
        {
            m_szPath = sys::Utf8FromPath(folder.generic_wstring());
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}
#else
TempDir::TempDir()
{
    std::string szTemplate = (fs::temp_directory_path() / "veltrask-test-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so it needs a writable copy with its own terminating
    // zero.
    std::vector<char> buffer(szTemplate.begin(), szTemplate.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    m_szPath = buffer.data();
}
#endif

TempDir::~TempDir()
{
    std::error_code ec;
    // A test may have taken write access from the folder, which would keep its entries from being
    // removed. Only the folder itself gets its rights back, not the folders below it. Errors go to
    // ec because a destructor must not throw.
    fs::permissions(sys::PathFromUtf8(m_szPath), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(sys::PathFromUtf8(m_szPath), ec);
}

std::string TempDir::Write(const std::string& szName, const std::string& szContent) const
{
    std::string szPath = File(szName);
    std::ofstream stream(sys::PathFromUtf8(szPath), std::ios::binary);
    stream << szContent;
    if (!stream)
        throw std::runtime_error("cannot write " + szPath);
    return szPath;
}

std::vector<std::string> TempDir::Entries() const
{
    std::vector<std::string> lsNames;
    for (const auto& entry : fs::directory_iterator(sys::PathFromUtf8(m_szPath)))
        lsNames.push_back(sys::Utf8FromPath(entry.path().filename()));
    // directory_iterator promises no order, so sorting lets tests compare the list directly.
    std::sort(lsNames.begin(), lsNames.end());
    return lsNames;
}

std::vector<uint8_t> ReadFileBytes(const std::string& szPath)
{
    // A missing file reads as empty, which is why ConvertXmlWithOptions() asks FileExists() first.
    std::ifstream stream(sys::PathFromUtf8(szPath), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream),
                                std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& szPath)
{
    std::ifstream stream(sys::PathFromUtf8(szPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& szPath)
{
    std::error_code ec;
    return fs::exists(sys::PathFromUtf8(szPath), ec);
}

bool MakeFolder(const std::string& szPath)
{
    std::error_code ec;
    // Also false when the folder is already there, because create_directory() reports only a new
    // one.
    return fs::create_directory(sys::PathFromUtf8(szPath), ec);
}

void WriteFileBytes(const std::string& szPath, const std::vector<uint8_t>& bytes)
{
    std::ofstream stream(sys::PathFromUtf8(szPath), std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

#ifdef _WIN32
namespace
{
// One argument of a command line as the C runtime's parser splits it again: quoted when it
// holds a blank or a quote, backslashes doubled before a quote.
std::wstring Quoted(const std::wstring& szArg)
{
    // An empty argument has to be quoted too, or it would vanish from the command line.
    // Backslashes alone need no quoting, so C:\dir passes as it stands.
    if (!szArg.empty() && szArg.find_first_of(L" \t\"") == std::wstring::npos)
        return szArg;
    std::wstring szQuoted = L"\"";
    size_t uiBackslashes = 0;
    for (wchar_t c : szArg)
    {
        if (c == L'\\')
        {
            ++uiBackslashes;
            continue;
        }
        // Backslashes are held back until the next character is known. Before a quote they are
        // doubled and one more escapes the quote, so one backslash and a quote become three
        // backslashes and a quote (2 * 1 + 1). Before other characters they are written as they
        // came.
        szQuoted.append(c == L'"' ? 2 * uiBackslashes + 1 : uiBackslashes, L'\\');
        uiBackslashes = 0;
        szQuoted += c;
    }
    // The closing quote follows, so trailing backslashes are doubled as well; a single one would
    // escape that quote and run into the next argument.
    szQuoted.append(2 * uiBackslashes, L'\\');
    return szQuoted + L"\"";
}

HANDLE InheritableFile(const std::string& szPath, DWORD dwAccess, DWORD dwDisposition)
{
    // TRUE makes the handle inheritable, without which the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
    return ::CreateFileW(sys::Widen(szPath).c_str(), dwAccess,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                         dwDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The process's environment with lsEnv's entries put in, as CreateProcessW takes it.
std::wstring Environment(const std::vector<std::string>& lsEnv)
{
    std::vector<std::wstring> lsEntries;
    wchar_t* pBlock = ::GetEnvironmentStringsW();
    for (const wchar_t* p = pBlock; *p; p += wcslen(p) + 1)
        lsEntries.push_back(p);
    ::FreeEnvironmentStringsW(pBlock);
    for (const std::string& szEntry : lsEnv)
    {
        std::wstring szWide = sys::Widen(szEntry);
        // The name keeps its '=', so PATH= does not match PATHEXT=; entries must therefore hold
        // one. The comparison ignores case, as Windows does for these names, so a new entry
        // replaces the inherited one instead of standing beside it.
        std::wstring szName = szWide.substr(0, szWide.find(L'=') + 1);
        lsEntries.erase(
            std::remove_if(lsEntries.begin(), lsEntries.end(),
                           [&](const std::wstring& e)
                           { return _wcsnicmp(e.c_str(), szName.c_str(), szName.size()) == 0; }),
            lsEntries.end());
        lsEntries.push_back(szWide);
    }
    std::wstring szBlock;
    // Each entry ends with a zero and one more zero ends the block: A=1 and B=2 give A=1, zero,
    // B=2, zero, zero.
    for (const std::wstring& szEntry : lsEntries)
        szBlock += szEntry + L'\0';
    return szBlock + L'\0';
}
} // namespace

ProcessResult RunProcess(const std::string& szProgram, const std::vector<std::string>& lsArgs,
                         const std::string& szWorkDir, const std::vector<std::string>& lsEnv)
{
    // Output goes to temporary files so that neither pipe can fill up and block.
    TempDir capture;
    std::string szOutPath = capture.File("out"), szErrPath = capture.File("err");
    HANDLE hIn = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE hOut = InheritableFile(szOutPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE hErr = InheritableFile(szErrPath, GENERIC_WRITE, CREATE_ALWAYS);
    // The program comes first because the child takes its argv[0] from the command line.
    std::wstring szCommandLine = Quoted(sys::Widen(szProgram));
    for (const std::string& szArg : lsArgs)
        szCommandLine += L" " + Quoted(sys::Widen(szArg));
    std::wstring szEnvironment = Environment(lsEnv);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hIn;
    startup.hStdOutput = hOut;
    startup.hStdError = hErr;
    PROCESS_INFORMATION process = {};
    // Under Wine a start very rarely fails when many processes start at once: a few tries.
    BOOL bStarted = FALSE;
    DWORD dwError = 0;
    for (int iTry = 0; iTry < 3 && !bStarted; ++iTry)
    {
        if (iTry > 0)
            ::Sleep(200);
        // CreateProcessW may write into the command line, so it gets the string's own buffer. TRUE
        // lets the child inherit the three handles, and CREATE_UNICODE_ENVIRONMENT matches the
        // wide block built above.
        bStarted = ::CreateProcessW(sys::Widen(szProgram).c_str(), szCommandLine.data(), nullptr,
                                    nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, szEnvironment.data(),
                                    sys::Widen(szWorkDir).c_str(), &startup, &process);
        // Kept here because the CloseHandle calls below could replace the error code.
        dwError = bStarted ? 0 : ::GetLastError();
    }
    ::CloseHandle(hIn);
    ::CloseHandle(hOut);
    ::CloseHandle(hErr);
    if (!bStarted)
        throw std::runtime_error("cannot start " + szProgram + ": Windows error " +
                                 std::to_string(dwError));
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD dwStatus = 0;
    ::GetExitCodeProcess(process.hProcess, &dwStatus);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    ProcessResult result;
    // Codes from 0x80000000 up, such as those of an unhandled exception, come out negative.
    result.iStatus = int(dwStatus);
    result.szOut = ReadFileText(szOutPath);
    result.szErr = ReadFileText(szErrPath);
    return result;
}
#else
namespace
{
std::string ReadAll(int iFd)
{
    std::string szText;
    char buffer[4096];
    for (;;)
    {
        ssize_t n = read(iFd, buffer, sizeof buffer);
        // A signal can interrupt read() before data arrives, which is not the end of the file.
        // Other errors end the loop just as the end of the file does.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        szText.append(buffer, size_t(n));
    }
    // The descriptor belongs to this function, so callers can pass the result of open() straight
    // in.
    close(iFd);
    return szText;
}
} // namespace

ProcessResult RunProcess(const std::string& szProgram, const std::vector<std::string>& lsArgs,
                         const std::string& szWorkDir, const std::vector<std::string>& lsEnv)
{
    // Output goes to temporary files so that neither pipe can fill up and block.
    TempDir capture;
    std::string szOutPath = capture.File("out"), szErrPath = capture.File("err");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // This branch runs in the child and must leave by execv() or _exit(). Returning would run the
    // rest of the tests a second time, and exit() would flush output buffers copied from the
    // parent.
    if (pid == 0)
    {
        int iIn = open("/dev/null", O_RDONLY);
        int iOut = open(szOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int iErr = open(szErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Replaces the streams inherited from the test program; a child that reads its input sees
        // the end of file at once.
        dup2(iIn, 0);
        dup2(iOut, 1);
        dup2(iErr, 2);
        // The folder changes before execv(), so a relative szProgram is looked up from szWorkDir.
        if (chdir(szWorkDir.c_str()) != 0)
            _exit(126);
        // putenv() keeps the pointer it gets, hence the copy. Nothing frees it, as execv()
        // replaces the memory of the process. The parent's environment stays as it was.
        for (const std::string& szEntry : lsEnv)
            putenv(strdup(szEntry.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(szProgram.c_str()));
        for (const std::string& szArg : lsArgs)
            argv.push_back(const_cast<char*>(szArg.c_str()));
        argv.push_back(nullptr);
        execv(szProgram.c_str(), argv.data());
        // execv() returns only on failure, so a program that cannot be started shows up as status
        // 127 and not as an exception.
        _exit(127);
    }
    int iWaitStatus = 0;
    // Without the retry, a signal to the test program would end the wait early, and the initial 0
    // would pass for a successful exit while the child still runs.
    while (waitpid(pid, &iWaitStatus, 0) < 0 && errno == EINTR)
    {
    }
    ProcessResult result;
    // A child killed by signal 9 gives 137, which keeps it apart from a normal exit with 9.
    result.iStatus =
        WIFEXITED(iWaitStatus) ? WEXITSTATUS(iWaitStatus) : 128 + WTERMSIG(iWaitStatus);
    result.szOut = ReadAll(open(szOutPath.c_str(), O_RDONLY));
    result.szErr = ReadAll(open(szErrPath.c_str(), O_RDONLY));
    return result;
}

#endif

ProcessResult RunVeltraskProcess(const std::vector<std::string>& lsArgs,
                                 const std::string& szWorkDir,
                                 const std::vector<std::string>& lsEnv)
{
    return RunProcess(VELTRASK_EXE, lsArgs, szWorkDir, lsEnv);
}

XmlBackend TestXmlBackend()
{
    const char* szParser = std::getenv("VELTRASK_TEST_XML_PARSER");
    // Unset and empty both mean the default. Any other unknown value throws below, so a misspelled
    // setting cannot quietly run the tests with the wrong parser.
    if (!szParser || !*szParser || std::strcmp(szParser, "fast") == 0)
        return XmlBackend::fast;
    if (std::strcmp(szParser, "tinyxml") == 0)
        return XmlBackend::tinyxml;
    throw std::runtime_error(std::string("VELTRASK_TEST_XML_PARSER: unknown parser ") + szParser);
}

std::unique_ptr<XmlDocumentView> ParseTestXml(const std::string& szXml, std::string* pszError)
{
    std::string szText = szXml;
    PrepareLikeLoadFile(szText);
    XmlLoadResult result;
    std::unique_ptr<XmlDocumentView> pView =
        ParseXmlView(std::move(szText), TestXmlBackend(), result);
    // Written only on failure, so a string used again keeps its old text after a success.
    if (!pView && pszError)
        *pszError = result.szErrorDescription;
    return pView;
}

Conversion ConvertXml(const std::string& szXml, const std::string& szName)
{
    return ConvertXmlWithOptions(szXml, {}, szName);
}

Conversion ConvertXmlWithOptions(const std::string& szXml,
                                 const std::vector<std::string>& lsOptions,
                                 const std::string& szName)
{
    TempDir dir;
    std::string szPath = dir.Write(szName, szXml);
    std::ostringstream out, err;
    // Holds pointers into lsOptions and szPath, which both outlive the call. No null pointer ends
    // the list; its length is passed instead.
    std::vector<const char*> lsArgv = {"veltrask"};
    for (const std::string& szOption : lsOptions)
        lsArgv.push_back(szOption.c_str());
    lsArgv.push_back(szPath.c_str());
    Conversion result;
    result.szInputPath = szPath;
    result.iStatus = RunVeltrask(int(lsArgv.size()), lsArgv.data(), out, err, TestXmlBackend());
    result.szOut = out.str();
    result.szErr = err.str();
    // The output has to be read before dir goes out of scope and removes it. Both endings are
    // tried, and if both files existed, bytes would hold the .object file, the later one.
    std::string szBase = OutputBaseName(szPath);
    for (const char* szEnding : {".scene", ".object"})
        if (FileExists(szBase + szEnding))
        {
            result.bOutputExists = true;
            result.bytes = ReadFileBytes(szBase + szEnding);
        }
    return result;
}

std::string FixturePath(const std::string& szName)
{
    return std::string(VELTRASK_FIXTURES) + "/" + szName;
}

std::string ExamplePath(const std::string& szName)
{
    return std::string(VELTRASK_SOURCE_DIR) + "/examples/" + szName;
}

std::vector<std::string> ShippedDocuments()
{
    std::vector<std::string> lsPaths;
    for (const char* szDir : {VELTRASK_SOURCE_DIR "/examples", VELTRASK_FIXTURES})
    {
        std::error_code ec;
        // A folder that cannot be opened sets ec and is passed over, and an error on the way ends
        // only that folder's walk. increment(ec) is used because ++it would throw instead.
        for (std::filesystem::recursive_directory_iterator it(szDir, ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_regular_file() && it->path().extension() == ".xml")
                lsPaths.push_back(sys::Utf8FromPathWithSlashes(it->path()));
    }
    std::sort(lsPaths.begin(), lsPaths.end());
    return lsPaths;
}

std::string ObjectDocumentXml::Text() const
{
    // The fields go in as they stand, without escaping, so a name with an ampersand or a quote
    // must already be written as XML.
    return szBefore + "<ENTITY name=\"" + szName +
           "\" static=\"false\">\n"
           "  <TRANSFORMATION>\n"
           "    <TRANSLATION x=\"" +
           szX +
           "\" y=\"2\" z=\"3\"/>\n"
           "    <ROTATION x=\"0\" y=\"90\" z=\"0\"/>\n"
           "    <SCALING x=\"1\" y=\"1\" z=\"1\"/>\n"
           "  </TRANSFORMATION>\n"
           "  <MODEL filename=\"" +
           szModelFile + "\"/>\n" + szChildren + "</ENTITY>\n";
}

bool CanRunAsNobody()
{
#ifdef _WIN32
    return false; // no other user to switch to
#else
    if (geteuid() != 0)
        return true;
    // exec replaces the shell, so the status is that of setpriv or of the converter itself. A
    // missing setpriv, a refused change of user or a program that nobody cannot start each give a
    // status other than 0.
    ProcessResult run = RunProcess("/bin/sh",
                                   {"-c", std::string("exec setpriv --reuid=nobody --regid=nogroup "
                                                      "--clear-groups ") +
                                              VELTRASK_EXE + " --version"},
                                   "/");
    return run.iStatus == 0;
#endif
}

} // namespace veltrask
