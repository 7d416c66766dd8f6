// The private temporary directory of one fuzzing process, made on first use. The targets
// empty it after every input; it is removed when the fuzzer exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace veltrask
{

inline const char* FuzzWorkDirectory(const char* szTarget)
{
    static const std::string szDirectory = [szTarget]
    {
        std::string szTemplate = std::string("/tmp/") + szTarget + ".XXXXXX";
        if (!mkdtemp(&szTemplate[0]))
            std::abort();
        return szTemplate;
    }();
    // Registered after the string is made, so that it runs before the string is destroyed.
    static const bool bRemovedAtExit = std::atexit([] { rmdir(szDirectory.c_str()); }) == 0;
    (void)bRemovedAtExit;
    return szDirectory.c_str();
}

// The input written as the document <directory>/doc.xml, whose outputs are
// <directory>/doc.scene or .object.
struct FuzzDocument
{
    std::string szInput;
    std::string szBase;
};

inline FuzzDocument WriteFuzzDocument(const char* szTarget, const uint8_t* pData, size_t uiSize)
{
    const std::string szDirectory = FuzzWorkDirectory(szTarget);
    FuzzDocument document{szDirectory + "/doc.xml", szDirectory + "/doc"};
    FILE* pFile = std::fopen(document.szInput.c_str(), "wb");
    if (!pFile)
        std::abort();
    if (uiSize && std::fwrite(pData, uiSize, 1, pFile) != 1)
        std::abort();
    if (std::fclose(pFile) != 0)
        std::abort();
    return document;
}

} // namespace veltrask
