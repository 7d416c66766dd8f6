#include "chunkdump.h"
#include "veltrask/interruptcleanup.h"
#include "veltrask/system.h"

#include <iostream>

namespace
{
int Main(int argc, char** argv)
{
    veltrask::sys::PrepareStandardStreams();
    // An interrupted run removes the unfinished page of --html and ends by the signal.
    veltrask::InstallInterruptCleanup();
    return veltrask::RunChunkdump(argc, argv, std::cout, std::cerr);
}
} // namespace

#ifdef _WIN32
// The command line as the system has it (UTF-16), so that names outside the console's code
// page arrive whole.
int wmain(int argc, wchar_t** argv)
{
    return veltrask::sys::RunWithUtf8Arguments(argc, argv, Main);
}
#else
int main(int argc, char** argv)
{
    return Main(argc, argv);
}
#endif
