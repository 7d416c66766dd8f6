// The state of one document's conversion, passed to every writer.
//
// One ConversionContext belongs to one conversion of one document; conversions running
// side by side share nothing. It holds, each apart from the others,
//   - the conversion's Diagnostics (diagnostics.h): streams, policy, counts,
//   - which XML parser reads the document, and whether the fast one handed it on,
//   - where the output goes and, when the caller commits it, the finished output,
//   - the state of the entity set being written (EntitySetState), which the entity-set
//     writer, the model writer and the static tree share.
#pragma once

#include "veltrask/atomicfile.h"
#include "veltrask/diagnostics.h"
#include "veltrask/renderoctree.h"
#include "veltrask/vecmath.h"
#include "veltrask/xmlview.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

namespace veltrask
{

// The input of a main scene's static tree, gathered while one 'OBJS' is written: the
// running bounds of the models' boxes, the number of 'ENTY' chunks written so far, and one
// record per model with the index of its chunk. A value: nothing in it is owned elsewhere.
class EntitySetState
{
public:
    // A new entity set: bounds at +/-10000 (the first box replaces them), counter 0, no
    // record.
    void Reset() { *this = EntitySetState(); }
    // The records are dropped and their storage released; bounds and counter stay.
    void ClearTreeObjects() { TreeObjectList().swap(m_lsTreeObjects); }

    // A model's box widens the bounds (strict comparisons: a NaN never enters them) and is
    // recorded with the current entity index.
    void AddModel(const BoundingBox& box);
    // One more 'ENTY' chunk written into the current 'OBJS'.
    void CountEntity() { ++m_uiEntityIndex; }

    uint32_t EntityIndex() const { return m_uiEntityIndex; }
    const Vec3& SceneMin() const { return m_vSceneMin; }
    const Vec3& SceneMax() const { return m_vSceneMax; }
    const TreeObjectList& TreeObjects() const { return m_lsTreeObjects; }

private:
    Vec3 m_vSceneMin = {10000.0f, 10000.0f, 10000.0f};
    Vec3 m_vSceneMax = {-10000.0f, -10000.0f, -10000.0f};
    uint32_t m_uiEntityIndex = 0;
    TreeObjectList m_lsTreeObjects;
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
    // The output goes to the standard output (szPath names it in messages).
    bool bStandardOutput = false;
    // The most bytes the output may hold; a conversion that would write more fails
    // (OutputTooLarge) and leaves no file.
    uint64_t uiMaxSize = UINT64_MAX;
};

class ConversionContext
{
public:
    ConversionContext(std::ostream& out, std::ostream& err) : m_diagnostics(out, err) {}
    ConversionContext(const ConversionContext&) = delete;
    ConversionContext& operator=(const ConversionContext&) = delete;

    // --- diagnostics ---
    Diagnostics& Diag() { return m_diagnostics; }
    // The note of a requirement check about an input node (Diagnostics::At):
    //   VT_REQUIRE(szName, "szName", ctx.At(pCamera));
    NodeCheck At(XmlNode pNode, std::string szMessage = std::string())
    {
        return m_diagnostics.At(pNode, std::move(szMessage));
    }

    // --- the XML parser ---
    // Which parser builds the document's view (fast: pugixml with TinyXML's results, and
    // TinyXML itself where those cannot be vouched for).
    void SetXmlBackend(XmlBackend eBackend) { m_eXmlBackend = eBackend; }
    // The bytes of the standard input, read once by the command line: the input path "-"
    // stands for them (null: "-" is a file name like any other).
    void SetStandardInput(std::shared_ptr<const std::string> pBytes)
    {
        m_pStandardInput = std::move(pBytes);
    }
    const std::shared_ptr<const std::string>& StandardInput() const { return m_pStandardInput; }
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

    // --- the entity set being written ---
    EntitySetState& Entities() { return m_entities; }
    // Threads besides the conversion's own that may write a large entity set's entities
    // ahead (0, the default: none). What they write is placed in order and is the same.
    void SetWriterThreads(unsigned uiThreads) { m_uiWriterThreads = uiThreads; }
    unsigned WriterThreads() const { return m_uiWriterThreads; }

private:
    Diagnostics m_diagnostics;
    XmlBackend m_eXmlBackend = XmlBackend::fast;
    bool m_bFellBack = false;
    std::string m_szFallbackReason;
    OutputChoice m_output;
    std::string m_szOutputPath;
    std::unique_ptr<AtomicFile> m_pFinished;
    EntitySetState m_entities;
    unsigned m_uiWriterThreads = 0;
    std::shared_ptr<const std::string> m_pStandardInput;
};

} // namespace veltrask
