#include "chunkdump.h"

#include <iostream>

int main(int argc, char** argv)
{
    return veltrask::RunChunkdump(argc, argv, std::cout, std::cerr);
}
