// The state of one document's conversion and its diagnostics.
//
// One ConversionContext belongs to one conversion of one document and is passed to
// every writer; conversions running side by side share nothing. It owns
//   - the streams messages go to (standard output and error for the command line,
//     per-document buffers when several documents are converted, string streams in
//     tests),
//   - the path of the input being converted and how diagnostics are written,
//   - where the output goes and, when the caller commits it, the finished output,
//   - the conversion state shared by the entity-set writer, the model writer and the
//     static tree: the running scene bounds, the entity counter and lsTreeObjects.
#pragma once

#include "veltrask/atomicfile.h"
#include "veltrask/renderoctree.h"
#include "veltrask/vecmath.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <functional>
#include <set>
#include <string>

#include "veltrask/xmlview.h"

namespace veltrask
{

enum class Severity
{
    error,
    warning,
    note
};

enum class DiagnosticsFormat
{
    text, // one line per diagnostic in the form compilers use
    json  // one JSON object per line
};

// How diagnostics are written and which warnings are shown; set from the command line.
struct DiagnosticPolicy
{
    DiagnosticsFormat eFormat = DiagnosticsFormat::text;
    bool bNoWarnings = false;                 // -w: no warning is shown
    bool bWarningsAsErrors = false;           // -Werror: a shown warning fails the document
    std::set<std::string> lsDisabledWarnings; // -Wno-<code>
    std::set<std::string> lsErrorWarnings;    // -Werror=<code>: this one fails the document
};

// Where the output of a conversion goes.
struct OutputChoice
{
    // The whole output path; empty: the base name plus the ending of the document's kind.
    // A path ending in ".scene" or ".object" accepts only documents of that kind.
    std::string szPath;
    // The finished output is kept in the context (TakeFinishedOutput) instead of being
    // put in place, so that the caller decides when, and whether, it appears.
    bool bDeferCommit = false;
};

class ConversionContext
{
public:
    ConversionContext(std::ostream& out, std::ostream& err);
    ~ConversionContext(); // deletes the records left in lsTreeObjects
    ConversionContext(const ConversionContext&) = delete;
    ConversionContext& operator=(const ConversionContext&) = delete;

    std::ostream& Out() { return m_out; }
    // The error stream, after whatever diagnostics are pending (below).
    std::ostream& Err()
    {
        FinishPendingDiagnostics();
        return m_err;
    }

    void SetInputPath(const std::string& szInputPath) { m_szInputPath = szInputPath; }
    const std::string& InputPath() const { return m_szInputPath; }

    // --- diagnostics ---
    void SetDiagnosticPolicy(const DiagnosticPolicy& policy) { m_policy = policy; }
    const DiagnosticPolicy& Policy() const { return m_policy; }

    // One diagnostic about the input on the error stream. Text form:
    //   <path>:<line>:<column>: error: <text> [<ELEMENT> "<name>"]
    //   <path>:<line>:<column>: warning: <text> [-W<code>]
    //   <path>: error: <text>                       (no node / no position)
    // szText is given as the messages read on standard output: trailing white space
    // and line breaks, and a leading "ERROR: ", are left out of the line. szCode: the
    // warning's code ("unknown-element"); may be empty for errors. Warnings follow the
    // policy: not shown at all, or shown as errors that fail the document.
    void Diagnose(Severity eSeverity, XmlNode pNode, const std::string& szCode,
                  const std::string& szText);
    // The same for a position found outside the parsed tree (iLine/iColumn 1-based, 0 = none).
    void Diagnose(Severity eSeverity, int iLine, int iColumn, const std::string& szCode,
                  const std::string& szText);
    // Warnings shown as errors so far (--werror); the document then fails.
    unsigned PromotedWarnings()
    {
        FinishPendingDiagnostics();
        return m_uiPromotedWarnings;
    }

    // Diagnostics found on another thread (the warnings' walk of a large document runs
    // beside the writers). fnFinish waits for that work and hands over what it found with
    // AbsorbDiagnostics; it is called once, before anything more is written to the error
    // stream or counted, so the stream reads as if the work had been done first.
    void SetPendingDiagnostics(std::function<void()> fnFinish)
    {
        m_fnPending = std::move(fnFinish);
    }
    void FinishPendingDiagnostics()
    {
        if (!m_fnPending)
            return;
        std::function<void()> fnFinish = std::move(m_fnPending);
        m_fnPending = nullptr;
        fnFinish();
    }
    // The lines another context wrote on its error stream, and what it counted.
    void AbsorbDiagnostics(const ConversionContext& other, const std::string& szLines);

    // A message about the input that does not stop the conversion: printed exactly as
    // given on the output stream, and as a warning diagnostic (without a code).
    void Report(XmlNode pNode, const std::string& szMessage);
    // The message on the output stream and as an error diagnostic, then the end of the
    // conversion as an invalid document (exit status 1).
    [[noreturn]] void Fail(XmlNode pNode, const std::string& szMessage);
    // The message on the output stream and as an error diagnostic, nothing more (the
    // caller ends the conversion).
    void ReportError(XmlNode pNode, const std::string& szMessage);
    // The error diagnostic that comes before the report of a failed requirement check,
    // unless an error line of this conversion has already said what is wrong.
    void ReportFailedCheck(XmlNode pNode, const char* szCondition);

    // --- the XML parser ---
    // Which parser builds the document's view (fast: pugixml with TinyXML's results, and
    // TinyXML itself where those cannot be vouched for).
    void SetXmlBackend(XmlBackend eBackend) { m_eXmlBackend = eBackend; }
    XmlBackend GetXmlBackend() const { return m_eXmlBackend; }
    // Whether the last document loaded with the fast parser was handed to TinyXML, and why.
    void SetFallback(bool bFellBack, const std::string& szReason)
    {
        m_bFellBack = bFellBack;
        m_szFallbackReason = szReason;
    }
    bool FellBack() const { return m_bFellBack; }
    const std::string& FallbackReason() const { return m_szFallbackReason; }

    // --- output ---
    OutputChoice& Output() { return m_output; }
    // The path the conversion wrote (or, deferred, will write) its output to.
    void SetOutputPath(const std::string& szPath) { m_szOutputPath = szPath; }
    const std::string& OutputPath() const { return m_szOutputPath; }
    void KeepFinishedOutput(std::unique_ptr<AtomicFile> pFile) { m_pFinished = std::move(pFile); }
    // The finished, uncommitted output of a deferred conversion (null when none).
    std::unique_ptr<AtomicFile> TakeFinishedOutput() { return std::move(m_pFinished); }

    // --- conversion state of the entity sets ---
    // Starts a new entity set: bounds at +/-10000, counter 0, list emptied.
    void ResetEntitySet();
    // Deletes every record in lsTreeObjects and empties the list.
    void ClearTreeObjects();

    Vec3 vSceneMin = {10000.0f, 10000.0f, 10000.0f};    // running minimum of the models' boxes
    Vec3 vSceneMax = {-10000.0f, -10000.0f, -10000.0f}; // running maximum
    uint32_t uiEntityIndex = 0;   // 'ENTY' chunks written so far in the current 'OBJS'
    TreeObjectList lsTreeObjects; // one heap record per model; deleted by ClearTreeObjects

private:
    void Emit(Severity eSeverity, int iLine, int iColumn, XmlNode pNode,
              const std::string& szCode, const std::string& szText);

    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_szInputPath;
    DiagnosticPolicy m_policy;
    std::function<void()> m_fnPending;
    unsigned m_uiPromotedWarnings = 0;
    unsigned m_uiErrorsShown = 0; // error diagnostics of this conversion so far
    OutputChoice m_output;
    std::string m_szOutputPath;
    std::unique_ptr<AtomicFile> m_pFinished;
    XmlBackend m_eXmlBackend = XmlBackend::fast;
    bool m_bFellBack = false;
    std::string m_szFallbackReason;
};

// printf-style formatting for messages quoted in the documentation of the writers.
std::string Format(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// A requirement check about an input node: an error diagnostic, then the failure.
#define VT_REQUIRE_AT(ctx, node, expr, text)                                                       \
    do                                                                                             \
    {                                                                                              \
        if (!(expr))                                                                               \
        {                                                                                          \
            (ctx).ReportFailedCheck(node, text);                                                   \
            ::veltrask::ThrowRequirementFailure(text, __FILE__, __LINE__);                                     \
        }                                                                                          \
    } while (0)

// A message about an input node followed by the failed requirement check "false".
#define VT_FAIL_WITH_MESSAGE(ctx, node, message)                                                   \
    do                                                                                             \
    {                                                                                              \
        (ctx).ReportError(node, message);                                                          \
        ::veltrask::ThrowRequirementFailure("false", __FILE__, __LINE__);                                      \
    } while (0)

} // namespace veltrask
