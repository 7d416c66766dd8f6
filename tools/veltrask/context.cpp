/*
 * Writes the messages of a conversion run and holds the entity-set state its writers share. Text
 * given to Report goes unchanged to the output stream, while locations and Diagnose lines go to
 * the error stream; the output stream is flushed first so that the two read in order on one
 * terminal. Fail reports the same way and then throws InvalidInput. ResetEntitySet restarts the
 * bounds, the counter and the owned tree records together, and the destructor deletes whatever
 * records remain.
 */
#include "context.h"

#include "failure.h"

#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <tinyxml.h>
#include <vector>

ConversionContext::ConversionContext(std::ostream& out, std::ostream& err) : m_out(out), m_err(err)
{
}

ConversionContext::~ConversionContext()
{
    ClearTreeObjects();
}

// Gives, for example, a.xml:12:5: in MESH "box", or a.xml: in document for a null node; the name
// is left out when the element has no such attribute.
std::string ConversionContext::Location(const TiXmlNode* pNode) const
{
    std::string szLine = m_szInputPath;
    if (!pNode)
        return szLine + ": in document";
    szLine += ":" + std::to_string(pNode->Row()) + ":" + std::to_string(pNode->Column()) + ": in ";
    const TiXmlElement* pElement = pNode->ToElement();
    if (!pElement)
    {
        szLine += pNode->ToComment() ? "comment" : "node";
        return szLine;
    }
    szLine += pElement->Value();
    if (const char* szName = pElement->Attribute("name"))
        szLine += std::string(" \"") + szName + "\"";
    return szLine;
}

void ConversionContext::PrintLocation(const TiXmlNode* pNode)
{
    m_out.flush();
    m_err << Location(pNode) << '\n';
    m_err.flush();
}

namespace
{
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
} // namespace

void ConversionContext::Diagnose(Severity eSeverity, int iLine, int iColumn,
                                 const std::string& szCode, const std::string& szText)
{
    m_out.flush();
    m_err << m_szInputPath;
    if (iLine > 0)
        m_err << ':' << iLine << ':' << iColumn;
    m_err << ": " << SeverityWord(eSeverity) << ": " << szText;
    if (eSeverity == Severity::warning && !szCode.empty())
        m_err << " [-W" << szCode << ']';
    m_err << '\n';
    m_err.flush();
}

void ConversionContext::Diagnose(Severity eSeverity, const TiXmlNode* pNode,
                                 const std::string& szCode, const std::string& szText)
{
    if (!pNode)
    {
        Diagnose(eSeverity, 0, 0, szCode, szText);
        return;
    }
    std::string szLine = szText;
    const TiXmlElement* pElement = pNode->ToElement();
    // Only errors name the element; a warning ends with its code instead, which the other overload
    // adds.
    if (eSeverity == Severity::error && pElement)
    {
        szLine += std::string(" [") + pElement->Value();
        if (const char* szName = pElement->Attribute("name"))
            szLine += std::string(" \"") + szName + "\"";
        szLine += "]";
    }
    Diagnose(eSeverity, pNode->Row(), pNode->Column(), szCode, szLine);
}

void ConversionContext::Report(const TiXmlNode* pNode, const std::string& szMessage)
{
    m_out << szMessage;
    PrintLocation(pNode);
}

void ConversionContext::Fail(const TiXmlNode* pNode, const std::string& szMessage)
{
    Report(pNode, szMessage);
    throw InvalidInput(szMessage);
}

void ConversionContext::ResetEntitySet()
{
    // The bounds start inverted so that a first box replaces them: min(10000, 2) is 2 and
    // max(-10000, 5) is 5.
    vSceneMin = {10000.0f, 10000.0f, 10000.0f};
    vSceneMax = {-10000.0f, -10000.0f, -10000.0f};
    uiEntityIndex = 0;
    ClearTreeObjects();
}

// The list owns its records, so a pointer to one kept elsewhere dangles after this call.
void ConversionContext::ClearTreeObjects()
{
    for (TreeObject* pObject : lsTreeObjects)
        delete pObject;
    TreeObjectList().swap(lsTreeObjects); // also releases the storage
}

std::string Format(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    // The measuring pass uses up its va_list, so it gets a copy and the second pass reads the
    // original.
    va_list argsCopy;
    va_copy(argsCopy, args);
    int iLength = std::vsnprintf(nullptr, 0, szFormat, argsCopy);
    va_end(argsCopy);
    // One byte more for the terminating zero, which the measured length leaves out; a negative
    // length (failure) ends as an empty string.
    std::vector<char> buffer(size_t(iLength > 0 ? iLength : 0) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), szFormat, args);
    va_end(args);
    return std::string(buffer.data(), size_t(iLength > 0 ? iLength : 0));
}
