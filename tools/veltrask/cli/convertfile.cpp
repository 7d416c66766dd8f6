#include "veltrask/veltrask.h"

#include "veltrask/formattables.h"
#include "veltrask/load.h"
#include "veltrask/plainwords.h"
#include "veltrask/strutil.h"
#include "veltrask/system.h"
#include "veltrask/textcheck.h"
#include "veltrask/vocabularycheck.h"
#include "veltrask/xmlread.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace veltrask
{

namespace
{
void WriteObjectFile(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    // An object is a model or an effect; a model when "type" is absent.
    uint32_t uiEntityType = entityTypeModel;
    if (const char* szType = pEntity->Attribute("type"))
    {
        const FormatName* pType = aEntityTypeNames.ByName(szType);
        if (pType && (pType->uiCode == entityTypeModel || pType->uiCode == entityTypeEffect))
            uiEntityType = pType->uiCode;
        else
        {
            ExplainWrongValue(ctx.Diag(), pEntity, "type");
            VT_REQUIRE(false, "false", ctx.At(pEntity));
        }
    }

    const char* szEntityStatic = pEntity->Attribute("static");
    ExplainIfMissing(ctx.Diag(), pEntity, "static", szEntityStatic);
    VT_REQUIRE(szEntityStatic, "szEntityStatic", ctx.At(pEntity));
    if (!EqualsNoCase(szEntityStatic, "false"))
    {
        ExplainWrongValue(ctx.Diag(), pEntity, "static");
        VT_REQUIRE(false, "false",
                   ctx.At(pEntity,
                          Format("Single Objects are only allowed to be dynamic! error in : %s \n",
                                 ctx.Diag().InputPath().c_str())));
    }

    chunkFile.WriteFloat(fFormatVersion);
    chunkFile.BeginChunk(tokenEntity);
    chunkFile.WriteUInt(uiEntityType);
    chunkFile.WriteUInt(1); // an object is always dynamic
    if (uiEntityType == entityTypeModel)
        WriteModelEntity(ctx, chunkFile, pEntity);
    else
        WriteEffectEntity(ctx, chunkFile, pEntity);
    chunkFile.EndChunk();
}

bool EndsWith(const std::string& szText, const char* szEnding)
{
    size_t n = std::char_traits<char>::length(szEnding);
    return szText.size() >= n && szText.compare(szText.size() - n, n, szEnding) == 0;
}

// The output path of a document of the kind szEnding names (".scene", ".object"). A
// path chosen by the caller that ends in the other kind's ending is refused before
// anything is written: a build rule that declared a scene never receives an object.
std::string ChooseOutputPath(ConversionContext& ctx, const std::string& szOutputBase,
                             const char* szEnding, XmlNode pRoot)
{
    const std::string& szChosen = ctx.Output().szPath;
    if (szChosen.empty())
        return szOutputBase + szEnding;
    const char* szOther = std::string(szEnding) == ".scene" ? ".object" : ".scene";
    if (EndsWith(szChosen, szOther))
    {
        ctx.Diag().Diagnose(Severity::error, pRoot, "",
                            Format("output %s ends in \"%s\" but the document is %s document",
                                   szChosen.c_str(), szOther,
                                   std::string(szEnding) == ".scene" ? "a scene" : "an object"));
        throw InvalidInput("output kind differs from the document's kind");
    }
    return szChosen;
}

// Opens the output file, or the standard output for the output path "-" (options mode).
void OpenOutput(ConversionContext& ctx, ChunkFile& chunkFile, const std::string& szOutputPath)
{
    chunkFile.SetMaxFileSize(ctx.Output().uiMaxSize);
    if (ctx.Output().bStandardOutput)
        chunkFile.OpenStandardOutput();
    else
        chunkFile.Open(szOutputPath, false);
}

// Ends the output: refused when warnings counted as errors, else put in place or, when
// the caller commits, handed to the context.
void FinishOutput(ConversionContext& ctx, ChunkFile& chunkFile, const std::string& szInputPath)
{
    if (ctx.Diag().PromotedWarnings() > 0)
        throw InvalidInput("warnings treated as errors");
    std::unique_ptr<AtomicFile> pFile = chunkFile.Finish();
    if (ctx.Output().bDeferCommit)
        return ctx.KeepFinishedOutput(std::move(pFile));
    // An output path that leads to the document itself (a link beside it) never replaces it.
    FileIdentity input, output;
    if (IdentifyFile(szInputPath, input) && pFile->TargetIdentity(output) && !(input < output) &&
        !(output < input))
        throw IoFailure("Output file " + ctx.OutputPath() + " is the input " + szInputPath +
                        "; it is not replaced");
    pFile->Commit();
}
} // namespace

namespace
{
// Documents from this size on have their warnings' walk made on a thread of its own while
// the writers run: both only read the tree. Smaller ones are walked first, in line.
const size_t uiConcurrentWalkSize = size_t(1) << 20;

// The warnings' walk beside the writers. What it finds is written out before the next
// diagnostic of the conversion (or at its end), so the error stream, the counts and the
// outcome are those of a walk made before the writers. On one processor it takes turns with
// them; walking each entity instead as it is written, while its nodes are in the cache, is
// no cheaper: the walk reads the records in the order they lie in memory, which the
// processor fetches ahead, so what it costs is its own instructions wherever it runs.
class ConcurrentWarningWalk
{
public:
    ConcurrentWarningWalk(Diagnostics& diagnostics, const XmlDocumentView& doc, unsigned uiHelpers)
        : m_diagnostics(diagnostics), m_nullOut(nullptr), m_walkDiagnostics(m_nullOut, m_lines)
    {
        m_walkDiagnostics.SetInputPath(diagnostics.InputPath());
        m_walkDiagnostics.SetDiagnosticPolicy(diagnostics.Policy());
        m_thread = std::thread(
            [this, &doc, uiHelpers]
            {
                try
                {
                    CheckDocumentVocabulary(m_walkDiagnostics, doc, uiHelpers);
                }
                catch (...)
                {
                    m_error = std::current_exception();
                }
            });
        diagnostics.SetPendingDiagnostics([this] { Finish(); });
    }
    ConcurrentWarningWalk(const ConcurrentWarningWalk&) = delete;
    ConcurrentWarningWalk& operator=(const ConcurrentWarningWalk&) = delete;
    ~ConcurrentWarningWalk()
    {
        // Still pending when the conversion ends without a further diagnostic, or
        // unwinds: its lines still come first.
        try
        {
            m_diagnostics.FinishPendingDiagnostics();
        }
        catch (...)
        {
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Finish()
    {
        m_thread.join();
        if (m_error)
            std::rethrow_exception(m_error);
        m_diagnostics.AbsorbDiagnostics(m_walkDiagnostics, m_lines.str());
    }

    Diagnostics& m_diagnostics;
    std::ostream m_nullOut;
    std::ostringstream m_lines;
    Diagnostics m_walkDiagnostics;
    std::exception_ptr m_error;
    std::thread m_thread;
};
} // namespace

std::string OutputBaseName(const std::string& szInputPath)
{
    // The last '.' of the file name, not of a folder ("levels.v2/harbour" has none).
    std::string::size_type uiDot = szInputPath.rfind('.');
    if (uiDot == std::string::npos || uiDot < sys::FolderPartLength(szInputPath))
        return szInputPath;
    return szInputPath.substr(0, uiDot);
}

namespace
{
// The references the parser reads otherwise than written, in document order.
void WarnAboutReferences(ConversionContext& ctx, const LoadedText& loaded)
{
    const std::vector<UnknownEntity>& lsUnknown = loaded.lsUnknownEntities;
    const std::vector<CharacterReference>& lsCharacters = loaded.lsCharacterReferences;
    size_t i = 0, j = 0;
    while (i < lsUnknown.size() || j < lsCharacters.size())
    {
        const bool bUnknownFirst =
            j == lsCharacters.size() ||
            (i < lsUnknown.size() &&
             std::make_pair(lsUnknown[i].iLine, lsUnknown[i].iColumn) <
                 std::make_pair(lsCharacters[j].iLine, lsCharacters[j].iColumn));
        if (bUnknownFirst)
        {
            ctx.Diag().Diagnose(Severity::warning, lsUnknown[i].iLine, lsUnknown[i].iColumn,
                                "unknown-entity", lsUnknown[i].Message());
            ++i;
        }
        else
        {
            ctx.Diag().Diagnose(Severity::warning, lsCharacters[j].iLine, lsCharacters[j].iColumn,
                                "character-reference", lsCharacters[j].Message());
            ++j;
        }
    }
}
} // namespace

void ConvertFile(ConversionContext& ctx, const std::string& szInputPath,
                 const std::string& szOutputBase)
{
    ctx.Diag().SetInputPath(szInputPath);
    LoadedText loaded = LoadDocument(ctx, szInputPath);
    const XmlDocumentView& doc = *loaded.pView;
    // The walk only warns: with every warning silenced (-w) it is not made at all.
    const bool bWarnings = !ctx.Diag().Policy().bNoWarnings;
    std::unique_ptr<ConcurrentWarningWalk> pWalk;
    if (bWarnings && loaded.uiTextLength >= uiConcurrentWalkSize)
        pWalk = std::make_unique<ConcurrentWarningWalk>(ctx.Diag(), doc, ctx.WriterThreads());
    else if (bWarnings)
        CheckDocumentVocabulary(ctx.Diag(), doc);

    XmlNode pScene = doc.FirstChildElement("SCENE");
    XmlNode pEntity = doc.FirstChildElement("ENTITY");
    if (bWarnings && (pScene || pEntity))
        WarnAboutReferences(ctx, loaded);
    if (pScene)
    {
        std::string szOutputPath = ChooseOutputPath(ctx, szOutputBase, ".scene", pScene);
        ChunkFile chunkFile;
        OpenOutput(ctx, chunkFile, szOutputPath);
        ctx.SetOutputPath(szOutputPath);
        // Every top-level element from the first SCENE on; comments and other
        // non-element nodes between them are passed over.
        for (XmlNode pNode = pScene; pNode; pNode = pNode->NextSibling())
        {
            if (pNode->ToElement())
                WriteScene(ctx, chunkFile, pNode);
        }
        FinishOutput(ctx, chunkFile, szInputPath);
    }
    else if (pEntity)
    {
        std::string szOutputPath = ChooseOutputPath(ctx, szOutputBase, ".object", pEntity);
        ChunkFile chunkFile;
        OpenOutput(ctx, chunkFile, szOutputPath);
        ctx.SetOutputPath(szOutputPath);
        WriteObjectFile(ctx, chunkFile, pEntity);
        FinishOutput(ctx, chunkFile, szInputPath);
    }
    else
    {
        FailIfUnreadable(ctx, loaded.Text(), &loaded.rawProblem);
        ctx.Diag().Fail(nullptr, "Could not find the scene node or entity node.");
    }
}

int ConvertFileReporting(ConversionContext& ctx, const std::string& szInputPath,
                         const std::string& szOutputBase)
{
    Diagnostics& diagnostics = ctx.Diag();
    try
    {
        ConvertFile(ctx, szInputPath, szOutputBase);
        return exitStatusOk;
    }
    catch (const RequirementFailure& failure)
    {
        diagnostics.Out() << failure.Detail();
        if (!failure.Detail().empty())
            diagnostics.Diagnose(Severity::error, 0, 0, "", failure.Detail());
        diagnostics.Out().flush();
        diagnostics.Err() << failure.Report();
        diagnostics.Err().flush();
        return exitStatusRequirement;
    }
    catch (const InvalidInput&)
    {
        diagnostics.Out().flush();
        return exitStatusInvalidInput;
    }
    catch (const IoFailure& failure)
    {
        diagnostics.Out() << "ERROR: " << failure.what() << "\n";
        diagnostics.Diagnose(Severity::error, 0, 0, "", failure.what());
        return exitStatusInvalidInput;
    }
    catch (const std::bad_alloc&)
    {
        std::string szMessage = "ERROR: Out of memory while converting " + szInputPath + "\n";
        diagnostics.Out() << szMessage;
        diagnostics.Diagnose(Severity::error, 0, 0, "", szMessage);
        return exitStatusInvalidInput;
    }
}

} // namespace veltrask
