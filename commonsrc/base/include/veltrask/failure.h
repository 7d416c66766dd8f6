// Failure types shared by the chunk file, the spatial trees and the converter.
//
// The libraries never end the process. Every fatal condition is thrown as one of the
// types below and travels to the driver, which prints what is left to print and turns
// the failure into the process exit status:
//   RequirementFailure  a failed requirement check            -> exit status 3
//   InvalidInput        an invalid document, already explained -> exit status 1
//   IoFailure           a file that could not be read or written -> exit status 1
// (Exit status 2 is the command line's own: it could not be used.)
#pragma once

#include <stdexcept>
#include <string>

namespace veltrask
{

enum ExitStatus
{
    exitStatusOk = 0,
    exitStatusInvalidInput = 1,
    exitStatusUsage = 2, // an unusable command line
    exitStatusRequirement = 3,
};

// A requirement check failed. The driver reports it as
// "Assertion failed: <condition>, file <file>, line <line>".
class RequirementFailure : public std::runtime_error
{
public:
    RequirementFailure(const char* szCondition, const char* szFile, int iLine,
                       std::string szDetail = std::string());

    const std::string& Condition() const { return m_szCondition; }
    const std::string& File() const { return m_szFile; }
    int Line() const { return m_iLine; }
    // An explanation for the user, printed on standard output before the report
    // (for example which output file could not be created, and why); may be empty.
    const std::string& Detail() const { return m_szDetail; }

    // The report line exactly as printed on standard error, line break included.
    std::string Report() const;

private:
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

[[noreturn]] void ThrowRequirementFailure(const char* szCondition, const char* szFile, int iLine);

// VT_REQUIRE(expression, "condition text"): the text is the one reported, so that the
// report names the rule in the words users and the renderer team know, whatever the
// C++ spelling of the test is.
#define VT_REQUIRE(expr, text)                                                                     \
    do                                                                                             \
    {                                                                                              \
        if (!(expr))                                                                               \
            ::veltrask::ThrowRequirementFailure(text, __FILE__, __LINE__);                                     \
    } while (0)

} // namespace veltrask
