// The -j scheduler of the options mode. Up to uiJobs threads (the calling one among them)
// convert documents, each with a context of its own, its output left uncommitted and its
// messages formatted; a sequencer then has the documents committed in input order, each
// by whichever thread finds it next in turn, with what it reported printed. The threads
// stay at most a window of 4 * threads documents ahead of the commits, so -j N prints,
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
#include <memory>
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

unsigned EntityWriterThreads(size_t uiJobs, unsigned uiProcessors)
{
    if (uiJobs > 1 || uiProcessors <= 2)
        return 0;
    return std::min(7u, uiProcessors - 2);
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
void ConvertDocument(Document& doc, const RunOptions& options, unsigned uiWriterThreads)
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
    ctx.SetWriterThreads(uiWriterThreads);
    doc.iStatus = ConvertReporting(ctx, doc.szInput, doc.szOutputBase);
    ctx.Diag().WriteCollected();
    doc.szOutputPath = ctx.OutputPath();
    doc.pOutput = ctx.TakeFinishedOutput();
    if (doc.iStatus != exitStatusOk)
        doc.pOutput.reset();
    doc.uiOutputBytes = doc.pOutput ? doc.pOutput->Size() : 0;
    doc.szErr = err.str();
}

// Converts the documents on up to uiJobs threads and commits them in input order.
//
// Every thread, the calling one among them, takes the next document, converts it and
// hands it to the sequencer. The sequencer lets one thread at a time commit, in input
// order: the thread that finishes the document next in order commits it and then every
// following document already finished; a thread that finishes a later one leaves it for
// that committing thread and takes a new document at once. So no thread waits for another's
// commit, and the commits, the messages and the progress lines come exactly as with one
// thread. Threads stop taking documents a window ahead of the commits, which bounds the
// temporary files that wait for their turn: four documents per thread, and up to 64 per
// thread while the outputs waiting take little room, so that a document that takes long
// (or the taking of the inputs' files, which the commits that replace files wait for)
// holds the other threads up less.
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
    // Every thread's side.
    void StartWorkers(size_t uiThreads);
    void IdentifyInputs();
    void Work(StagingArea* pArea);
    bool TakeNext(std::unique_lock<std::mutex>& lock, size_t& uiIndex);
    bool InWindow() const
    {
        const size_t uiAhead = m_uiNextToStart - m_uiNextToCommit;
        return uiAhead < m_uiWindow ||
               (uiAhead < m_uiDeepWindow && m_uiWaitingBytes < uiWaitingBytesLimit);
    }
    void HandOver(std::unique_lock<std::mutex>& lock, size_t uiIndex);
    bool NeedsInputFiles(const Document& doc) const;
    bool MayCommit(const Document& doc) const
    {
        return doc.bDone && (m_bInputsKnown || !NeedsInputFiles(doc));
    }

    // The committing thread's side, one thread at a time.
    void CommitFinished(std::unique_lock<std::mutex>& lock);
    void ShowCounter(size_t uiIndex);
    void ClearCounter();
    bool Commit(Document& doc);
    int PutInPlace(Document& doc);
    void Finish();
    void WriteJsonSummary();

    const RunOptions& m_options;
    std::vector<Document>& m_lsDocuments;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_bShowCounter;
    std::vector<std::thread> m_lsWorkers; // the threads besides the calling one
    // With several threads, one folder of temporary files per thread (atomicfile.h);
    // removed once every output is committed or discarded.
    std::vector<std::unique_ptr<StagingArea>> m_lsStagingAreas;

    // Only the committing thread's.
    bool m_bCounterShown = false;
    std::map<std::string, std::string> m_lsWritten;     // output path -> the input it came from
    std::map<FileIdentity, std::string> m_lsInputFiles; // the inputs' files -> their paths
    size_t m_uiConverted = 0;
    size_t m_uiFailed = 0;
    int m_iStatus = exitStatusOk;

    // The sequencer, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_windowOpen;
    size_t m_uiNextToStart = 0;
    size_t m_uiNextToCommit = 0;
    size_t m_uiWindow = 1;     // how far the threads may convert ahead of the commits
    size_t m_uiDeepWindow = 1; // how far while the outputs waiting are small
    static constexpr uint64_t uiWaitingBytesLimit = uint64_t(64) << 20;
    uint64_t m_uiWaitingBytes = 0; // the outputs of the documents converted, not committed
    size_t m_uiWaitingWorkers = 0;
    unsigned m_uiWriterThreads = 0; // for each conversion's large entity sets
    bool m_bCommitting = false;     // a thread commits now
    bool m_bInputsKnown = false;    // m_lsInputFiles is complete (NeedsInputFiles)
    bool m_bStop = false;           // a failure without -k: nothing more is started or committed
};

// Most threads the open-file limit leaves room for: a thread holds up to two descriptors at
// once (its input while it is read, its output while it is written, or the two files a
// commit under --keep-unchanged compares; a finished output waiting for its commit holds
// none), and the process keeps a few of its own.
size_t WorkersWithinFileLimit()
{
    const size_t uiLimit = sys::OpenFileLimit();
    if (uiLimit == SIZE_MAX)
        return SIZE_MAX;
    const size_t uiReserved = 32;
    return uiLimit > uiReserved + 2 ? (uiLimit - uiReserved) / 2 : 1;
}

int Run::Execute()
{
    size_t uiThreads = std::min<size_t>(m_options.uiJobs, m_lsDocuments.size());
    uiThreads = std::min(uiThreads, WorkersWithinFileLimit());
    m_uiWriterThreads = EntityWriterThreads(uiThreads, sys::ProcessorsAvailable());
    if (!m_lsDocuments.empty())
        ShowCounter(0);
    StartWorkers(uiThreads);
    IdentifyInputs();
    Work(m_lsStagingAreas.empty() ? nullptr : m_lsStagingAreas[0].get());
    for (std::thread& worker : m_lsWorkers)
        worker.join();
    Finish();
    m_lsStagingAreas.clear();
    return m_iStatus;
}

// --- every thread ---

void Run::StartWorkers(size_t uiThreads)
{
    if (uiThreads <= 1)
        return;
    m_uiWindow = 4 * uiThreads;
    m_uiDeepWindow = 64 * uiThreads;
    for (size_t i = 0; i < uiThreads; ++i)
        m_lsStagingAreas.push_back(std::make_unique<StagingArea>());
    for (size_t i = 1; i < uiThreads; ++i)
    {
        // A thread the system cannot start (a limit on threads or address space): the run
        // goes on with those that started, or on the calling thread alone when none did.
        try
        {
            StagingArea* pArea = m_lsStagingAreas[i].get();
            m_lsWorkers.emplace_back([this, pArea] { Work(pArea); });
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
}

// The files of the inputs, so that no output replaces one of them: taken while the other
// threads convert, and before the first commit that replaces a file.
void Run::IdentifyInputs()
{
    for (const Document& doc : m_lsDocuments)
    {
        if (doc.szInput == "-" && m_options.pStandardInput)
            continue; // the standard input, no file of the name
        FileIdentity identity;
        if (IdentifyFile(doc.szInput, identity))
            m_lsInputFiles[identity] = doc.szInput;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bInputsKnown = true;
    // The next document may have been converted meanwhile, with nobody to commit it.
    if (m_uiNextToCommit < m_lsDocuments.size() && m_lsDocuments[m_uiNextToCommit].bDone)
        HandOver(lock, m_uiNextToCommit);
}

void Run::Work(StagingArea* pArea)
{
    StagingScope staging(pArea);
    // The lock is let go while a document converts and while one commits: one taking of
    // it per document hands the last one over and takes the next.
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t uiIndex;
    while (TakeNext(lock, uiIndex))
    {
        lock.unlock();
        Document& doc = m_lsDocuments[uiIndex];
        ConvertDocument(doc, m_options, m_uiWriterThreads);
        // With -o - the standard output carries the converted file and nothing else.
        if (doc.iStatus == exitStatusOk && !m_options.bQuiet && m_options.szOutput != "-")
            doc.szOut = "Converted: " + doc.szInput + " -> " + doc.szOutputPath + "\n";
        lock.lock();
        HandOver(lock, uiIndex);
    }
}

// Waits until a document may be started, within the window ahead of the commits; false
// when the run is over.
bool Run::TakeNext(std::unique_lock<std::mutex>& lock, size_t& uiIndex)
{
    if (!m_bStop && m_uiNextToStart < m_lsDocuments.size() && !InWindow())
    {
        ++m_uiWaitingWorkers;
        m_windowOpen.wait(
            lock,
            [this] { return m_bStop || m_uiNextToStart >= m_lsDocuments.size() || InWindow(); });
        --m_uiWaitingWorkers;
    }
    if (m_bStop || m_uiNextToStart >= m_lsDocuments.size())
        return false;
    uiIndex = m_uiNextToStart++;
    return true;
}

// The document uiIndex is converted: committed now by this thread when it is the next in
// order and no other thread commits, else left to the thread that commits the one before.
void Run::HandOver(std::unique_lock<std::mutex>& lock, size_t uiIndex)
{
    if (!m_lsDocuments[uiIndex].bDone)
        m_uiWaitingBytes += m_lsDocuments[uiIndex].uiOutputBytes;
    m_lsDocuments[uiIndex].bDone = true;
    if (m_bCommitting || uiIndex != m_uiNextToCommit || m_bStop ||
        !MayCommit(m_lsDocuments[uiIndex]))
        return;
    m_bCommitting = true;
    CommitFinished(lock);
    m_bCommitting = false;
}

// Whether the commit of a converted document asks whether its output is one of the inputs:
// only when the output replaces a file that was there when it was made (a new file is no
// input), so that the commits of new files need not wait for the inputs' files.
bool Run::NeedsInputFiles(const Document& doc) const
{
    if (doc.iStatus != exitStatusOk || m_options.szOutput == "-")
        return false;
    FileIdentity identity;
    return !doc.pOutput || doc.pOutput->TargetIdentity(identity);
}

// --- the commits, in input order ---

// Commits the next documents in order for as long as they are converted; the lock is
// held on entry and on return, and let go during each commit.
void Run::CommitFinished(std::unique_lock<std::mutex>& lock)
{
    while (!m_bStop && m_uiNextToCommit < m_lsDocuments.size() &&
           MayCommit(m_lsDocuments[m_uiNextToCommit]))
    {
        const size_t uiIndex = m_uiNextToCommit;
        lock.unlock();
        const bool bGoOn = Commit(m_lsDocuments[uiIndex]) || m_options.bKeepGoing;
        if (bGoOn && uiIndex + 1 < m_lsDocuments.size())
            ShowCounter(uiIndex + 1);
        lock.lock();
        m_uiNextToCommit = uiIndex + 1;
        m_uiWaitingBytes -= m_lsDocuments[uiIndex].uiOutputBytes;
        m_bStop = !bGoOn;
        if (m_uiWaitingWorkers > 0)
        {
            if (m_bStop || m_uiNextToStart >= m_lsDocuments.size())
                m_windowOpen.notify_all(); // none of them will start a document
            else
                m_windowOpen.notify_one();
        }
    }
}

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

// Prints what the document's conversion reported and puts its output in place; false
// when the document failed.
bool Run::Commit(Document& doc)
{
    ClearCounter();
    if (!doc.szErr.empty())
    {
        m_err << doc.szErr;
        m_err.flush();
    }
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
    if (!doc.szOut.empty())
    {
        m_out << doc.szOut;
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
    // The same file as an input, whatever path or link leads to it: never replaced. The
    // output's file is the one its path led to when the output was made.
    FileIdentity identity;
    const bool bFile = m_options.szOutput != "-";
    const bool bFound = bFile && (doc.pOutput ? doc.pOutput->TargetIdentity(identity)
                                              : IdentifyFile(doc.szOutputPath, identity));
    // Looked at only when the output replaces a file: the inputs' files may still be
    // being taken otherwise (NeedsInputFiles).
    const std::string* pInput = nullptr;
    if (bFound)
    {
        auto itInput = m_lsInputFiles.find(identity);
        if (itInput != m_lsInputFiles.end())
            pInput = &itInput->second;
    }
    if (pInput)
    {
        DiagnoseFile(m_err, m_options.policy, doc.szInput,
                     "output " + doc.szOutputPath + " is the input " + *pInput +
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
