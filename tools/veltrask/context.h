// The state of one run of the converter and its diagnostics.
//
// One ConversionContext lives for the whole run (every input of a batch) and is passed
// to every writer. It owns
//   - the streams messages go to (standard output and error for the command line,
//     string streams in tests),
//   - the path of the input being converted, for the location lines of messages,
//   - the conversion state shared by the entity-set writer, the model writer and the
//     static tree: the running scene bounds, the entity counter and lsTreeObjects.
#pragma once

#include "renderoctree.h"
#include "vecmath.h"

#include <cstdint>
#include <iosfwd>
#include <string>

class TiXmlNode;

// What a diagnostic line about the input is.
enum class Severity
{
    error,
    warning,
    note
};

class ConversionContext
{
public:
    ConversionContext(std::ostream& out, std::ostream& err);
    ~ConversionContext(); // deletes the records left in lsTreeObjects
    ConversionContext(const ConversionContext&) = delete;
    ConversionContext& operator=(const ConversionContext&) = delete;

    std::ostream& Out() { return m_out; }
    std::ostream& Err() { return m_err; }

    void SetInputPath(const std::string& szInputPath) { m_szInputPath = szInputPath; }
    const std::string& InputPath() const { return m_szInputPath; }

    // Prints a message about the input exactly as given on the output stream, then the
    // line that points at the node on the error stream:
    //   <input path>:<line>:<column>: in <ELEMENT> "<name>"
    void Report(const TiXmlNode* pNode, const std::string& szMessage);
    // Report, then end the conversion as an invalid document (exit status 1).
    [[noreturn]] void Fail(const TiXmlNode* pNode, const std::string& szMessage);
    // Only the location line (before the report of a failed requirement check).
    void PrintLocation(const TiXmlNode* pNode);
    std::string Location(const TiXmlNode* pNode) const;

    // One diagnostic line about the input on the error stream:
    //   <path>:<line>:<column>: error: <text> [<ELEMENT> "<name>"]
    //   <path>:<line>:<column>: warning: <text> [-W<code>]
    //   <path>: error: <text>                       (no node / no position)
    // szCode: the warning's code ("unknown-element"); may be empty for errors.
    void Diagnose(Severity eSeverity, const TiXmlNode* pNode, const std::string& szCode,
                  const std::string& szText);
    // The same for a position found outside the parsed tree (iLine/iColumn 1-based, 0 = none).
    void Diagnose(Severity eSeverity, int iLine, int iColumn, const std::string& szCode,
                  const std::string& szText);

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
    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_szInputPath;
};

// printf-style formatting for messages quoted in the documentation of the writers.
std::string Format(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// A requirement check about an input node: the location line, then the failure.
#define VT_REQUIRE_AT(ctx, node, expr, text)                                                       \
    do                                                                                             \
    {                                                                                              \
        if (!(expr))                                                                               \
        {                                                                                          \
            (ctx).PrintLocation(node);                                                             \
            ThrowRequirementFailure(text, __FILE__, __LINE__);                                     \
        }                                                                                          \
    } while (0)

// A message about an input node followed by the failed requirement check "false".
#define VT_FAIL_WITH_MESSAGE(ctx, node, message)                                                   \
    do                                                                                             \
    {                                                                                              \
        (ctx).Report(node, message);                                                               \
        ThrowRequirementFailure("false", __FILE__, __LINE__);                                      \
    } while (0)
