#include "veltrask/interruptcleanup.h"
#include "veltrask/veltrask.h"

#include <iostream>

int main(int argc, char** argv)
{
    // An interrupted run removes its unfinished outputs and ends by the signal.
    veltrask::InstallInterruptCleanup();
    return veltrask::RunVeltrask(argc, argv, std::cout, std::cerr);
}
