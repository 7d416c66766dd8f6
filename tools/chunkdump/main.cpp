#include "chunkdump.h"
#include "veltrask/interruptcleanup.h"

#include <iostream>

int main(int argc, char** argv)
{
    // An interrupted run removes the unfinished page of --html and ends by the signal.
    veltrask::InstallInterruptCleanup();
    return veltrask::RunChunkdump(argc, argv, std::cout, std::cerr);
}
