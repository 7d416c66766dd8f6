// The command line of chunkdump.
#include "chunkdump.h"

#include "veltrask/atomicfile.h"
#include "veltrask/failure.h"
#include "veltrask/system.h"
#include "veltrask/veltrask_version.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#ifndef _WIN32
#include <sys/mman.h>
#endif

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

// A file's bytes: a regular file is mapped into memory (nothing is copied, and the pages
// the decoder has passed can be dropped again by the system), anything else (standard
// input as "-", a FIFO, a device) is read to its end.
class InputBytes
{
public:
    InputBytes() = default;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes()
    {
#ifndef _WIN32
        if (m_pMap)
            munmap(m_pMap, m_uiSize);
#endif
    }

    const uint8_t* Data() const
    {
        return m_pMap ? static_cast<const uint8_t*>(m_pMap) : m_lsBytes.data();
    }
    size_t Size() const
    {
        return m_pMap ? m_uiSize : m_lsBytes.size();
    }

    // False with the reason when szPath is a directory or cannot be read.
    bool Open(const std::string& szPath, std::string& szReason)
    {
        int iFd = 0;
        if (szPath != "-")
        {
            sys::FileStatus status;
            if (!sys::Stat(szPath, status))
                return Fail(szReason, errno);
            if (status.eKind == sys::FileKind::directory)
            {
                szReason = "is a directory";
                return false;
            }
            iFd = sys::Open(szPath, sys::openRead);
            if (iFd < 0)
                return Fail(szReason, errno);
        }
        bool bRead = Map(iFd) || ReadAll(iFd, szReason);
        if (iFd != 0)
            sys::Close(iFd);
        return bRead;
    }

private:
    static bool Fail(std::string& szReason, int iError)
    {
        szReason = sys::ErrorText(iError);
        return false;
    }

    // A regular file that is not empty, read from its start (standard input redirected
    // from a file may have been read from already); false for anything else (then it is
    // read).
    bool Map(int iFd)
    {
#ifdef _WIN32
        (void)iFd;
        return false;
#else
        sys::FileStatus status;
        if (!sys::StatDescriptor(iFd, status) || status.eKind != sys::FileKind::regular ||
            status.uiSize == 0 || !sys::AtStart(iFd))
            return false;
        void* pMap = mmap(nullptr, size_t(status.uiSize), PROT_READ, MAP_PRIVATE, iFd, 0);
        if (pMap == MAP_FAILED)
            return false;
        madvise(pMap, size_t(status.uiSize), MADV_SEQUENTIAL);
        m_pMap = pMap;
        m_uiSize = size_t(status.uiSize);
        return true;
#endif
    }

    bool ReadAll(int iFd, std::string& szReason)
    {
        uint8_t buffer[64 * 1024];
        for (;;)
        {
            std::ptrdiff_t iRead = sys::Read(iFd, buffer, sizeof buffer);
            if (iRead < 0 && errno == EINTR)
                continue;
            if (iRead < 0)
                return Fail(szReason, errno);
            if (iRead == 0)
                return true;
            m_lsBytes.insert(m_lsBytes.end(), buffer, buffer + iRead);
        }
    }

    void* m_pMap = nullptr;
    size_t m_uiSize = 0;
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
    std::vector<DumpProblem> lsProblems = VerifyChunkFile(bytes.Data(), bytes.Size(), &lsNotes);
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
// it behind, and an existing file stays as it was; "-" is standard output.
bool WriteOutput(const std::string& szPath, const std::string& szPage, bool bNameReason,
                 std::ostream& out, std::ostream& err)
{
    if (szPath == "-")
    {
        out << szPage;
        return true;
    }
    try
    {
        AtomicFile page;
        if (!page.Create(szPath))
        {
            err << "chunkdump: cannot write " << szPath;
            if (bNameReason)
                err << ": " << sys::ErrorText(errno);
            err << "\n";
            return false;
        }
        page.Write(reinterpret_cast<const uint8_t*>(szPage.data()), szPage.size());
        page.Commit();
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
    DumpFile file = DecodeChunkFile(bytes.Data(), bytes.Size());
    std::ostringstream picture;
    std::string szError;
    if (!RenderSvg(file, options.iScene, PlaneOf(options.szPlane), picture, szError))
    {
        err << "chunkdump: " << szInput << ": " << szError << "\n";
        return false;
    }
    // The picture's message when its file cannot be made names no reason, as it always has.
    if (!WriteOutput(options.szSvgPath, picture.str(), false, out, err))
        return false;
    for (const DumpProblem& problem : file.lsProblems)
        err << "chunkdump: " << szInput << ": " << problem.Text() << "\n";
    return file.lsProblems.empty();
}

// The page, written only when there is something to draw; the decoder's problems on err.
bool ViewFile(const Options& options, const std::string& szInput, const InputBytes& bytes,
              std::ostream& out, std::ostream& err)
{
    DumpFile file = DecodeChunkFile(bytes.Data(), bytes.Size());
    file.szSource = szInput;
    std::ostringstream page;
    std::string szError;
    if (!RenderHtml(file, page, szError))
    {
        err << "chunkdump: " << szInput << ": " << szError << "\n";
        return false;
    }
    if (!WriteOutput(options.szHtmlPath, page.str(), true, out, err))
        return false;
    for (const DumpProblem& problem : file.lsProblems)
        err << "chunkdump: " << szInput << ": " << problem.Text() << "\n";
    return file.lsProblems.empty();
}

// Written as the file is decoded: memory follows the largest chunk, not the file.
bool DumpOneFile(const Options& options, const std::string& szInput, const InputBytes& bytes,
                 std::ostream& out)
{
    if (options.bJson)
        return StreamJson(bytes.Data(), bytes.Size(), szInput, out);
    return StreamText(bytes.Data(), bytes.Size(), out);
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
        bool bSound;
        if (options.bVerify)
            bSound = VerifyFile(szInput, bytes, out);
        else if (!options.szSvgPath.empty())
            bSound = DrawFile(options, szInput, bytes, out, err);
        else if (!options.szHtmlPath.empty())
            bSound = ViewFile(options, szInput, bytes, out, err);
        else
        {
            if (bSeveral && !options.bJson)
                out << "==> " << szInput << " <==\n";
            bSound = DumpOneFile(options, szInput, bytes, out);
        }
        bAllSound = bAllSound && bSound;
    }
    return bAllSound ? iExitOk : iExitProblems;
}

} // namespace veltrask
