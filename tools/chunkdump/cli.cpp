// The command line of chunkdump.
#include "chunkdump.h"

#include "veltrask/atomicfile.h"
#include "veltrask/failure.h"
#include "veltrask/veltrask_version.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <sys/stat.h>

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
    app.add_option("files", options.lsInputs, "The chunk files to read")->required();
    CLI::Option* pJson = app.add_flag("--json", options.bJson, "Write the chunk tree as JSON");
    CLI::Option* pVerify =
        app.add_flag("--verify", options.bVerify,
                     "Check the files; exit status 0 only when every one is sound, else 1, with "
                     "one line per problem");
    CLI::Option* pSvg =
        app.add_option("--svg", options.szSvgPath,
                       "Draw the static part of a main scene (its tree) into this SVG file");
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

// The whole file; false with the reason when it is no regular file or cannot be read.
bool ReadWholeFile(const std::string& szPath, std::vector<uint8_t>& bytes, std::string& szReason)
{
    struct stat status;
    if (stat(szPath.c_str(), &status) != 0)
    {
        szReason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode))
    {
        szReason = "is a directory";
        return false;
    }
    std::FILE* pFile = std::fopen(szPath.c_str(), "rb");
    if (!pFile)
    {
        szReason = std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t buffer[64 * 1024];
    size_t uiRead;
    while ((uiRead = std::fread(buffer, 1, sizeof buffer, pFile)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + uiRead);
    bool bFailed = std::ferror(pFile) != 0;
    int iError = errno;
    std::fclose(pFile);
    if (bFailed)
        szReason = std::strerror(iError);
    return !bFailed;
}

std::string Counted(size_t uiCount, const char* szNoun)
{
    return std::to_string(uiCount) + " " + szNoun + (uiCount == 1 ? "" : "s");
}

// One line per problem and note, each starting with the file's name, then a summary.
bool VerifyFile(const std::string& szInput, const std::vector<uint8_t>& bytes, std::ostream& out)
{
    std::vector<DumpProblem> lsNotes;
    std::vector<DumpProblem> lsProblems = VerifyChunkFile(bytes, &lsNotes);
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

// The picture, written only when it could be drawn; the decoder's problems on err.
bool DrawFile(const Options& options, const std::string& szInput, const std::vector<uint8_t>& bytes,
              std::ostream& err)
{
    DumpFile file = DecodeChunkFile(bytes);
    std::ostringstream picture;
    std::string szError;
    if (!RenderSvg(file, options.iScene, PlaneOf(options.szPlane), picture, szError))
    {
        err << "chunkdump: " << szInput << ": " << szError << "\n";
        return false;
    }
    std::ofstream stream(options.szSvgPath, std::ios::binary);
    stream << picture.str();
    stream.close();
    if (!stream)
    {
        err << "chunkdump: cannot write " << options.szSvgPath << "\n";
        return false;
    }
    for (const DumpProblem& problem : file.lsProblems)
        err << "chunkdump: " << szInput << ": " << problem.Text() << "\n";
    return file.lsProblems.empty();
}

// The page goes to its file through an AtomicFile: a failed run leaves no part of a page
// behind, and an existing file stays as it was.
bool WritePage(const std::string& szPath, const std::string& szPage, std::ostream& out,
               std::ostream& err)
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
            err << "chunkdump: cannot write " << szPath << ": " << std::strerror(errno) << "\n";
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

// The page, written only when there is something to draw; the decoder's problems on err.
bool ViewFile(const Options& options, const std::string& szInput, const std::vector<uint8_t>& bytes,
              std::ostream& out, std::ostream& err)
{
    DumpFile file = DecodeChunkFile(bytes);
    file.szSource = szInput;
    std::ostringstream page;
    std::string szError;
    if (!RenderHtml(file, page, szError))
    {
        err << "chunkdump: " << szInput << ": " << szError << "\n";
        return false;
    }
    if (!WritePage(options.szHtmlPath, page.str(), out, err))
        return false;
    for (const DumpProblem& problem : file.lsProblems)
        err << "chunkdump: " << szInput << ": " << problem.Text() << "\n";
    return file.lsProblems.empty();
}

bool DumpOneFile(const Options& options, const std::string& szInput,
                 const std::vector<uint8_t>& bytes, std::ostream& out)
{
    DumpFile file = DecodeChunkFile(bytes);
    file.szSource = szInput;
    if (options.bJson)
        RenderJson(file, out);
    else
        RenderText(file, out);
    return file.lsProblems.empty();
}
} // namespace

int RunChunkdump(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app("Shows, checks and draws the chunk files (.scene, .object) that veltrask "
                 "writes.\nWithout an option each file is printed as its chunk tree with every "
                 "decoded field.",
                 "chunkdump");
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
        std::vector<uint8_t> bytes;
        std::string szReason;
        if (!ReadWholeFile(szInput, bytes, szReason))
        {
            err << "chunkdump: cannot read " << szInput << ": " << szReason << "\n";
            bAllSound = false;
            continue;
        }
        bool bSound;
        if (options.bVerify)
            bSound = VerifyFile(szInput, bytes, out);
        else if (!options.szSvgPath.empty())
            bSound = DrawFile(options, szInput, bytes, err);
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
