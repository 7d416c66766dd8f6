// Reading a large scene: TinyXML's LoadFile alone against the fast view (read, parse,
// compatibility pass, then a walk over every node and attribute), in time and peak memory.
//
// The scene is generated into a temporary file first: one main SCENE with --models
// entities (default 100000, about 62 MB), each with a TRANSFORMATION of three children, a
// CUSTOM_BBOX, RENDERFLAGS, a MODEL, an ANIMATION, a COLOR and
// SETTINGS. Google Benchmark times both in this process; the
// peak memory of each is measured in a child process of its own (fork, then the child's
// maximum resident set from wait4), as the median of --runs runs, and printed with the
// ratios fast / TinyXML.
//
//   build/benchmarks/bench_xmlview [--models=N] [--runs=N] [Google Benchmark flags]
//   build/benchmarks/bench_xmlview [--models=N] --write=PATH   (only writes the scene)
#include "veltrask/xmlview.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>
#include <vector>

using namespace veltrask;

namespace
{
std::string g_szPath;

void GenerateScene(const std::string& szPath, int iModels)
{
    std::ofstream out(szPath, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SCENE name=\"bench\" type=\"main\">\n"
           " <ENTITYSET>\n";
    char acEntity[1024];
    for (int i = 0; i < iModels; ++i)
    {
        float fX = float(i % 1000) * 1.5f;
        float fZ = float(i / 1000) * 2.25f;
        int iLength = std::snprintf(
            acEntity, sizeof acEntity,
            "  <ENTITY name=\"model_%06d\" type=\"model\" static=\"true\">\n"
            "   <TRANSFORMATION>\n"
            "    <TRANSLATION x=\"%.3f\" y=\"0.000\" z=\"%.3f\"/>\n"
            "    <ROTATION x=\"0.0\" y=\"%d.0\" z=\"0.0\"/>\n"
            "    <SCALING x=\"1.0\" y=\"1.0\" z=\"1.0\"/>\n"
            "   </TRANSFORMATION>\n"
            "   <CUSTOM_BBOX minx=\"-1.5\" miny=\"0.0\" minz=\"-1.5\" maxx=\"1.5\" maxy=\"3.0\" "
            "maxz=\"1.5\"/>\n"
            "   <RENDERFLAGS default=\"true\" shadowcaster=\"true\" shadowreceiver=\"true\"/>\n"
            "   <MODEL filename=\"models/props/crate_%03d.mdl\"/>\n"
            "   <ANIMATION filename=\"anims/props/idle_%03d.ani\" speed=\"1.0\" "
            "offset=\"0.0\"/>\n"
            "   <COLOR r=\"255\" g=\"240\" b=\"210\" a=\"255\"/>\n"
            "   <SETTINGS lod=\"0\" visible=\"true\"/>\n"
            "  </ENTITY>\n",
            i, double(fX), double(fZ), i % 360, i % 100, i % 50);
        out.write(acEntity, iLength);
    }
    out << " </ENTITYSET>\n</SCENE>\n";
}

// The file as the converter reads it: into the one buffer the fast parser works on in
// place. The generated scene holds no NUL or carriage return, so there is nothing to
// prepare.
XmlText ReadText(const std::string& szPath)
{
    std::ifstream in(szPath, std::ios::binary | std::ios::ate);
    const size_t uiSize = size_t(in.tellg());
    XmlText text;
    char* pBytes = text.Allocate(uiSize);
    in.seekg(0);
    in.read(pBytes, std::streamsize(uiSize));
    if (std::memchr(pBytes, '\0', uiSize) || std::memchr(pBytes, '\r', uiSize))
    {
        std::fprintf(stderr, "%s: the benchmark scene holds a NUL or a carriage return\n",
                     szPath.c_str());
        std::exit(1);
    }
    text.SetLength(uiSize);
    return text;
}

bool TinyXmlLoad()
{
    TiXmlDocument doc(g_szPath.c_str());
    return doc.LoadFile();
}

// Reads the file, builds the fast view and walks all of it; returns a checksum.
size_t FastViewWalk()
{
    XmlLoadResult result;
    // A fallback would read the file again, as the converter does.
    std::unique_ptr<XmlDocumentView> pView = ParseXmlView(
        ReadText(g_szPath), XmlBackend::fast, result, [] { return ReadText(g_szPath); });
    if (!pView || result.bFellBack)
    {
        std::fprintf(stderr, "the fast view did not build: %s\n", result.szFallbackReason.c_str());
        std::exit(1);
    }
    size_t uiSum = 0;
    for (XmlNode pNode = pView->FirstChild(); pNode;)
    {
        uiSum += std::strlen(pNode->Value());
        for (XmlAttribute a = pNode->FirstAttribute(); a; a = a->Next())
            uiSum += std::strlen(a->Name()) + std::strlen(a->Value());
        if (pNode->FirstChild())
        {
            pNode = pNode->FirstChild();
            continue;
        }
        while (pNode && !pNode->NextSibling())
            pNode = pNode->Parent();
        if (pNode)
            pNode = pNode->NextSibling();
    }
    return uiSum;
}

void BM_TinyXmlLoad(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TinyXmlLoad());
}
BENCHMARK(BM_TinyXmlLoad)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_FastViewWalk(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FastViewWalk());
}
BENCHMARK(BM_FastViewWalk)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

struct ChildRun
{
    double dSeconds;
    long lMaxRssKb;
};

// Runs fnWork in a child process: its wall time and peak resident set.
template <class Work> ChildRun RunInChild(Work fnWork)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        fnWork();
        _exit(0);
    }
    auto start = std::chrono::steady_clock::now();
    int iStatus = 0;
    struct rusage usage = {};
    wait4(pid, &iStatus, 0, &usage);
    double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
    {
        std::fprintf(stderr, "child failed\n");
        std::exit(1);
    }
    return {dSeconds, usage.ru_maxrss};
}

template <class T> T Median(std::vector<T> lsValues)
{
    std::sort(lsValues.begin(), lsValues.end());
    return lsValues[lsValues.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    int iModels = 100000;
    int iRuns = 5;
    std::string szWrite;
    std::vector<char*> lsArgs;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--models=", 9) == 0)
            iModels = std::atoi(argv[i] + 9);
        else if (std::strncmp(argv[i], "--write=", 8) == 0)
            szWrite = argv[i] + 8;
        else if (std::strncmp(argv[i], "--runs=", 7) == 0)
            iRuns = std::max(1, std::atoi(argv[i] + 7));
        else
            lsArgs.push_back(argv[i]);
    }
    if (!szWrite.empty())
    {
        GenerateScene(szWrite, iModels);
        return 0;
    }
    char acPath[] = "/tmp/veltrask-bench-XXXXXX";
    int iFd = mkstemp(acPath);
    if (iFd < 0)
        return 1;
    close(iFd);
    g_szPath = acPath;
    GenerateScene(g_szPath, iModels);
    long lBytes = 0;
    {
        std::ifstream in(g_szPath, std::ios::binary | std::ios::ate);
        lBytes = long(in.tellg());
    }
    std::printf("scene: %d models, %.1f MB\n", iModels, double(lBytes) / 1e6);

    int iArgs = int(lsArgs.size());
    benchmark::Initialize(&iArgs, lsArgs.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> lsTinyTime, lsFastTime;
    std::vector<long> lsTinyRss, lsFastRss;
    for (int i = 0; i < iRuns; ++i)
    {
        ChildRun tiny = RunInChild([] { TinyXmlLoad(); });
        ChildRun fast = RunInChild([] { benchmark::DoNotOptimize(FastViewWalk()); });
        lsTinyTime.push_back(tiny.dSeconds);
        lsTinyRss.push_back(tiny.lMaxRssKb);
        lsFastTime.push_back(fast.dSeconds);
        lsFastRss.push_back(fast.lMaxRssKb);
    }
    double dTinyTime = Median(lsTinyTime), dFastTime = Median(lsFastTime);
    long lTinyRss = Median(lsTinyRss), lFastRss = Median(lsFastRss);
    std::printf("child processes, medians of %d runs:\n", iRuns);
    std::printf("  TinyXML LoadFile:      %7.3f s  peak %7.1f MB (%.2f x input)\n", dTinyTime,
                double(lTinyRss) / 1024.0, double(lTinyRss) * 1024.0 / double(lBytes));
    std::printf("  fast view, walked:     %7.3f s  peak %7.1f MB (%.2f x input)\n", dFastTime,
                double(lFastRss) / 1024.0, double(lFastRss) * 1024.0 / double(lBytes));
    std::printf("  ratio fast / TinyXML:  time %.3f  memory %.3f\n", dFastTime / dTinyTime,
                double(lFastRss) / double(lTinyRss));
    std::remove(g_szPath.c_str());
    return 0;
}
