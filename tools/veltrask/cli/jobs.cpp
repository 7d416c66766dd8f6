// The -j scheduler of the options mode. Up to uiJobs worker threads convert documents, each
// with a context of its own and its output left uncommitted; the calling thread takes the
// documents in input order, prints what each reported and commits its output. The workers
// stay at most a window of 2 * threads documents ahead of the commits, so -j N prints,
// writes and exits exactly as -j 1, and without -k nothing after the first failure is
// committed.
#include "veltrask/chunkwriter.h"
#include "veltrask/commandline.h"
#include "veltrask/system.h"

#include "optionsmode.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace veltrask
{

bool ShowProgressCounter(bool bErrorStreamIsTerminal, size_t uiDocuments)
{
    return bErrorStreamIsTerminal && uiDocuments > 1;
}

namespace cli
{

namespace
{
// Standard output of a conversion in options mode: messages are diagnostics there, so
// what the writers print for the first forms is dropped.
class NullBuffer : public std::streambuf
{
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// ConvertFile with its failures turned into diagnostics and a status, as build pipelines
// expect them: whatever the document or a file caused is status 1 with an error line that
// says what is wrong (where the document is wrong, at its element); status 3 only for a
// check that no input can fail, worded as the converter's own fault.
int ConvertReporting(ConversionContext& ctx, const std::string& szInput,
                     const std::string& szOutputBase)
{
    Diagnostics& diagnostics = ctx.Diag();
    try
    {
        ConvertFile(ctx, szInput, szOutputBase);
        return exitStatusOk;
    }
    catch (const RequirementFailure& failure)
    {
        if (!failure.Detail().empty()) // a file that could not be made, and why
            diagnostics.Diagnose(Severity::error, 0, 0, "", failure.Detail());
        else if (diagnostics.ErrorsShown() == 0)
        {
            diagnostics.Diagnose(Severity::error, 0, 0, "",
                                 "internal error: the converter's check \"" + failure.Condition() +
                                     "\" failed (" + failure.File() + ":" +
                                     std::to_string(failure.Line()) +
                                     "); this is a fault of the converter, not of the document");
            return exitStatusRequirement;
        }
        return exitStatusInvalidInput;
    }
    catch (const InvalidInput&)
    {
        return exitStatusInvalidInput;
    }
    catch (const OutputTooLarge& failure)
    {
        diagnostics.Diagnose(Severity::error, 0, 0, "",
                             "output " + failure.Path() + " would be larger than " +
                                 std::to_string(failure.Limit()) +
                                 " bytes, the limit of --max-output-size (0: no limit); "
                                 "nothing is written");
        return exitStatusInvalidInput;
    }
    catch (const std::bad_alloc&)
    {
        diagnostics.Diagnose(Severity::error, 0, 0, "",
                             "Out of memory while converting " + szInput);
        return exitStatusInvalidInput;
    }
    catch (const std::exception& failure) // IoFailure and whatever the system reports
    {
        diagnostics.Diagnose(Severity::error, 0, 0, "", failure.what());
        return exitStatusInvalidInput;
    }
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
    ctx.SetStandardInput(options.pStandardInput);
    ctx.Output().szPath = options.szOutput;
    ctx.Output().bStandardOutput = options.szOutput == "-";
    ctx.Output().bDeferCommit = true;
    ctx.Output().uiMaxSize = options.uiMaxOutputSize ? options.uiMaxOutputSize : UINT64_MAX;
    doc.iStatus = ConvertReporting(ctx, doc.szInput, doc.szOutputBase);
    ctx.Diag().WriteCollected();
    doc.szOutputPath = ctx.OutputPath();
    doc.pOutput = ctx.TakeFinishedOutput();
    if (doc.iStatus != exitStatusOk)
        doc.pOutput.reset();
    doc.szErr = err.str();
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
        // The files of the inputs, so that no output replaces one of them.
        for (const Document& doc : lsDocuments)
        {
            if (doc.szInput == "-" && options.pStandardInput)
                continue; // the standard input, no file of the name
            FileIdentity identity;
            if (IdentifyFile(doc.szInput, identity))
                m_lsInputFiles[identity] = doc.szInput;
        }
    }

    int Execute();

private:
    // The workers' side.
    void StartWorkers();
    void Work();
    bool TakeNext(size_t& uiIndex);
    void StopWorkers();

    // The committing thread's side.
    void ShowCounter(size_t uiIndex);
    void ClearCounter();
    void AwaitDocument(size_t uiIndex);
    void ReleaseNext(size_t uiCommitted);
    bool Commit(Document& doc);
    int PutInPlace(Document& doc);
    void Finish();
    void WriteJsonSummary();

    const RunOptions& m_options;
    std::vector<Document>& m_lsDocuments;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_bShowCounter;
    bool m_bCounterShown = false;
    std::map<std::string, std::string> m_lsWritten;     // output path -> the input it came from
    std::map<FileIdentity, std::string> m_lsInputFiles; // the inputs' files -> their paths
    size_t m_uiConverted = 0;
    size_t m_uiFailed = 0;
    int m_iStatus = exitStatusOk;
    std::vector<std::thread> m_lsWorkers; // none when the documents convert one by one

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

int Run::Execute()
{
    StartWorkers();
    for (size_t i = 0; i < m_lsDocuments.size(); ++i)
    {
        Document& doc = m_lsDocuments[i];
        ShowCounter(i);
        if (m_lsWorkers.empty())
            ConvertDocument(doc, m_options);
        else
            AwaitDocument(i);
        bool bOk = Commit(doc);
        if (!bOk && !m_options.bKeepGoing)
            break;
        ReleaseNext(i);
    }
    StopWorkers();
    Finish();
    return m_iStatus;
}

// --- the workers ---

// Most workers the open-file limit leaves room for: a worker holds up to two descriptors at
// once (its input while it is read, its output while it is written; a finished output
// waiting for its commit holds none), and the process keeps a few of its own.
size_t WorkersWithinFileLimit()
{
    const size_t uiLimit = sys::OpenFileLimit();
    if (uiLimit == SIZE_MAX)
        return SIZE_MAX;
    const size_t uiReserved = 32;
    return uiLimit > uiReserved + 2 ? (uiLimit - uiReserved) / 2 : 1;
}

void Run::StartWorkers()
{
    size_t uiThreads = std::min<size_t>(m_options.uiJobs, m_lsDocuments.size());
    uiThreads = std::min(uiThreads, WorkersWithinFileLimit());
    if (uiThreads <= 1)
        return;
    m_uiWindow = 2 * uiThreads;
    for (size_t i = 0; i < uiThreads; ++i)
    {
        // A thread the system cannot start (a limit on threads or address space): the run
        // goes on with those that started, or on this thread alone when none did.
        try
        {
            m_lsWorkers.emplace_back([this] { Work(); });
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
}

void Run::Work()
{
    size_t uiIndex;
    while (TakeNext(uiIndex))
    {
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

// Waits until a document may be started, within the window ahead of the commits; false
// when the run is over.
bool Run::TakeNext(size_t& uiIndex)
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
        return false;
    uiIndex = m_uiNextToStart++;
    return true;
}

void Run::StopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_workAvailable.notify_all();
    for (std::thread& worker : m_lsWorkers)
        worker.join();
}

// --- the commits, in input order ---

void Run::ShowCounter(size_t uiIndex)
{
    if (!m_bShowCounter)
        return;
    m_err << "\r[" << (uiIndex + 1) << "/" << m_lsDocuments.size() << "] "
          << m_lsDocuments[uiIndex].szInput << "\x1b[K";
    m_err.flush();
    m_bCounterShown = true;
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

void Run::AwaitDocument(size_t uiIndex)
{
    const Document& doc = m_lsDocuments[uiIndex];
    std::unique_lock<std::mutex> lock(m_mutex);
    m_uiAwaited = uiIndex;
    m_documentDone.wait(lock, [&doc] { return doc.bDone; });
    m_uiAwaited = SIZE_MAX;
}

// The document uiCommitted is committed: one more document may be started now.
void Run::ReleaseNext(size_t uiCommitted)
{
    bool bWake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_uiNextToCommit = uiCommitted + 1;
        bWake = m_uiWaitingWorkers > 0;
    }
    if (bWake)
        m_workAvailable.notify_one();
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
        iStatus = PutInPlace(doc);
    if (iStatus != exitStatusOk)
    {
        doc.eOutcome = Document::Outcome::failed;
        ++m_uiFailed;
        m_iStatus = std::max(m_iStatus, iStatus);
        return false;
    }
    doc.eOutcome = Document::Outcome::converted;
    ++m_uiConverted;
    // With -o - the standard output carries the converted file and nothing else.
    if (!m_options.bQuiet && m_options.szOutput != "-")
    {
        m_out << "Converted: " << doc.szInput << " -> " << doc.szOutputPath << "\n";
        m_out.flush();
    }
    return true;
}

// Commits the output of a converted document unless an earlier document of the run wrote
// the same path; the document's status after that.
int Run::PutInPlace(Document& doc)
{
    auto itWritten = m_lsWritten.find(doc.szOutputPath);
    if (itWritten != m_lsWritten.end() && itWritten->second != doc.szInput)
    {
        DiagnoseFile(m_err, m_options.policy, doc.szInput,
                     "output " + doc.szOutputPath + " was already written for " +
                         itWritten->second + " in this run");
        doc.pOutput.reset();
        return exitStatusInvalidInput;
    }
    // The same file as an input, whatever path or link leads to it: never replaced.
    FileIdentity identity;
    const bool bFile = m_options.szOutput != "-";
    auto itInput = bFile && IdentifyFile(doc.szOutputPath, identity) ? m_lsInputFiles.find(identity)
                                                                     : m_lsInputFiles.end();
    if (itInput != m_lsInputFiles.end())
    {
        DiagnoseFile(m_err, m_options.policy, doc.szInput,
                     "output " + doc.szOutputPath + " is the input " + itInput->second +
                         "; it is not replaced");
        doc.pOutput.reset();
        return exitStatusInvalidInput;
    }
    try
    {
        if (doc.pOutput && m_options.bKeepUnchanged)
            doc.pOutput->CommitUnlessUnchanged();
        else if (doc.pOutput)
            doc.pOutput->Commit();
        doc.pOutput.reset();
        m_lsWritten[doc.szOutputPath] = doc.szInput;
    }
    catch (const IoFailure& failure)
    {
        DiagnoseFile(m_err, m_options.policy, doc.szInput, failure.what());
        return exitStatusInvalidInput;
    }
    return exitStatusOk;
}

// The closing object of a run in JSON mode: the counts and each document's outcome.
void Run::WriteJsonSummary()
{
    nlohmann::ordered_json documents = nlohmann::ordered_json::array();
    for (const Document& doc : m_lsDocuments)
    {
        const bool bConverted = doc.eOutcome == Document::Outcome::converted;
        documents.push_back(
            {{"file", doc.szInput},
             {"output", bConverted ? nlohmann::ordered_json(doc.szOutputPath) : nullptr},
             {"status", bConverted                                  ? "converted"
                        : doc.eOutcome == Document::Outcome::failed ? "failed"
                                                                    : "not converted"}});
    }
    nlohmann::ordered_json summary = {
        {"summary",
         {{"converted", m_uiConverted},
          {"failed", m_uiFailed},
          {"not_converted", m_lsDocuments.size() - m_uiConverted - m_uiFailed},
          {"documents", documents}}}};
    m_err << summary.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

void Run::Finish()
{
    // Whatever was converted ahead of a failure is dropped with its documents.
    for (Document& doc : m_lsDocuments)
        doc.pOutput.reset();

    ClearCounter();
    // -q: nothing at all on success.
    if (m_options.bQuiet && m_uiFailed == 0)
        ;
    else if (m_options.policy.eFormat == DiagnosticsFormat::json)
        WriteJsonSummary();
    else if (m_lsDocuments.size() > 1)
        m_err << m_uiConverted << " converted, " << m_uiFailed << " failed\n";
    m_err.flush();
}
} // namespace

void DiagnoseFile(std::ostream& err, const DiagnosticPolicy& policy, const std::string& szPath,
                  const std::string& szText)
{
    NullBuffer nullBuffer;
    std::ostream nullOut(&nullBuffer);
    Diagnostics diagnostics(nullOut, err);
    diagnostics.SetDiagnosticPolicy(policy);
    diagnostics.SetInputPath(szPath);
    diagnostics.Diagnose(Severity::error, 0, 0, "", szText);
    diagnostics.WriteCollected();
}

int RunDocuments(const RunOptions& options, std::vector<Document>& lsDocuments, std::ostream& out,
                 std::ostream& err, bool bShowCounter)
{
    Run run(options, lsDocuments, out, err, bShowCounter);
    return run.Execute();
}

} // namespace cli

} // namespace veltrask
