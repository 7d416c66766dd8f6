// The command line of veltrask.
//
// Without an argument that begins with '-' it keeps its first forms: no argument converts
// every "*.xml*" entry of the current directory, one argument converts that file, more
// print the usage text. Any argument beginning with '-' selects the options mode:
// veltrask [OPTIONS] INPUT..., for build pipelines (optionsmode.cpp).
#include "optionsmode.h"

#include "veltrask/commandline.h"
#include "veltrask/system.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace veltrask
{

namespace fs = std::filesystem;

namespace
{
// The entries of the current directory, sorted bytewise for a repeatable order; false when
// the directory cannot be read.
bool ListCurrentDirectory(std::vector<std::string>& lsNames)
{
    std::error_code ec;
    fs::directory_iterator it(".", ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec))
    {
        if (ec)
            break;
        lsNames.push_back(sys::Utf8FromPath(it->path().filename()));
    }
    std::sort(lsNames.begin(), lsNames.end());
    return true;
}

int ConvertDirectory(std::ostream& out, std::ostream& err, XmlBackend eBackend)
{
    // The listing is taken once, before anything is converted, so outputs written
    // during the run are never enumerated.
    std::vector<std::string> lsNames;
    if (!ListCurrentDirectory(lsNames))
    {
        out << "ERROR: Unable to access directory or no files in directory!\n";
        return exitStatusOk;
    }
    for (const std::string& szName : lsNames)
    {
        out << "Try to convert: " << szName << "\n";
        if (szName.find(".xml") == std::string::npos)
            continue;
        // This tool's own outputs ("three.xml.bak" gives "three.xml.scene").
        if (cli::EndsWith(szName, ".scene") || cli::EndsWith(szName, ".object"))
            continue;
        ConversionContext ctx(out, err); // every document starts from fresh state
        ctx.SetXmlBackend(eBackend);
        ctx.SetWriterThreads(EntityWriterThreads(1, sys::ProcessorsAvailable()));
        int iStatus = ConvertFileReporting(ctx, szName, OutputBaseName(szName));
        if (iStatus != exitStatusOk)
            return iStatus;
        out << "Converted: " << szName << "\n";
    }
    return exitStatusOk;
}
} // namespace

int RunVeltrask(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    return RunVeltrask(argc, argv, out, err, XmlBackend::fast);
}

int RunVeltrask(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                XmlBackend eDefaultBackend)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            return cli::RunOptionsMode(argc, argv, out, err, eDefaultBackend);

    int iStatus = exitStatusOk;
    if (argc == 2)
    {
        ConversionContext ctx(out, err);
        ctx.SetXmlBackend(eDefaultBackend);
        ctx.SetWriterThreads(EntityWriterThreads(1, sys::ProcessorsAvailable()));
        iStatus = ConvertFileReporting(ctx, argv[1], OutputBaseName(argv[1]));
    }
    else if (argc == 1)
        iStatus = ConvertDirectory(out, err, eDefaultBackend);
    else
    {
        // Two or more inputs without options: nothing is converted, which is no success.
        out << cli::szUsageText;
        iStatus = exitStatusUsage;
    }
    out.flush();
    return iStatus;
}

} // namespace veltrask
