// The command line of veltrask.
//
// Without an argument that begins with '-' it keeps its first forms: no argument converts
// every "*.xml*" entry of the current directory, one argument converts that file, more
// print the usage text. Any argument beginning with '-' selects the options mode:
// veltrask [OPTIONS] INPUT..., for build pipelines (see RunOptionsMode).
#include "veltrask/commandline.h"

#include "veltrask/veltrask.h"
#include "veltrask/veltrask_version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace veltrask
{

namespace fs = std::filesystem;

namespace
{
const char* const szUsageText =
    "You have to specify a file to convert like: \n"
    "Veltrask c:\\SampleDir\\SampleScene.xml \n"
    "Or without parameter to convert all files in current directory : \n"
    "Veltrask \n";

bool EndsWith(const std::string& szText, const char* szEnding)
{
    size_t n = std::char_traits<char>::length(szEnding);
    return szText.size() >= n && szText.compare(szText.size() - n, n, szEnding) == 0;
}

// --- the first forms ---

int ConvertDirectory(std::ostream& out, std::ostream& err, XmlBackend eBackend)
{
    // The listing is taken once, before anything is converted, so outputs written
    // during the run are never enumerated; sorted bytewise for a repeatable order.
    std::vector<std::string> lsNames;
    std::error_code ec;
    fs::directory_iterator it(".", ec);
    if (ec)
    {
        out << "ERROR: Unable to access directory or no files in directory!\n";
        return exitStatusOk;
    }
    for (; it != fs::directory_iterator(); it.increment(ec))
    {
        if (ec)
            break;
        lsNames.push_back(it->path().filename().string());
    }
    std::sort(lsNames.begin(), lsNames.end());

    for (const std::string& szName : lsNames)
    {
        out << "Try to convert: " << szName << "\n";
        if (szName.find(".xml") == std::string::npos)
            continue;
        // This tool's own outputs ("three.xml.bak" gives "three.xml.scene").
        if (EndsWith(szName, ".scene") || EndsWith(szName, ".object"))
            continue;
        ConversionContext ctx(out, err); // every document starts from fresh state
        ctx.SetXmlBackend(eBackend);
        int iStatus = ConvertFileReporting(ctx, szName, OutputBaseName(szName));
        if (iStatus != exitStatusOk)
            return iStatus;
        out << "Converted: " << szName << "\n";
    }
    return exitStatusOk;
}

// --- options mode ---

const unsigned uiMaxJobs = 4096;

// Standard output of a conversion in options mode: messages are diagnostics there, so
// what the writers print for the first forms is dropped.
class NullBuffer : public std::streambuf
{
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct RunOptions
{
    std::vector<std::string> lsInputs;
    std::string szOutput;
    std::string szOutputDir;
    bool bKeepGoing = false;
    bool bQuiet = false;
    unsigned uiJobs = 1;
    DiagnosticPolicy policy;
    XmlBackend eXmlBackend = XmlBackend::fast;
};

// One document of the run: what to convert, then what its conversion left.
struct Document
{
    std::string szInput;
    std::string szOutputBase;
    std::string szPresetError; // a failure found before conversion (unreadable directory)

    bool bDone = false;
    int iStatus = exitStatusOk;
    std::string szErr;        // the diagnostics, printed when the document's turn comes
    std::string szOutputPath; // where the output goes
    std::unique_ptr<AtomicFile> pOutput;
};

// One error line about szPath in the run's format.
void DiagnoseFile(std::ostream& err, const DiagnosticPolicy& policy, const std::string& szPath,
                  const std::string& szText)
{
    NullBuffer nullBuffer;
    std::ostream nullOut(&nullBuffer);
    Diagnostics diagnostics(nullOut, err);
    diagnostics.SetDiagnosticPolicy(policy);
    diagnostics.SetInputPath(szPath);
    diagnostics.Diagnose(Severity::error, 0, 0, "", szText);
}

// Converts one document with a context of its own; the output stays uncommitted.
void ConvertDocument(Document& doc, const RunOptions& options)
{
    std::ostringstream err;
    if (!doc.szPresetError.empty())
    {
        DiagnoseFile(err, options.policy, doc.szInput, doc.szPresetError);
        doc.iStatus = exitStatusInvalidInput;
        doc.szErr = err.str();
        return;
    }
    NullBuffer nullBuffer;
    std::ostream nullOut(&nullBuffer);
    ConversionContext ctx(nullOut, err);
    ctx.Diag().SetDiagnosticPolicy(options.policy);
    ctx.SetXmlBackend(options.eXmlBackend);
    ctx.Output().szPath = options.szOutput;
    ctx.Output().bDeferCommit = true;
    try
    {
        doc.iStatus = ConvertFileReporting(ctx, doc.szInput, doc.szOutputBase);
    }
    catch (const std::exception& failure)
    {
        ctx.Diag().Diagnose(Severity::error, 0, 0, "", failure.what());
        doc.iStatus = exitStatusInvalidInput;
    }
    doc.szOutputPath = ctx.OutputPath();
    doc.pOutput = ctx.TakeFinishedOutput();
    if (doc.iStatus != exitStatusOk)
        doc.pOutput.reset();
    doc.szErr = err.str();
}

// The documents an input stands for: a directory every regular file below it whose name
// ends in ".xml", sorted bytewise by path; anything else itself.
void ExpandInput(const std::string& szInput, std::vector<Document>& lsDocuments)
{
    std::error_code ec;
    if (!fs::is_directory(szInput, ec))
    {
        lsDocuments.push_back(Document());
        lsDocuments.back().szInput = szInput;
        return;
    }
    std::vector<std::string> lsPaths;
    fs::recursive_directory_iterator it(szInput, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        std::error_code ecEntry;
        std::string szPath = it->path().string();
        if (EndsWith(szPath, ".xml") && it->is_regular_file(ecEntry))
            lsPaths.push_back(szPath);
    }
    if (ec)
    {
        lsDocuments.push_back(Document());
        lsDocuments.back().szInput = szInput;
        lsDocuments.back().szPresetError = "cannot read directory: " + ec.message();
        return;
    }
    std::sort(lsPaths.begin(), lsPaths.end());
    for (const std::string& szPath : lsPaths)
    {
        lsDocuments.push_back(Document());
        lsDocuments.back().szInput = szPath;
    }
}

// Converts the documents on up to uiJobs threads and commits them in input order.
class Run
{
public:
    Run(const RunOptions& options, std::vector<Document>& lsDocuments, std::ostream& out,
        std::ostream& err, bool bShowCounter)
        : m_options(options), m_lsDocuments(lsDocuments), m_out(out), m_err(err),
          m_bShowCounter(bShowCounter)
    {
    }

    int Execute();

private:
    void Work();
    bool Commit(Document& doc);
    void ClearCounter();

    const RunOptions& m_options;
    std::vector<Document>& m_lsDocuments;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_bShowCounter;
    bool m_bCounterShown = false;
    std::map<std::string, std::string> m_lsWritten; // output path -> the input it came from
    size_t m_uiConverted = 0;
    size_t m_uiFailed = 0;
    int m_iStatus = exitStatusOk;

    // Shared with the workers.
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_documentDone;
    size_t m_uiNextToStart = 0;
    size_t m_uiNextToCommit = 0;
    size_t m_uiWindow = 1; // how far the workers may convert ahead of the commits
    size_t m_uiWaitingWorkers = 0;
    size_t m_uiAwaited = SIZE_MAX; // the document the committing thread waits for
    bool m_bStop = false;
};

void Run::Work()
{
    for (;;)
    {
        size_t uiIndex;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_uiWaitingWorkers;
            m_workAvailable.wait(lock,
                                 [this]
                                 {
                                     return m_bStop || m_uiNextToStart >= m_lsDocuments.size() ||
                                            m_uiNextToStart < m_uiNextToCommit + m_uiWindow;
                                 });
            --m_uiWaitingWorkers;
            if (m_bStop || m_uiNextToStart >= m_lsDocuments.size())
                return;
            uiIndex = m_uiNextToStart++;
        }
        ConvertDocument(m_lsDocuments[uiIndex], m_options);
        bool bWake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lsDocuments[uiIndex].bDone = true;
            bWake = m_uiAwaited == uiIndex;
        }
        // Only the committing thread waits for documents, and only for the next in order.
        if (bWake)
            m_documentDone.notify_one();
    }
}

void Run::ClearCounter()
{
    if (m_bCounterShown)
    {
        m_err << "\r\x1b[K";
        m_err.flush();
        m_bCounterShown = false;
    }
}

// Prints what the document's conversion reported and puts its output in place; false
// when the document failed.
bool Run::Commit(Document& doc)
{
    ClearCounter();
    m_err << doc.szErr;
    m_err.flush();
    int iStatus = doc.iStatus;
    if (iStatus == exitStatusOk)
    {
        auto itWritten = m_lsWritten.find(doc.szOutputPath);
        if (itWritten != m_lsWritten.end() && itWritten->second != doc.szInput)
        {
            DiagnoseFile(m_err, m_options.policy, doc.szInput,
                         "output " + doc.szOutputPath + " was already written for " +
                             itWritten->second + " in this run");
            doc.pOutput.reset();
            iStatus = exitStatusInvalidInput;
        }
        else
        {
            try
            {
                if (doc.pOutput)
                    doc.pOutput->Commit();
                doc.pOutput.reset();
                m_lsWritten[doc.szOutputPath] = doc.szInput;
            }
            catch (const IoFailure& failure)
            {
                DiagnoseFile(m_err, m_options.policy, doc.szInput, failure.what());
                iStatus = exitStatusInvalidInput;
            }
        }
    }
    if (iStatus == exitStatusOk)
    {
        ++m_uiConverted;
        if (!m_options.bQuiet)
        {
            m_out << "Converted: " << doc.szInput << " -> " << doc.szOutputPath << "\n";
            m_out.flush();
        }
        return true;
    }
    ++m_uiFailed;
    m_iStatus = std::max(m_iStatus, iStatus);
    return false;
}

int Run::Execute()
{
    const size_t n = m_lsDocuments.size();
    size_t uiThreads = std::min<size_t>(m_options.uiJobs, n);
    std::vector<std::thread> lsWorkers;
    if (uiThreads > 1)
    {
        m_uiWindow = 2 * uiThreads;
        for (size_t i = 0; i < uiThreads; ++i)
            lsWorkers.emplace_back([this] { Work(); });
    }

    for (size_t i = 0; i < n; ++i)
    {
        Document& doc = m_lsDocuments[i];
        if (m_bShowCounter)
        {
            m_err << "\r[" << (i + 1) << "/" << n << "] " << doc.szInput << "\x1b[K";
            m_err.flush();
            m_bCounterShown = true;
        }
        if (lsWorkers.empty())
            ConvertDocument(doc, m_options);
        else
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_uiAwaited = i;
            m_documentDone.wait(lock, [&doc] { return doc.bDone; });
            m_uiAwaited = SIZE_MAX;
        }
        bool bOk = Commit(doc);
        if (!bOk && !m_options.bKeepGoing)
            break;
        bool bWake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_uiNextToCommit = i + 1;
            bWake = m_uiWaitingWorkers > 0;
        }
        // One more document may be started now.
        if (bWake)
            m_workAvailable.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_workAvailable.notify_all();
    for (std::thread& worker : lsWorkers)
        worker.join();
    // Whatever was converted ahead of a failure is dropped with its documents.
    for (Document& doc : m_lsDocuments)
        doc.pOutput.reset();

    ClearCounter();
    if (n > 1)
        m_err << m_uiConverted << " converted, " << m_uiFailed << " failed\n";
    m_err.flush();
    return m_iStatus;
}

[[noreturn]] void Unusable(const std::string& szWhat)
{
    throw CLI::ValidationError(szWhat);
}

int RunOptionsMode(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   XmlBackend eDefaultBackend)
{
    RunOptions options;
    std::string szFormat = "text";
    std::string szXmlParser;
    std::vector<std::string> lsWarningOptions;
    bool bNoWarnings = false, bWarningsAsErrors = false;

    CLI::App app(std::string(szUsageText) +
                     "\nIn a build pipeline: convert the inputs in order; a directory stands for "
                     "every *.xml file below it.",
                 "veltrask");
    app.set_version_flag("--version", std::string("veltrask ") + VELTRASK_VERSION);
    app.add_option("INPUT", options.lsInputs, "Documents or directories to convert")->required();
    CLI::Option* pOutput =
        app.add_option("-o,--output", options.szOutput,
                       "Write the output of the one input to FILE; a FILE ending in .scene or "
                       ".object accepts only a document of that kind")
            ->type_name("FILE");
    CLI::Option* pOutputDir = app.add_option("-d,--output-dir", options.szOutputDir,
                                             "Write every output into DIR (created if missing)")
                                  ->type_name("DIR");
    pOutput->excludes(pOutputDir);
    app.add_flag("-k,--keep-going", options.bKeepGoing,
                 "Go on after an invalid document and convert the rest");
    app.add_option("-j,--jobs", options.uiJobs,
                   "Convert up to N documents at once (default 1; 0: one per core)")
        ->type_name("N");
    app.add_flag("-q,--quiet", options.bQuiet, "No progress lines");
    app.add_option("--diagnostics-format", szFormat,
                   "text: one line per diagnostic as compilers write them; json: JSON Lines")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "json"}));
    app.add_flag("-w", bNoWarnings, "Show no warning");
    app.add_option("-W", lsWarningOptions, "-Wno-<code>: do not show the warning <code>")
        ->type_name("no-<code>")
        ->allow_extra_args(false);
    app.add_flag("--werror", bWarningsAsErrors,
                 "Warnings are errors: the document fails and no output is written");
    app.add_option("--xml-parser", szXmlParser,
                   "fast (default): pugixml, giving exactly TinyXML's results; tinyxml: "
                   "TinyXML itself")
        ->type_name("PARSER")
        ->check(CLI::IsMember({"tinyxml", "fast"}));

    try
    {
        app.parse(argc, argv);
        for (const std::string& szWarning : lsWarningOptions)
        {
            if (szWarning.compare(0, 3, "no-") != 0 || szWarning.size() == 3)
                Unusable("-W" + szWarning + ": expected -Wno-<code>");
            options.policy.lsDisabledWarnings.insert(szWarning.substr(3));
        }
        if (options.uiJobs > uiMaxJobs)
            Unusable("--jobs: at most " + std::to_string(uiMaxJobs));
        if (!options.szOutput.empty())
        {
            std::error_code ec;
            if (options.lsInputs.size() != 1)
                Unusable("--output takes exactly one input, " +
                         std::to_string(options.lsInputs.size()) + " given");
            if (fs::is_directory(options.lsInputs[0], ec))
                Unusable("--output takes one document, " + options.lsInputs[0] + " is a directory");
        }
        if (pOutput->count() > 0 && options.szOutput.empty())
            Unusable("--output: empty file name");
        if (pOutputDir->count() > 0 && options.szOutputDir.empty())
            Unusable("--output-dir: empty directory name");
    }
    catch (const CLI::Success& success)
    {
        return app.exit(success, out, err);
    }
    catch (const CLI::ParseError& error)
    {
        std::string szWhat = error.what();
        std::replace(szWhat.begin(), szWhat.end(), '\n', ' ');
        err << "veltrask: error: " << szWhat << " (see veltrask --help)\n";
        return exitStatusUsage;
    }

    options.policy.eFormat = szFormat == "json" ? DiagnosticsFormat::json : DiagnosticsFormat::text;
    options.policy.bNoWarnings = bNoWarnings;
    options.policy.bWarningsAsErrors = bWarningsAsErrors;
    options.eXmlBackend = szXmlParser.empty()       ? eDefaultBackend
                          : szXmlParser == "tinyxml" ? XmlBackend::tinyxml
                                                     : XmlBackend::fast;
    if (options.uiJobs == 0)
        options.uiJobs = std::max(1u, std::thread::hardware_concurrency());

    if (!options.szOutputDir.empty())
    {
        std::error_code ec;
        fs::create_directories(options.szOutputDir, ec);
        if (!fs::is_directory(options.szOutputDir))
        {
            DiagnoseFile(err, options.policy, options.szOutputDir,
                         "cannot create output directory" +
                             (ec ? ": " + ec.message() : std::string(": not a directory")));
            return exitStatusInvalidInput;
        }
    }

    std::vector<Document> lsDocuments;
    for (const std::string& szInput : options.lsInputs)
        ExpandInput(szInput, lsDocuments);
    for (Document& doc : lsDocuments)
    {
        if (options.szOutputDir.empty())
            doc.szOutputBase = OutputBaseName(doc.szInput);
        else
            doc.szOutputBase = (fs::path(options.szOutputDir) /
                                OutputBaseName(fs::path(doc.szInput).filename().string()))
                                   .string();
    }

    bool bTerminal = &err == &std::cerr && isatty(STDERR_FILENO);
    Run run(options, lsDocuments, out, err,
            !options.bQuiet && ShowProgressCounter(bTerminal, lsDocuments.size()));
    return run.Execute();
}
} // namespace

bool ShowProgressCounter(bool bErrorStreamIsTerminal, size_t uiDocuments)
{
    return bErrorStreamIsTerminal && uiDocuments > 1;
}

int RunVeltrask(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    return RunVeltrask(argc, argv, out, err, XmlBackend::fast);
}

int RunVeltrask(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                XmlBackend eDefaultBackend)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            return RunOptionsMode(argc, argv, out, err, eDefaultBackend);

    int iStatus = exitStatusOk;
    if (argc == 2)
    {
        ConversionContext ctx(out, err);
        ctx.SetXmlBackend(eDefaultBackend);
        iStatus = ConvertFileReporting(ctx, argv[1], OutputBaseName(argv[1]));
    }
    else if (argc == 1)
        iStatus = ConvertDirectory(out, err, eDefaultBackend);
    else
    {
        // Two or more inputs without options: nothing is converted, which is no success.
        out << szUsageText;
        iStatus = exitStatusUsage;
    }
    out.flush();
    return iStatus;
}

} // namespace veltrask
