#include "testfiles.h"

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
#include <sys/wait.h>
#include <unistd.h>

namespace veltrask
{

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string szTemplate = (fs::temp_directory_path() / "veltrask-test-XXXXXX").string();
    std::vector<char> buffer(szTemplate.begin(), szTemplate.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    m_szPath = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::permissions(m_szPath, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_szPath, ec);
}

std::string TempDir::Write(const std::string& szName, const std::string& szContent) const
{
    std::string szPath = File(szName);
    std::ofstream stream(szPath, std::ios::binary);
    stream << szContent;
    if (!stream)
        throw std::runtime_error("cannot write " + szPath);
    return szPath;
}

std::vector<std::string> TempDir::Entries() const
{
    std::vector<std::string> lsNames;
    for (const auto& entry : fs::directory_iterator(m_szPath))
        lsNames.push_back(entry.path().filename().string());
    std::sort(lsNames.begin(), lsNames.end());
    return lsNames;
}

std::vector<uint8_t> ReadFileBytes(const std::string& szPath)
{
    std::ifstream stream(szPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream),
                                std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& szPath)
{
    std::ifstream stream(szPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& szPath)
{
    std::error_code ec;
    return fs::exists(szPath, ec);
}

void WriteFileBytes(const std::string& szPath, const std::vector<uint8_t>& bytes)
{
    std::ofstream stream(szPath, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace
{
std::string ReadAll(int iFd)
{
    std::string szText;
    char buffer[4096];
    for (;;)
    {
        ssize_t n = read(iFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        szText.append(buffer, size_t(n));
    }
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
    if (pid == 0)
    {
        int iIn = open("/dev/null", O_RDONLY);
        int iOut = open(szOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int iErr = open(szErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(iIn, 0);
        dup2(iOut, 1);
        dup2(iErr, 2);
        if (chdir(szWorkDir.c_str()) != 0)
            _exit(126);
        for (const std::string& szEntry : lsEnv)
            putenv(strdup(szEntry.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(szProgram.c_str()));
        for (const std::string& szArg : lsArgs)
            argv.push_back(const_cast<char*>(szArg.c_str()));
        argv.push_back(nullptr);
        execv(szProgram.c_str(), argv.data());
        _exit(127);
    }
    int iWaitStatus = 0;
    while (waitpid(pid, &iWaitStatus, 0) < 0 && errno == EINTR)
    {
    }
    ProcessResult result;
    result.iStatus =
        WIFEXITED(iWaitStatus) ? WEXITSTATUS(iWaitStatus) : 128 + WTERMSIG(iWaitStatus);
    result.szOut = ReadAll(open(szOutPath.c_str(), O_RDONLY));
    result.szErr = ReadAll(open(szErrPath.c_str(), O_RDONLY));
    return result;
}

ProcessResult RunVeltraskProcess(const std::vector<std::string>& lsArgs,
                                 const std::string& szWorkDir,
                                 const std::vector<std::string>& lsEnv)
{
    return RunProcess(VELTRASK_EXE, lsArgs, szWorkDir, lsEnv);
}

XmlBackend TestXmlBackend()
{
    const char* szParser = std::getenv("VELTRASK_TEST_XML_PARSER");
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
    std::vector<const char*> lsArgv = {"veltrask"};
    for (const std::string& szOption : lsOptions)
        lsArgv.push_back(szOption.c_str());
    lsArgv.push_back(szPath.c_str());
    Conversion result;
    result.szInputPath = szPath;
    result.iStatus = RunVeltrask(int(lsArgv.size()), lsArgv.data(), out, err, TestXmlBackend());
    result.szOut = out.str();
    result.szErr = err.str();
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
        for (std::filesystem::recursive_directory_iterator it(szDir, ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_regular_file() && it->path().extension() == ".xml")
                lsPaths.push_back(it->path().string());
    }
    std::sort(lsPaths.begin(), lsPaths.end());
    return lsPaths;
}

std::string ObjectDocumentXml::Text() const
{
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
    if (geteuid() != 0)
        return true;
    ProcessResult run = RunProcess("/bin/sh",
                                   {"-c", std::string("exec setpriv --reuid=nobody --regid=nogroup "
                                                      "--clear-groups ") +
                                              VELTRASK_EXE + " --version"},
                                   "/");
    return run.iStatus == 0;
}

} // namespace veltrask
