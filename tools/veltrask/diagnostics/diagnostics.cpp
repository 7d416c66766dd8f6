/*
 * Turns findings about an input document into single text or JSON lines and keeps the counts that
 * later decisions rest on. Both Diagnose overloads end in Emit, which applies the warning policy,
 * formats the line, and either writes it at once or, in document order, keeps it until
 * WriteCollected sorts and prints it. Report, ReportError and Fail also put the raw message on the
 * output stream before the diagnostic. Pending diagnostics are finished before a line is added,
 * the kept lines are sorted or the error count is tested, so that their results are included.
 */
#include "veltrask/diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

namespace veltrask
{

Diagnostics::Diagnostics(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

namespace
{
// The message as one line: no trailing white space, no line break inside, and no
// leading "ERROR: " (the severity says it).
std::string DiagnosticText(const std::string& szText)
{
    std::string szLine = szText;
    size_t uiEnd = szLine.find_last_not_of(" \t\r\n");
    // A text of white space alone gives npos and is erased from 0, leaving an empty message.
    szLine.erase(uiEnd == std::string::npos ? 0 : uiEnd + 1);
    const std::string szPrefix = "ERROR: ";
    if (szLine.compare(0, szPrefix.size(), szPrefix) == 0)
        szLine.erase(0, szPrefix.size());
    for (char& c : szLine)
        if (c == '\n' || c == '\r')
            c = ' ';
    return szLine;
}

const char* SeverityWord(Severity eSeverity)
{
    switch (eSeverity)
    {
    case Severity::error:
        return "error";
    case Severity::warning:
        return "warning";
    case Severity::note:
        return "note";
    }
    return "error";
}

// What a diagnostic names besides its position: the element and its "name" attribute,
// or for other nodes their kind ("#comment", "#text", ...).
void NodeNames(XmlNode pNode, std::string& szElement, std::string& szName, bool& bHasName)
{
    // The flag tells an empty name attribute from a missing one. A null node leaves both strings
    // untouched, so the caller has to pass them in empty.
    bHasName = false;
    if (!pNode)
        return;
    if (XmlNode pElement = pNode->ToElement())
    {
        szElement = pElement->Value();
        if (const char* szAttribute = pElement->Attribute("name"))
        {
            szName = szAttribute;
            bHasName = true;
        }
        return;
    }
    switch (pNode->Kind())
    {
    case XmlNodeKind::comment:
        szElement = "#comment";
        break;
    case XmlNodeKind::text:
        szElement = "#text";
        break;
    case XmlNodeKind::declaration:
        szElement = "#declaration";
        break;
    case XmlNodeKind::document:
        szElement = "#document";
        break;
    default:
        szElement = "#unknown";
        break;
    }
}
} // namespace

void Diagnostics::Diagnose(Severity eSeverity, XmlNode pNode, const std::string& szCode,
                           const std::string& szText)
{
    // While refusing, the call throws before pending work is finished or a line is written or
    // counted.
    if (m_bRefusing)
        throw DiagnosticRefused();
    FinishPendingDiagnostics(); // before the tree is asked for a position
    int iLine = pNode ? pNode->Row() : 0;
    int iColumn = pNode ? pNode->Column() : 0;
    Emit(eSeverity, iLine, iColumn, pNode, szCode, szText);
}

void Diagnostics::Diagnose(Severity eSeverity, int iLine, int iColumn, const std::string& szCode,
                           const std::string& szText)
{
    if (m_bRefusing)
        throw DiagnosticRefused();
    Emit(eSeverity, iLine, iColumn, nullptr, szCode, szText);
}

void Diagnostics::Emit(Severity eSeverity, int iLine, int iColumn, XmlNode pNode,
                       const std::string& szCode, const std::string& szText)
{
    FinishPendingDiagnostics();
    bool bPromoted = false;
    if (eSeverity == Severity::warning)
    {
        // Suppression is tested before promotion, so a warning that is both disabled and listed as
        // an error is dropped without being counted.
        if (m_policy.bNoWarnings || m_policy.lsDisabledWarnings.count(szCode) != 0)
            return;
        if (m_policy.bWarningsAsErrors || m_policy.lsErrorWarnings.count(szCode) != 0)
        {
            // From here on the warning is an error in its word, colour and count; bPromoted only
            // remembers to show the -Werror option at the end of the line.
            eSeverity = Severity::error;
            bPromoted = true;
            ++m_uiPromotedWarnings;
        }
    }
    std::string szElement, szName;
    bool bHasName = false;
    NodeNames(pNode, szElement, szName, bHasName);
    std::string szMessage = DiagnosticText(szText);
    // Without a line the column means nothing, so both become 0, which the JSON form writes as
    // null and WriteCollected sorts to the end.
    if (iLine <= 0)
        iLine = iColumn = 0;

    std::string szLine;
    if (m_policy.eFormat == DiagnosticsFormat::json)
    {
        nlohmann::ordered_json entry;
        entry["file"] = m_szInputPath;
        entry["line"] = iLine > 0 ? nlohmann::ordered_json(iLine) : nullptr;
        entry["column"] = iColumn > 0 ? nlohmann::ordered_json(iColumn) : nullptr;
        entry["severity"] = SeverityWord(eSeverity);
        entry["code"] = szCode.empty() ? nullptr : nlohmann::ordered_json(szCode);
        entry["message"] = szMessage;
        entry["element"] = szElement.empty() ? nullptr : nlohmann::ordered_json(szElement);
        // Tests the flag and not the string, so that name="" is written as "" and a missing
        // attribute as null.
        entry["name"] = bHasName ? nlohmann::ordered_json(szName) : nullptr;
        // Documents in a legacy encoding may hold bytes that are not UTF-8.
        szLine = entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    else
    {
        // With colour, as gcc shows it on a terminal: the place in bold, the severity in
        // its colour, the option that governs a warning in the warning's colour.
        const bool bColor = m_policy.bColor;
        const char* szSeverityColor = eSeverity == Severity::error     ? "\x1b[01;31m"
                                      : eSeverity == Severity::warning ? "\x1b[01;35m"
                                                                       : "\x1b[01;36m";
        const std::string szBold = bColor ? "\x1b[01m" : "";
        const std::string szColor = bColor ? szSeverityColor : "";
        const std::string szReset = bColor ? "\x1b[m" : "";
        szLine = szBold + m_szInputPath;
        if (iLine > 0)
        {
            szLine += ":" + std::to_string(iLine);
            if (iColumn > 0)
                szLine += ":" + std::to_string(iColumn);
        }
        szLine += ":" + szReset + " " + szColor + SeverityWord(eSeverity) + ":" + szReset + " " +
                  szMessage;
        // The ending depends on how the line came about: [-Wunknown-element] for a warning,
        // [-Werror=unknown-element] for a promoted one (plain [-Werror] without a code), and [MESH
        // "box"] for a genuine error with a node. A promoted warning therefore does not name its
        // element in the text form.
        if (eSeverity == Severity::warning)
        {
            if (!szCode.empty())
                szLine += " [" + szColor + "-W" + szCode + szReset + "]";
        }
        else if (bPromoted)
            szLine += szCode.empty() ? " [" + szColor + "-Werror" + szReset + "]"
                                     : " [" + szColor + "-Werror=" + szCode + szReset + "]";
        else if (!szElement.empty())
        {
            szLine += " [" + szElement;
            if (bHasName)
                szLine += " \"" + szName + "\"";
            szLine += "]";
        }
    }
    // Counted when the line is made, not when it is printed, so ReportFailedCheck also sees errors
    // that are still being kept.
    if (eSeverity == Severity::error)
        ++m_uiErrorsShown;
    if (m_policy.bDocumentOrder)
    {
        // The position is stored beside the finished text because the sort cannot read it back
        // from the line.
        m_lsKept.push_back({iLine, iColumn, std::move(szLine)});
        return;
    }
    // Whatever was printed on the output stream comes first, as it was written first.
    m_out.flush();
    m_err << szLine << '\n';
    m_err.flush();
}

void Diagnostics::WriteCollected()
{
    FinishPendingDiagnostics();
    // Lines at (7,3), (0,0) and (7,1) come out as (7,1), (7,3), (0,0): those without a position go
    // last. The sort is stable, so lines at the same position keep the order in which they were
    // added.
    std::stable_sort(m_lsKept.begin(), m_lsKept.end(),
                     [](const KeptLine& a, const KeptLine& b)
                     {
                         if ((a.iLine == 0) != (b.iLine == 0))
                             return b.iLine == 0;
                         return a.iLine != b.iLine ? a.iLine < b.iLine : a.iColumn < b.iColumn;
                     });
    for (const KeptLine& kept : m_lsKept)
        m_err << kept.szLine << '\n';
    m_err.flush();
    // Emptied after printing, so that a second call does not repeat these lines.
    m_lsKept.clear();
}

// Takes over both kinds of result: szLines is already formatted and is printed at once, while the
// other object's kept lines join this one's to be sorted with them later. Adding the counts lets
// errors found there silence ReportFailedCheck here.
void Diagnostics::AbsorbDiagnostics(const Diagnostics& other, const std::string& szLines)
{
    m_out.flush();
    m_err << szLines;
    m_err.flush();
    m_lsKept.insert(m_lsKept.end(), other.m_lsKept.begin(), other.m_lsKept.end());
    m_uiPromotedWarnings += other.m_uiPromotedWarnings;
    m_uiErrorsShown += other.m_uiErrorsShown;
}

void Diagnostics::Report(XmlNode pNode, const std::string& szMessage)
{
    // The raw message is printed even when the policy then hides the warning. The empty code means
    // that the diagnostic carries no -W name.
    m_out << szMessage;
    Diagnose(Severity::warning, pNode, "", szMessage);
}

void Diagnostics::ReportError(XmlNode pNode, const std::string& szMessage)
{
    m_out << szMessage;
    Diagnose(Severity::error, pNode, "", szMessage);
}

void Diagnostics::Fail(XmlNode pNode, const std::string& szMessage)
{
    // If diagnostics are being refused, this call throws DiagnosticRefused and the InvalidInput
    // below is not reached.
    ReportError(pNode, szMessage);
    throw InvalidInput(szMessage);
}

void Diagnostics::ReportFailedCheck(XmlNode pNode, const char* szCondition)
{
    // A check whose fault an error line has already put in plain words needs no line of
    // its own; the others still point at the element.
    FinishPendingDiagnostics();
    if (m_uiErrorsShown > 0)
        return;
    Diagnose(Severity::error, pNode, "",
             std::string("failed requirement check \"") + szCondition + "\"");
}

// A message of the check's own goes out first as an error and raises the error count, so
// ReportFailedCheck then stays silent. Without one, ReportFailedCheck names the condition, unless
// an earlier error was already shown.
void NodeCheck::BeforeFailure(const char* szCondition) const
{
    if (!m_szMessage.empty())
        m_diagnostics.ReportError(m_pNode, m_szMessage);
    m_diagnostics.ReportFailedCheck(m_pNode, szCondition);
}

std::string Format(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    // Formatting takes two passes, one to measure and one to write, and each needs an unread
    // argument list; hence the copy for the first.
    va_list argsCopy;
    va_copy(argsCopy, args);
    int iLength = std::vsnprintf(nullptr, 0, szFormat, argsCopy);
    va_end(argsCopy);
    // A result of 5 characters needs 6 bytes, the last for the terminating zero. A negative length
    // counts as 0, so a failed format returns an empty string.
    std::vector<char> buffer(size_t(iLength > 0 ? iLength : 0) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), szFormat, args);
    va_end(args);
    return std::string(buffer.data(), size_t(iLength > 0 ? iLength : 0));
}

} // namespace veltrask
