// scenegen N OUT.xml: writes the benchmark scene of N entities (scenegen.h), for the
// benchmarks that are not C++ programs (html_view_benchmark.mjs).
#include "scenegen.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    char* pEnd = nullptr;
    unsigned long long ulCount = argc == 3 ? std::strtoull(argv[1], &pEnd, 10) : 0;
    if (argc != 3 || !pEnd || *pEnd != '\0' || ulCount == 0)
    {
        std::fprintf(stderr, "usage: scenegen ENTITY_COUNT OUT.xml\n");
        return 2;
    }
    try
    {
        WriteBenchmarkScene(argv[2], size_t(ulCount));
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "scenegen: %s\n", failure.what());
        return 1;
    }
    return 0;
}
