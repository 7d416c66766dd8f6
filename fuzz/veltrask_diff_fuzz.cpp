// Differential target for the converter: every input is converted in-process twice, once
// with TinyXML building the document's view and once with the fast parser, and the two
// conversions must give the same output bytes (or the same absence of output), the same
// standard output, the same diagnostics and the same exit status. A difference prints both
// results and aborts.
#include "veltrask/veltrask.h"
#include "workdirectory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace veltrask;

namespace
{
struct Result
{
    int iStatus = -1;
    std::string szOut;
    std::string szErr;
    std::string szOutput; // "<ending>:" and the bytes of the output file, or "" when none
};

std::string ReadAll(const std::string& szPath)
{
    std::ifstream file(szPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

Result Convert(const std::string& szInput, const std::string& szBase, XmlBackend eBackend)
{
    Result result;
    std::ostringstream out, err;
    {
        ConversionContext ctx(out, err);
        ctx.SetXmlBackend(eBackend);
        result.iStatus = ConvertFileReporting(ctx, szInput, szBase);
    }
    result.szOut = out.str();
    result.szErr = err.str();
    for (const char* szEnding : {".scene", ".object"})
    {
        std::string szPath = szBase + szEnding;
        if (access(szPath.c_str(), F_OK) == 0)
        {
            result.szOutput += std::string(szEnding) + ":" + ReadAll(szPath);
            unlink(szPath.c_str());
        }
    }
    return result;
}

void Print(const char* szName, const Result& result)
{
    std::fprintf(stderr, "--- %s: status %d, output %zu bytes\nstdout:\n%s\nstderr:\n%s\n", szName,
                 result.iStatus, result.szOutput.size(), result.szOut.c_str(),
                 result.szErr.c_str());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)
{
    const FuzzDocument document = WriteFuzzDocument("veltrask_diff_fuzz", pData, uiSize);
    const std::string& szInput = document.szInput;
    const std::string& szBase = document.szBase;

    Result tiny = Convert(szInput, szBase, XmlBackend::tinyxml);
    Result fast = Convert(szInput, szBase, XmlBackend::fast);
    unlink(szInput.c_str());
    if (tiny.iStatus != fast.iStatus || tiny.szOut != fast.szOut || tiny.szErr != fast.szErr ||
        tiny.szOutput != fast.szOutput)
    {
        std::fprintf(stderr, "the parsers' conversions differ\n");
        Print("tinyxml", tiny);
        Print("fast", fast);
        std::abort();
    }
    return 0;
}
