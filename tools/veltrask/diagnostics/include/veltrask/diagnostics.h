// The diagnostics of one document's conversion.
//
// A Diagnostics belongs to one conversion of one document; conversions running side by
// side share nothing. It holds
//   - the streams messages go to (standard output and error for the command line,
//     per-document buffers when several documents are converted, string streams in
//     tests),
//   - the path of the input the diagnostics name and how they are written (the policy),
//   - what it has counted (errors shown, warnings shown as errors), and the diagnostics
//     still to come from work on another thread.
// Messages about the input are printed on the output stream exactly as given; each is also
// a diagnostic line on the error stream.
#pragma once

#include "veltrask/failure.h"
#include "veltrask/xmlview.h"

#include <exception>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
    bool bColor = false;                      // --color: text lines coloured as gcc does
    // The lines are kept until WriteCollected, which writes them in document order (by
    // line and column; those without a place last), instead of as they are found.
    bool bDocumentOrder = false;
};

class Diagnostics;

// The note of a requirement check about an input node (VT_REQUIRE's last argument, made by
// Diagnostics::At): when the check fails, first the message (when there is one) as
// ReportError prints it, then the error diagnostic of ReportFailedCheck.
class NodeCheck : public CheckNote
{
public:
    NodeCheck(Diagnostics& diagnostics, XmlNode pNode, std::string szMessage)
        : m_diagnostics(diagnostics), m_pNode(pNode), m_szMessage(std::move(szMessage))
    {
    }
    void BeforeFailure(const char* szCondition) const override;

private:
    Diagnostics& m_diagnostics;
    XmlNode m_pNode;
    std::string m_szMessage;
};

// Thrown instead of a diagnostic by Diagnostics that refuse them (RefuseDiagnostics).
class DiagnosticRefused : public std::exception
{
public:
    const char* what() const noexcept override { return "diagnostic refused"; }
};

class Diagnostics
{
public:
    Diagnostics(std::ostream& out, std::ostream& err);
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    std::ostream& Out() { return m_out; }
    // The error stream, after whatever diagnostics are pending (below).
    std::ostream& Err()
    {
        FinishPendingDiagnostics();
        return m_err;
    }

    void SetInputPath(const std::string& szInputPath) { m_szInputPath = szInputPath; }
    const std::string& InputPath() const { return m_szInputPath; }

    void SetDiagnosticPolicy(const DiagnosticPolicy& policy) { m_policy = policy; }
    // For work done ahead on another thread, whose results count only when it had nothing to
    // say: every diagnostic throws DiagnosticRefused, before the tree is asked for a position
    // (the view's position cache belongs to the conversion's own thread).
    void RefuseDiagnostics() { m_bRefusing = true; }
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
    // Error diagnostics shown so far (a failed requirement check about the input has one).
    unsigned ErrorsShown()
    {
        FinishPendingDiagnostics();
        return m_uiErrorsShown;
    }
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
    // The lines other diagnostics wrote on their error stream (or, in document order, kept),
    // and what they counted.
    void AbsorbDiagnostics(const Diagnostics& other, const std::string& szLines);
    // In document order: writes the lines kept so far, sorted, and forgets them.
    void WriteCollected();

    // A message about the input that does not stop the conversion: printed exactly as
    // given on the output stream, and as a warning diagnostic (without a code).
    void Report(XmlNode pNode, const std::string& szMessage);
    // The message on the output stream and as an error diagnostic, then the end of the
    // conversion as an invalid document (InvalidInput, exit status 1).
    [[noreturn]] void Fail(XmlNode pNode, const std::string& szMessage);
    // The message on the output stream and as an error diagnostic, nothing more (the
    // caller ends the conversion).
    void ReportError(XmlNode pNode, const std::string& szMessage);
    // The error diagnostic that comes before the report of a failed requirement check,
    // unless an error line of this conversion has already said what is wrong.
    void ReportFailedCheck(XmlNode pNode, const char* szCondition);

    // The note of a requirement check about pNode:
    //   VT_REQUIRE(szName, "szName", diagnostics.At(pCamera));
    // szMessage, when not empty, is printed first as ReportError prints it.
    NodeCheck At(XmlNode pNode, std::string szMessage = std::string())
    {
        return NodeCheck(*this, pNode, std::move(szMessage));
    }

private:
    void Emit(Severity eSeverity, int iLine, int iColumn, XmlNode pNode, const std::string& szCode,
              const std::string& szText);

    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_szInputPath;
    DiagnosticPolicy m_policy;
    std::function<void()> m_fnPending;
    bool m_bRefusing = false;
    unsigned m_uiPromotedWarnings = 0;
    unsigned m_uiErrorsShown = 0; // error diagnostics of this conversion so far
    struct KeptLine
    {
        int iLine; // 0: no place
        int iColumn;
        std::string szLine;
    };
    std::vector<KeptLine> m_lsKept; // in the order found (bDocumentOrder)
};

// printf-style formatting for messages quoted in the documentation of the writers.
std::string Format(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

} // namespace veltrask
