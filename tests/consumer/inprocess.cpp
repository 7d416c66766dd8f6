// A tool that converts in-process through Veltrask::convert, with the converter's own
// command line.
#include <veltrask/veltrask.h>

#include <iostream>

int main(int argc, char** argv)
{
    return veltrask::RunVeltrask(argc, argv, std::cout, std::cerr);
}
