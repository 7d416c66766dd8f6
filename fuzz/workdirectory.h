// The private temporary directory of one fuzzing process, made on first use. The targets
// empty it after every input; it is removed when the fuzzer exits.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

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
