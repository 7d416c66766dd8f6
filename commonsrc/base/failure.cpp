#include "veltrask/failure.h"

#include <cstring>

namespace veltrask
{

namespace
{
// Reports name the source file without the build machine's directories, so that the
// same failure reads the same on every machine.
const char* BaseName(const char* szPath)
{
    const char* szSlash = std::strrchr(szPath, '/');
    return szSlash ? szSlash + 1 : szPath;
}
} // namespace

void CheckNote::BeforeFailure(const char*) const {}

std::string CheckNote::Detail() const
{
    return std::string();
}

RequirementFailure::RequirementFailure(const char* szCondition, const char* szFile, int iLine,
                                       std::string szDetail)
    : std::runtime_error(std::string("requirement failed: ") + szCondition),
      m_szCondition(szCondition), m_szFile(BaseName(szFile)), m_iLine(iLine),
      m_szDetail(std::move(szDetail))
{
}

std::string RequirementFailure::Report() const
{
    return "Assertion failed: " + m_szCondition + ", file " + m_szFile + ", line " +
           std::to_string(m_iLine) + "\n";
}

namespace detail
{
void FailRequirement(const char* szFile, int iLine, const char* szCondition)
{
    FailRequirement(szFile, iLine, szCondition, CheckNote());
}

void FailRequirement(const char* szFile, int iLine, const char* szCondition, const CheckNote& note)
{
    note.BeforeFailure(szCondition);
    throw RequirementFailure(szCondition, szFile, iLine, note.Detail());
}
} // namespace detail

} // namespace veltrask
