#include "veltrask/interruptcleanup.h"
#include "veltrask/veltrask.h"

#include <csignal>
#include <iostream>

int main(int argc, char** argv)
{
    // An interrupted run removes its unfinished outputs and ends by the signal.
    veltrask::InstallInterruptCleanup();
    // A write past the file-size limit (ulimit -f) then fails with EFBIG like any failed
    // write, so the run reports it and removes its temporary file instead of being killed
    // with the file left at the limit's size.
    std::signal(SIGXFSZ, SIG_IGN);
    return veltrask::RunVeltrask(argc, argv, std::cout, std::cerr);
}
