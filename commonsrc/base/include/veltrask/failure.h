// Failure types shared by the chunk file, the spatial trees and the converter.
//
// The libraries never end the process. Every fatal condition is thrown as one of the
// types below and travels to the driver, which prints what is left to print and turns
// the failure into the process exit status:
//   RequirementFailure  a failed requirement check            -> exit status 3
//   InvalidInput        an invalid document, already explained -> exit status 1
//   IoFailure           a file that could not be read or written -> exit status 1
// (Exit status 2 is the command line's own: it could not be used.)
//
// A requirement check has one form, VT_REQUIRE below; a RequirementFailure is made by it
// and nothing else.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace veltrask
{

enum ExitStatus
{
    exitStatusOk = 0,
    exitStatusInvalidInput = 1,
    exitStatusUsage = 2, // an unusable command line
    exitStatusRequirement = 3,
};

// What the site of a requirement check adds to its failure: the optional last argument of
// VT_REQUIRE, used only when the check fails. This base adds nothing.
class CheckNote
{
public:
    virtual ~CheckNote() = default;
    // Called once, just before the failure is thrown: what the site prints about it (the
    // converter's error line about the input node the check is about).
    virtual void BeforeFailure(const char* szCondition) const;
    // The explanation the failure carries to the driver (RequirementFailure::Detail).
    virtual std::string Detail() const;
};

// A note that only carries an explanation to the driver, for example which output file
// could not be created, and why.
class CheckDetail : public CheckNote
{
public:
    explicit CheckDetail(std::string szDetail) : m_szDetail(std::move(szDetail)) {}
    std::string Detail() const override { return m_szDetail; }

private:
    std::string m_szDetail;
};

class RequirementFailure;

namespace detail
{
// The failure of a requirement check; called by VT_REQUIRE only.
[[noreturn]] void FailRequirement(const char* szFile, int iLine, const char* szCondition);
[[noreturn]] void FailRequirement(const char* szFile, int iLine, const char* szCondition,
                                  const CheckNote& note);
} // namespace detail

// A requirement check failed. The driver reports it as
// "Assertion failed: <condition>, file <file>, line <line>".
class RequirementFailure : public std::runtime_error
{
public:
    const std::string& Condition() const { return m_szCondition; }
    const std::string& File() const { return m_szFile; }
    int Line() const { return m_iLine; }
    // An explanation for the user, printed on standard output before the report; may be
    // empty.
    const std::string& Detail() const { return m_szDetail; }

    // The report line exactly as printed on standard error, line break included.
    std::string Report() const;

private:
    RequirementFailure(const char* szCondition, const char* szFile, int iLine,
                       std::string szDetail);
    friend void detail::FailRequirement(const char*, int, const char*, const CheckNote&);

    std::string m_szCondition;
    std::string m_szFile;
    int m_iLine;
    std::string m_szDetail;
};

// The document is invalid; its message has already been printed where it was found.
class InvalidInput : public std::runtime_error
{
public:
    explicit InvalidInput(const std::string& szWhat) : std::runtime_error(szWhat) {}
};

// A file operation failed (open, read, write, rename, close); what() names the file.
class IoFailure : public std::runtime_error
{
public:
    explicit IoFailure(const std::string& szWhat) : std::runtime_error(szWhat) {}
};

// VT_REQUIRE(expression, "condition text"[, note]): when the expression is false, the
// failure of the check is thrown, reported with the condition text and the file and line
// of the check. The text is the one reported, so that the report names the rule in the
// words users and the renderer team know, whatever the C++ spelling of the test is. The
// note (a CheckNote) is what the site says about the failure: the converter passes the
// input node the check is about (ConversionContext::At), the chunk file the explanation
// for the user (CheckDetail). Text and note are evaluated only when the check fails.
#define VT_REQUIRE(expr, ...)                                                                      \
    do                                                                                             \
    {                                                                                              \
        if (!(expr))                                                                               \
            ::veltrask::detail::FailRequirement(__FILE__, __LINE__, __VA_ARGS__);                  \
    } while (0)

} // namespace veltrask
