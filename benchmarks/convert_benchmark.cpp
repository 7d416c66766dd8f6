// Converting the benchmark scene (scenegen.h) with the fast XML parser (the default), with
// it and -w (no warnings, so no warnings' walk) and with TinyXML, against loading the same
// file with TinyXML alone, in the same run:
//
//   build-bench/benchmarks/bench_convert [--entities=N] [--repetitions=R]
//                                        [Google Benchmark options]
//
// N defaults to 100,000 entities (about 62 MB). Each benchmark runs R (5) repetitions
// of one pass, the repetitions of all in random order; then the program prints the
// ratios of the medians, conversion / load and with warnings / with -w, and the peak resident memory of one load and
// of one conversion with each parser, each measured in a fresh child process of this
// program (the kernel's maximum resident set of the child), and their ratios.
#include "scenegen.h"
#include "veltrask/veltrask.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>
#include <vector>

using namespace veltrask;

extern char** environ;

namespace
{
const char* const szLoadName = "BM_LoadTinyXml";
const char* const szConvertName = "BM_ConvertFile";
const char* const szConvertTinyName = "BM_ConvertFileTinyXml";
const char* const szConvertQuietName = "BM_ConvertFileNoWarnings";

std::string TempPath(const char* szName)
{
    const char* szDir = getenv("TMPDIR");
    return std::string(szDir ? szDir : "/tmp") + "/" + szName + "." + std::to_string(getpid());
}

bool LoadOnce(const std::string& szPath)
{
    TiXmlDocument doc;
    return doc.LoadFile(szPath.c_str());
}

// Messages of the conversion go nowhere; the benchmark scene produces none.
// bWarnings false: as with -w, which leaves out the warnings' walk.
void ConvertOnce(const std::string& szPath, const std::string& szOutputBase,
                 XmlBackend eBackend = XmlBackend::fast, bool bWarnings = true)
{
    std::ostream nowhere(nullptr);
    ConversionContext ctx(nowhere, nowhere);
    ctx.SetXmlBackend(eBackend);
    DiagnosticPolicy policy;
    policy.bNoWarnings = !bWarnings;
    ctx.Diag().SetDiagnosticPolicy(policy);
    ctx.Diag().SetInputPath(szPath);
    ConvertFile(ctx, szPath, szOutputBase);
}

// Keeps the median real time of every benchmark while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& lsRuns) override
    {
        for (const Run& run : lsRuns)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_lsMedians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(lsRuns);
    }
    double Median(const char* szName) const
    {
        auto it = m_lsMedians.find(szName);
        return it == m_lsMedians.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_lsMedians;
};

// Runs this program again with the arguments and returns the child's peak resident
// memory in kilobytes, or -1 when it did not end with status 0.
long PeakMemoryOfChild(const std::vector<std::string>& lsArgs)
{
    std::vector<char*> lsArgv;
    static char szSelf[] = "/proc/self/exe";
    lsArgv.push_back(szSelf);
    for (const std::string& szArg : lsArgs)
        lsArgv.push_back(const_cast<char*>(szArg.c_str()));
    lsArgv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, lsArgv.data(), environ) != 0)
        return -1;
    int iStatus = 0;
    struct rusage usage;
    if (wait4(pid, &iStatus, 0, &usage) != pid || !WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
        return -1;
    return usage.ru_maxrss;
}

// The child side of PeakMemoryOfChild; returns true when argv asked for it.
bool RunChild(int argc, char** argv, int& iStatus)
{
    if (argc == 3 && std::strcmp(argv[1], "--child-load") == 0)
    {
        iStatus = LoadOnce(argv[2]) ? 0 : 1;
        return true;
    }
    if (argc == 4 && std::strcmp(argv[1], "--child-convert") == 0)
    {
        ConvertOnce(argv[2], argv[3]);
        iStatus = 0;
        return true;
    }
    if (argc == 4 && std::strcmp(argv[1], "--child-convert-tinyxml") == 0)
    {
        ConvertOnce(argv[2], argv[3], XmlBackend::tinyxml);
        iStatus = 0;
        return true;
    }
    return false;
}

// Removes --<szName>=N from the arguments and returns N (uiDefault when absent).
size_t TakeCount(int& argc, char** argv, const char* szName, size_t uiDefault)
{
    std::string szPrefix = std::string("--") + szName + "=";
    size_t uiCount = uiDefault;
    int iOut = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], szPrefix.c_str(), szPrefix.size()) == 0)
            uiCount = std::strtoul(argv[i] + szPrefix.size(), nullptr, 10);
        else
            argv[iOut++] = argv[i];
    }
    argc = iOut;
    return uiCount;
}
} // namespace

int main(int argc, char** argv)
{
    int iStatus = 0;
    if (RunChild(argc, argv, iStatus))
        return iStatus;

    size_t uiEntityCount = TakeCount(argc, argv, "entities", 100000);
    int iRepetitions = int(TakeCount(argc, argv, "repetitions", 5));
    std::string szScenePath = TempPath("bench_scene.xml");
    std::string szOutputBase = TempPath("bench_scene");
    WriteBenchmarkScene(szScenePath, uiEntityCount);

    // The children first: a child's peak counts the memory of this process at the time it
    // was started (it keeps the high-water mark across exec).
    long lLoadKb = PeakMemoryOfChild({"--child-load", szScenePath});
    long lConvertKb = PeakMemoryOfChild({"--child-convert", szScenePath, szOutputBase});
    long lConvertTinyKb =
        PeakMemoryOfChild({"--child-convert-tinyxml", szScenePath, szOutputBase});

    benchmark::RegisterBenchmark(szLoadName,
                                 [&](benchmark::State& state)
                                 {
                                     for (auto _ : state)
                                         if (!LoadOnce(szScenePath))
                                             state.SkipWithError("load failed");
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(iRepetitions);
    benchmark::RegisterBenchmark(szConvertName,
                                 [&](benchmark::State& state)
                                 {
                                     for (auto _ : state)
                                         ConvertOnce(szScenePath, szOutputBase);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(iRepetitions);
    benchmark::RegisterBenchmark(szConvertTinyName,
                                 [&](benchmark::State& state)
                                 {
                                     for (auto _ : state)
                                         ConvertOnce(szScenePath, szOutputBase,
                                                     XmlBackend::tinyxml);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(iRepetitions);
    benchmark::RegisterBenchmark(szConvertQuietName,
                                 [&](benchmark::State& state)
                                 {
                                     for (auto _ : state)
                                         ConvertOnce(szScenePath, szOutputBase, XmlBackend::fast,
                                                     false);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(iRepetitions);

    // The repetitions of all benchmarks in random order, so that a slow phase of a
    // shared machine does not fall on one of them only.
    std::vector<char*> lsArgs(argv, argv + argc);
    static char szInterleave[] = "--benchmark_enable_random_interleaving=true";
    lsArgs.insert(lsArgs.begin() + 1, szInterleave);
    int iArgCount = int(lsArgs.size());
    benchmark::Initialize(&iArgCount, lsArgs.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double dLoad = reporter.Median(szLoadName);
    double dConvert = reporter.Median(szConvertName);
    double dConvertTiny = reporter.Median(szConvertTinyName);
    double dConvertQuiet = reporter.Median(szConvertQuietName);
    std::printf("\n%zu entities, %s\n", uiEntityCount, szScenePath.c_str());
    if (dLoad > 0 && dConvert > 0)
        std::printf("median conversion (fast parser) / median TinyXML load: %.3f\n",
                    dConvert / dLoad);
    if (dLoad > 0 && dConvertTiny > 0)
        std::printf("median conversion (TinyXML) / median TinyXML load: %.3f\n",
                    dConvertTiny / dLoad);
    if (dConvert > 0 && dConvertQuiet > 0)
        std::printf("median conversion (fast parser) / the same with -w: %.3f\n",
                    dConvert / dConvertQuiet);

    std::printf("peak memory: TinyXML load %ld KB, conversion (fast parser) %ld KB, "
                "conversion (TinyXML) %ld KB\n",
                lLoadKb, lConvertKb, lConvertTinyKb);
    if (lLoadKb > 0 && lConvertKb > 0)
        std::printf("peak memory, conversion (fast parser) / TinyXML load: %.3f\n",
                    double(lConvertKb) / double(lLoadKb));
    if (lLoadKb > 0 && lConvertTinyKb > 0)
        std::printf("peak memory, conversion (TinyXML) / TinyXML load: %.3f\n",
                    double(lConvertTinyKb) / double(lLoadKb));

    std::remove(szScenePath.c_str());
    std::remove((szOutputBase + ".scene").c_str());
    benchmark::Shutdown();
    return 0;
}
