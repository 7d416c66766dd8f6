#include "veltrask/interruptcleanup.h"
#include "veltrask/system.h"
#include "veltrask/veltrask.h"

#include <csignal>
#include <iostream>

namespace
{
int Main(int argc, char** argv)
{
    veltrask::sys::PrepareStandardStreams();
    // An interrupted run removes its unfinished outputs and ends by the signal.
    veltrask::InstallInterruptCleanup();
#ifdef SIGXFSZ
    // A write past the file-size limit (ulimit -f) then fails with EFBIG like any failed
    // write, so the run reports it and removes its temporary file instead of being killed
    // with the file left at the limit's size.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return veltrask::RunVeltrask(argc, argv, std::cout, std::cerr);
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
