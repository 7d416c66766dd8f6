#include "veltrask.h"

#include <iostream>

int main(int argc, char** argv)
{
    return RunVeltrask(argc, argv, std::cout, std::cerr);
}
