// The command line of chunkdump.
#include "chunkdump.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace
{
constexpr int iExitOk = 0;
constexpr int iExitProblems = 1;
constexpr int iExitUsage = 2;

bool ReadWholeFile(const std::string& szPath, std::vector<uint8_t>& bytes)
{
    std::ifstream stream(szPath, std::ios::binary);
    if (!stream)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return !stream.bad();
}
} // namespace

int RunChunkdump(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app("Shows, checks and draws the chunk files (.scene, .object) that veltrask "
                 "writes.\nWithout an option the file is printed as its chunk tree with every "
                 "decoded field.",
                 "chunkdump");
    std::string szInput, szSvgPath, szPlane = "xz";
    bool bJson = false, bVerify = false;
    int iScene = -1;
    app.add_option("file", szInput, "The chunk file to read")->required();
    CLI::Option* pJson = app.add_flag("--json", bJson, "Write the chunk tree as JSON");
    CLI::Option* pVerify = app.add_flag(
        "--verify", bVerify,
        "Check the file; exit status 0 only when it is sound, else 1 with one line per problem");
    CLI::Option* pSvg = app.add_option(
        "--svg", szSvgPath, "Draw the static part of a main scene (its tree) into this SVG file");
    app.add_option("--plane", szPlane, "The plane the picture shows (default xz)")
        ->check(CLI::IsMember({"xz", "xy", "yz"}))
        ->needs(pSvg);
    app.add_option("--scene", iScene,
                   "The 'SCEN' chunk to draw, counted from 0 (default: the first with a tree)")
        ->check(CLI::NonNegativeNumber)
        ->needs(pSvg);
    pJson->excludes(pVerify)->excludes(pSvg);
    pVerify->excludes(pSvg);

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        int iStatus = app.exit(error, out, err);
        return iStatus == 0 ? iExitOk : iExitUsage;
    }

    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(szInput, bytes))
    {
        err << "chunkdump: cannot read " << szInput << "\n";
        return iExitProblems;
    }

    if (bVerify)
    {
        std::vector<DumpProblem> lsProblems = VerifyChunkFile(bytes);
        for (const DumpProblem& problem : lsProblems)
            out << problem.Text() << "\n";
        if (lsProblems.empty())
            out << szInput << ": sound\n";
        else
            out << szInput << ": " << lsProblems.size()
                << (lsProblems.size() == 1 ? " problem\n" : " problems\n");
        return lsProblems.empty() ? iExitOk : iExitProblems;
    }

    DumpFile file = DecodeChunkFile(bytes);
    if (!szSvgPath.empty())
    {
        SvgPlane ePlane = szPlane == "xy"   ? SvgPlane::XY
                          : szPlane == "yz" ? SvgPlane::YZ
                                            : SvgPlane::XZ;
        std::ostringstream picture;
        std::string szError;
        if (!RenderSvg(file, iScene, ePlane, picture, szError))
        {
            err << "chunkdump: " << szInput << ": " << szError << "\n";
            return iExitProblems;
        }
        std::ofstream stream(szSvgPath, std::ios::binary);
        stream << picture.str();
        stream.close();
        if (!stream)
        {
            err << "chunkdump: cannot write " << szSvgPath << "\n";
            return iExitProblems;
        }
        for (const DumpProblem& problem : file.lsProblems)
            err << "chunkdump: " << problem.Text() << "\n";
        return file.lsProblems.empty() ? iExitOk : iExitProblems;
    }

    if (bJson)
        RenderJson(file, out);
    else
        RenderText(file, out);
    return file.lsProblems.empty() ? iExitOk : iExitProblems;
}
