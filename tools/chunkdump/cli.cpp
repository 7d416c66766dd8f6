// The command line of chunkdump.
#include "chunkdump.h"

#include "veltrask/atomicfile.h"
#include "veltrask/failure.h"
#include "veltrask/system.h"
#include "veltrask/veltrask_version.h"

#include <CLI/CLI.hpp>

#include "veltrask/chunkfilewindow.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>

namespace veltrask
{

namespace
{
constexpr int iExitOk = 0;
constexpr int iExitProblems = 1;
constexpr int iExitUsage = 2;

struct Options
{
    std::vector<std::string> lsInputs;
    std::string szSvgPath;
    std::string szHtmlPath;
    std::string szPlane = "xz";
    bool bJson = false;
    bool bVerify = false;
    int iScene = -1;
};

void DefineOptions(CLI::App& app, Options& options)
{
    app.set_version_flag("--version", std::string("chunkdump ") + VELTRASK_VERSION,
                         "Print the version and exit");
    app.add_option("files", options.lsInputs, "The chunk files to read (- for standard input)")
        ->required();
    CLI::Option* pJson = app.add_flag("--json", options.bJson, "Write the chunk tree as JSON");
    CLI::Option* pVerify =
        app.add_flag("--verify", options.bVerify,
                     "Check the files; exit status 0 only when every one is sound, else 1, with "
                     "one line per problem");
    CLI::Option* pSvg = app.add_option(
        "--svg", options.szSvgPath,
        "Draw the static part of a main scene (its tree) into this SVG file (- for standard "
        "output)");
    app.add_option("--plane", options.szPlane, "The plane the picture shows (default xz)")
        ->check(CLI::IsMember({"xz", "xy", "yz"}))
        ->needs(pSvg);
    app.add_option("--scene", options.iScene,
                   "The 'SCEN' chunk to draw, counted from 0 (default: the first with a tree)")
        ->check(CLI::NonNegativeNumber)
        ->needs(pSvg);
    CLI::Option* pHtml = app.add_option(
        "--html", options.szHtmlPath,
        "Write an interactive 3D view of the file into this HTML page (- for standard output)");
    pJson->excludes(pVerify)->excludes(pSvg)->excludes(pHtml);
    pVerify->excludes(pSvg)->excludes(pHtml);
    pSvg->excludes(pHtml);
}

// A file's bytes: a regular file that is not empty is read through a window (ChunkFileWindow);
// anything else (standard input as "-", a FIFO, a device) is read to its end.
class InputBytes
{
public:
    // A cursor at the start of the bytes.
    ChunkCursor Cursor() const
    {
        ChunkCursor cursor;
        if (m_bWindow)
            cursor.Reset(&m_window);
        else
            cursor.Reset(m_lsBytes.data(), m_lsBytes.size());
        return cursor;
    }

    // False with the reason when szPath is a directory or cannot be read.
    bool Open(const std::string& szPath, std::string& szReason)
    {
        if (szPath == "-")
            return ReadAll(stdin, szReason);
        sys::FileStatus status;
        if (!sys::Stat(szPath, status))
            return Fail(szReason, errno);
        if (status.eKind == sys::FileKind::directory)
        {
            szReason = "is a directory";
            return false;
        }
        if (status.eKind == sys::FileKind::regular && status.uiSize > 0)
        {
            m_bWindow = m_window.Open(szPath, status.uiSize);
            return m_bWindow || Fail(szReason, errno);
        }
        std::FILE* pFile = sys::OpenStream(szPath, "rb");
        if (!pFile)
            return Fail(szReason, errno);
        bool bRead = ReadAll(pFile, szReason);
        std::fclose(pFile);
        return bRead;
    }

private:
    static bool Fail(std::string& szReason, int iError)
    {
        szReason = sys::ErrorText(iError);
        return false;
    }

    bool ReadAll(std::FILE* pFile, std::string& szReason)
    {
        uint8_t buffer[64 * 1024];
        for (;;)
        {
            size_t uiRead = std::fread(buffer, 1, sizeof buffer, pFile);
            m_lsBytes.insert(m_lsBytes.end(), buffer, buffer + uiRead);
            if (uiRead < sizeof buffer)
                return !std::ferror(pFile) || Fail(szReason, errno);
        }
    }

    bool m_bWindow = false;
    mutable ChunkFileWindow m_window;
    std::vector<uint8_t> m_lsBytes;
};

std::string Counted(size_t uiCount, const char* szNoun)
{
    return std::to_string(uiCount) + " " + szNoun + (uiCount == 1 ? "" : "s");
}

// One line per problem and note, each starting with the file's name, then a summary.
bool VerifyFile(const std::string& szInput, const InputBytes& bytes, std::ostream& out)
{
    std::vector<DumpProblem> lsNotes;
    std::vector<DumpProblem> lsProblems = VerifyChunkFile(bytes.Cursor(), &lsNotes);
    for (const DumpProblem& problem : lsProblems)
        out << szInput << ": " << problem.Text() << "\n";
    for (const DumpProblem& note : lsNotes)
        out << szInput << ": note: " << note.Text() << "\n";
    out << szInput << ": "
        << (lsProblems.empty() ? "sound" : Counted(lsProblems.size(), "problem"));
    if (!lsNotes.empty())
        out << ", " << Counted(lsNotes.size(), "note");
    out << "\n";
    return lsProblems.empty();
}

SvgPlane PlaneOf(const std::string& szPlane)
{
    return szPlane == "xy" ? SvgPlane::XY : szPlane == "yz" ? SvgPlane::YZ : SvgPlane::XZ;
}

// A picture or a page goes to its file through an AtomicFile: a failed run leaves no part of
// it behind, and an existing file stays as it was; "-" is standard output. The text is
// taken from its stream piece by piece, never copied whole.
bool WriteOutput(const std::string& szPath, std::stringstream& page, bool bNameReason,
                 std::ostream& out, std::ostream& err)
{
    char acPiece[64 * 1024];
    std::streamsize iPiece = 0;
    if (szPath == "-")
    {
        while ((iPiece = page.rdbuf()->sgetn(acPiece, sizeof acPiece)) > 0)
            out.write(acPiece, iPiece);
        return true;
    }
    try
    {
        AtomicFile file;
        if (!file.Create(szPath))
        {
            err << "chunkdump: cannot write " << szPath;
            if (bNameReason)
                err << ": " << sys::ErrorText(errno);
            err << "\n";
            return false;
        }
        while ((iPiece = page.rdbuf()->sgetn(acPiece, sizeof acPiece)) > 0)
            file.Write(reinterpret_cast<const uint8_t*>(acPiece), size_t(iPiece));
        file.Commit();
    }
    catch (const IoFailure& failure)
    {
        err << "chunkdump: " << failure.what() << "\n";
        return false;
    }
    return true;
}

// The picture, written only when it could be drawn; the decoder's problems on err.
bool DrawFile(const Options& options, const std::string& szInput, const InputBytes& bytes,
              std::ostream& out, std::ostream& err)
{
    // The entities are found again in the file for the picture: none is kept by the decoder.
    DiscardChunks discard;
    const ChunkCursor input = bytes.Cursor();
    DumpFile file = DecodeChunkFile(input, &discard);
    std::stringstream picture;
    std::string szError;
    if (!RenderSvg(file, input, options.iScene, PlaneOf(options.szPlane), picture, szError))
    {
        err << "chunkdump: " << szInput << ": " << szError << "\n";
        return false;
    }
    // The picture's message when its file cannot be made names no reason, as it always has.
    if (!WriteOutput(options.szSvgPath, picture, false, out, err))
        return false;
    for (const DumpProblem& problem : file.lsProblems)
        err << "chunkdump: " << szInput << ": " << problem.Text() << "\n";
    return file.lsProblems.empty();
}

// The page, written only when there is something to draw; the decoder's problems on err.
bool ViewFile(const Options& options, const std::string& szInput, const InputBytes& bytes,
              std::ostream& out, std::ostream& err)
{
    std::vector<DumpProblem> lsProblems;
    std::stringstream page;
    std::string szError;
    if (!StreamHtml(bytes.Cursor(), szInput, page, szError, &lsProblems))
    {
        err << "chunkdump: " << szInput << ": " << szError << "\n";
        return false;
    }
    if (!WriteOutput(options.szHtmlPath, page, true, out, err))
        return false;
    for (const DumpProblem& problem : lsProblems)
        err << "chunkdump: " << szInput << ": " << problem.Text() << "\n";
    return lsProblems.empty();
}

// Written as the file is decoded: memory follows the largest chunk, not the file.
bool DumpOneFile(const Options& options, const std::string& szInput, const InputBytes& bytes,
                 std::ostream& out)
{
    if (options.bJson)
        return StreamJson(bytes.Cursor(), szInput, out);
    return StreamText(bytes.Cursor(), out);
}

// One file in the form the options ask for; true when it is sound.
bool HandleFile(const Options& options, const std::string& szInput, const InputBytes& bytes,
                bool bSeveral, std::ostream& out, std::ostream& err)
{
    if (options.bVerify)
        return VerifyFile(szInput, bytes, out);
    if (!options.szSvgPath.empty())
        return DrawFile(options, szInput, bytes, out, err);
    if (!options.szHtmlPath.empty())
        return ViewFile(options, szInput, bytes, out, err);
    if (bSeveral && !options.bJson)
        out << "==> " << szInput << " <==\n";
    return DumpOneFile(options, szInput, bytes, out);
}
} // namespace

int RunChunkdump(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app("Shows, checks and draws the chunk files (.scene, .object) that veltrask "
                 "writes.\nWithout an option each file is printed as its chunk tree with every "
                 "decoded field.",
                 "chunkdump");
    // "/x" is a path on every system (CLI11 would read it as an option on Windows).
    app.allow_windows_style_options(false);
    Options options;
    DefineOptions(app, options);
    try
    {
        app.parse(argc, argv);
        if (!options.szSvgPath.empty() && options.lsInputs.size() > 1)
            throw CLI::ValidationError("--svg", "draws one file; " +
                                                    std::to_string(options.lsInputs.size()) +
                                                    " were given");
        if (!options.szHtmlPath.empty() && options.lsInputs.size() > 1)
            throw CLI::ValidationError("--html", "shows one file; " +
                                                     std::to_string(options.lsInputs.size()) +
                                                     " were given");
    }
    catch (const CLI::ParseError& error)
    {
        int iStatus = app.exit(error, out, err);
        return iStatus == 0 ? iExitOk : iExitUsage;
    }

    // Several files: each dump is headed by its file's name.
    const bool bSeveral = options.lsInputs.size() > 1;
    bool bAllSound = true;
    for (const std::string& szInput : options.lsInputs)
    {
        InputBytes bytes;
        std::string szReason;
        if (!bytes.Open(szInput, szReason))
        {
            err << "chunkdump: cannot read " << szInput << ": " << szReason << "\n";
            bAllSound = false;
            continue;
        }
        bool bSound = false;
        try
        {
            bSound = HandleFile(options, szInput, bytes, bSeveral, out, err);
        }
        catch (const IoFailure& failure)
        {
            // The file was shortened while it was read: what was written of it stands, and
            // the file counts as damaged.
            out.flush();
            err << "chunkdump: " << szInput << ": " << failure.what() << "\n";
        }
        bAllSound = bAllSound && bSound;
    }
    return bAllSound ? iExitOk : iExitProblems;
}

} // namespace veltrask
