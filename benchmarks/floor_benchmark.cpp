// The conversion against its floor, pugixml's parse of the same file alone, as whole
// processes, and -j over a batch of small documents, in one run:
//
//   build-bench/benchmarks/bench_floor [--entities=N,N,...] [--repetitions=R] [--cpu=C]
//                                      [--documents=D] [--tool=PATH] [--jobs-only]
//                                      [--baseline=PATH]
//
// For each size (default 10,000, 100,000 and 1,000,000 entities of the benchmark scene,
// scenegen.h, about 620 bytes each) the scene is written to $TMPDIR (default /tmp); then,
// R times (default 3) in alternating pairs, the real `veltrask -q -o OUT FILE` and a child of
// this program that does only pugi::xml_document::load_file(FILE) run as fresh processes,
// each free and pinned to one processor (C, default the first one this program may use).
// Each process's wall time is taken around fork and wait4, its processor time (user +
// system) and peak resident memory from wait4. The table gives the medians and the ratios
// conversion / parse. The scene and the output are deleted after each size.
//
// Then D (default 1,000) copies of examples/harbour.xml are converted by one process,
// `veltrask -q -j J -d OUT DIR`, for J = 1, 2, 4, 8, into a new output folder each time, on
// /dev/shm (a memory file system) and in $TMPDIR (a disk, usually); the table gives the
// median wall times and their ratios to -j 1. --jobs-only measures this batch alone (no
// scenes). --baseline=PATH adds a row for another build of the converter (the build before a
// change, say) per file system; its runs alternate with the tool's, run by run, so that both
// rows see the same load of a shared machine.
//
// The program keeps its own memory small: a child's peak resident memory counts the
// parent's at the time of the fork, so the scene is written by a child too.
#include "scenegen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// One child process: wall and processor seconds, peak resident kilobytes.
struct Sample
{
    double dWall = 0;
    double dCpu = 0;
    double dPeakKb = 0;
};

struct Settings
{
    std::vector<size_t> lsEntityCounts{10000, 100000, 1000000};
    int iRepetitions = 3;
    int iCpu = -1;
    int iDocuments = 1000;
    std::string szTool = VELTRASK_TOOL;
    std::string szBaseline; // another converter measured beside it in the batch ("" none)
    bool bJobsOnly = false;
};

double Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double Seconds(const struct timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) * 1e-6;
}

// Runs lsArgs (lsArgs[0] the program) as a child, pinned to processor iCpu when it is not
// negative, with its standard output and error going nowhere. Exits the program when the
// child fails: a figure of a failed run means nothing.
Sample RunChild(const std::vector<std::string>& lsArgs, int iCpu)
{
    std::vector<char*> lsArgv;
    for (const std::string& szArg : lsArgs)
        lsArgv.push_back(const_cast<char*>(szArg.c_str()));
    lsArgv.push_back(nullptr);
    double dStart = Now();
    pid_t pid = fork();
    if (pid == 0)
    {
        if (iCpu >= 0)
        {
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            CPU_SET(iCpu, &cpus);
            if (sched_setaffinity(0, sizeof cpus, &cpus) != 0)
                _exit(126);
        }
        if (FILE* nowhere = std::fopen("/dev/null", "w"))
        {
            dup2(fileno(nowhere), 1);
            dup2(fileno(nowhere), 2);
        }
        execv(lsArgv[0], lsArgv.data());
        _exit(127);
    }
    int iStatus = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &iStatus, 0, &usage) != pid || !WIFEXITED(iStatus) ||
        WEXITSTATUS(iStatus) != 0)
    {
        std::fprintf(stderr, "bench_floor: %s failed (status %d)\n", lsArgs[0].c_str(), iStatus);
        std::exit(1);
    }
    Sample sample;
    sample.dWall = Now() - dStart;
    sample.dCpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    sample.dPeakKb = double(usage.ru_maxrss);
    return sample;
}

// Writes the scene in a child, so that this process stays small.
void WriteSceneInChild(const std::string& szPath, size_t uiEntities)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        try
        {
            WriteBenchmarkScene(szPath, uiEntities);
        }
        catch (const std::exception& failure)
        {
            std::fprintf(stderr, "bench_floor: %s\n", failure.what());
            _exit(1);
        }
        _exit(0);
    }
    int iStatus = 0;
    if (pid < 0 || waitpid(pid, &iStatus, 0) != pid || !WIFEXITED(iStatus) ||
        WEXITSTATUS(iStatus) != 0)
        std::exit(1);
}

double Median(std::vector<double> lsValues)
{
    std::sort(lsValues.begin(), lsValues.end());
    size_t uiHalf = lsValues.size() / 2;
    return lsValues.size() % 2 ? lsValues[uiHalf] : (lsValues[uiHalf - 1] + lsValues[uiHalf]) / 2;
}

Sample MedianSample(const std::vector<Sample>& lsSamples)
{
    std::vector<double> lsWall, lsCpu, lsPeak;
    for (const Sample& sample : lsSamples)
    {
        lsWall.push_back(sample.dWall);
        lsCpu.push_back(sample.dCpu);
        lsPeak.push_back(sample.dPeakKb);
    }
    return {Median(lsWall), Median(lsCpu), Median(lsPeak)};
}

std::string TempDir()
{
    const char* szDir = getenv("TMPDIR");
    return szDir && *szDir ? szDir : "/tmp";
}

void PrintRow(size_t uiEntities, const char* szMode, const Sample& parse, const Sample& convert)
{
    std::printf("%9zu  %-6s  %8.3f %8.3f %5.2f  %8.3f %8.3f %5.2f  %8.1f %8.1f %5.2f  %6.2f\n",
                uiEntities, szMode, parse.dWall, convert.dWall, convert.dWall / parse.dWall,
                parse.dCpu, convert.dCpu, convert.dCpu / parse.dCpu, parse.dPeakKb / 1024,
                convert.dPeakKb / 1024, convert.dPeakKb / parse.dPeakKb,
                convert.dWall / double(uiEntities) * 1e6);
}

// One size: the scene written, R alternating pairs free and pinned, the two rows.
void MeasureScene(const Settings& settings, size_t uiEntities)
{
    std::string szBase = TempDir() + "/bench_floor." + std::to_string(getpid());
    std::string szScene = szBase + ".xml", szOutput = szBase + ".scene";
    WriteSceneInChild(szScene, uiEntities);
    std::vector<std::string> lsParse{"/proc/self/exe", "--child-parse", szScene};
    std::vector<std::string> lsConvert{settings.szTool, "-q", "-o", szOutput, szScene};
    for (int iPinned = 0; iPinned < 2; ++iPinned)
    {
        int iCpu = iPinned ? settings.iCpu : -1;
        std::vector<Sample> lsParseSamples, lsConvertSamples;
        for (int i = 0; i < settings.iRepetitions; ++i)
        {
            // Alternate which goes first, so that neither always finds the other's caches.
            if (i % 2 == 0)
                lsParseSamples.push_back(RunChild(lsParse, iCpu));
            lsConvertSamples.push_back(RunChild(lsConvert, iCpu));
            if (i % 2 == 1)
                lsParseSamples.push_back(RunChild(lsParse, iCpu));
        }
        PrintRow(uiEntities, iPinned ? "1 cpu" : "free", MedianSample(lsParseSamples),
                 MedianSample(lsConvertSamples));
        std::fflush(stdout);
    }
    std::remove(szScene.c_str());
    std::remove(szOutput.c_str());
}

std::string HarbourText()
{
    std::ifstream stream(std::string(VELTRASK_SOURCE_DIR) + "/examples/harbour.xml",
                         std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    if (text.str().empty())
        std::exit(1);
    return text.str();
}

// The batch in szParent: -j 1, 2, 4, 8, each into a new output folder, one table row per
// converter (the tool, then the baseline if any), their runs alternating.
void MeasureBatch(const Settings& settings, const std::string& szParent, const char* szLabel)
{
    std::string szDir = szParent + "/bench_floor_batch." + std::to_string(getpid());
    std::string szInput = szDir + "/in", szOutput = szDir + "/out";
    fs::create_directories(szInput);
    const std::string szDocument = HarbourText();
    for (int i = 0; i < settings.iDocuments; ++i)
    {
        char szName[32];
        std::snprintf(szName, sizeof szName, "/doc%04d.xml", i);
        std::ofstream(szInput + szName, std::ios::binary) << szDocument;
    }
    std::vector<std::string> lsTools{settings.szTool};
    if (!settings.szBaseline.empty())
        lsTools.push_back(settings.szBaseline);
    const int aiJobs[] = {1, 2, 4, 8};
    std::vector<std::vector<double>> lsWalls(lsTools.size(), std::vector<double>(4));
    for (int iJob = 0; iJob < 4; ++iJob)
    {
        std::vector<std::vector<double>> lsSamples(lsTools.size());
        for (int i = 0; i < settings.iRepetitions; ++i)
            for (size_t uiTool = 0; uiTool < lsTools.size(); ++uiTool)
            {
                fs::remove_all(szOutput);
                lsSamples[uiTool].push_back(
                    RunChild({lsTools[uiTool], "-q", "-j", std::to_string(aiJobs[iJob]), "-d",
                              szOutput, szInput},
                             -1)
                        .dWall);
            }
        for (size_t uiTool = 0; uiTool < lsTools.size(); ++uiTool)
            lsWalls[uiTool][iJob] = Median(lsSamples[uiTool]);
    }
    for (size_t uiTool = 0; uiTool < lsTools.size(); ++uiTool)
    {
        const std::vector<double>& adWall = lsWalls[uiTool];
        std::string szRow = std::string(szLabel) + (uiTool ? ", baseline" : "");
        std::printf("%-28s  %7.3f  %7.3f %5.2f  %7.3f %5.2f  %7.3f %5.2f\n", szRow.c_str(),
                    adWall[0], adWall[1], adWall[1] / adWall[0], adWall[2], adWall[2] / adWall[0],
                    adWall[3], adWall[3] / adWall[0]);
    }
    std::fflush(stdout);
    fs::remove_all(szDir);
}

std::vector<size_t> ParseCounts(const char* szList)
{
    std::vector<size_t> lsCounts;
    for (const char* p = szList; *p;)
    {
        char* pEnd = nullptr;
        size_t uiCount = std::strtoull(p, &pEnd, 10);
        if (pEnd == p)
            break;
        lsCounts.push_back(uiCount);
        p = *pEnd == ',' ? pEnd + 1 : pEnd;
    }
    return lsCounts;
}

bool TakeOption(const char* szArg, const char* szName, const char*& szValue)
{
    size_t uiLength = std::strlen(szName);
    if (std::strncmp(szArg, szName, uiLength) != 0 || szArg[uiLength] != '=')
        return false;
    szValue = szArg + uiLength + 1;
    return true;
}

bool ReadSettings(int argc, char** argv, Settings& settings)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* szValue = nullptr;
        if (TakeOption(argv[i], "--entities", szValue))
            settings.lsEntityCounts = ParseCounts(szValue);
        else if (TakeOption(argv[i], "--repetitions", szValue))
            settings.iRepetitions = std::max(1, std::atoi(szValue));
        else if (TakeOption(argv[i], "--cpu", szValue))
            settings.iCpu = std::atoi(szValue);
        else if (TakeOption(argv[i], "--documents", szValue))
            settings.iDocuments = std::max(0, std::atoi(szValue));
        else if (TakeOption(argv[i], "--tool", szValue))
            settings.szTool = szValue;
        else if (TakeOption(argv[i], "--baseline", szValue))
            settings.szBaseline = szValue;
        else if (std::strcmp(argv[i], "--jobs-only") == 0)
            settings.bJobsOnly = true;
        else
            return false;
    }
    if (settings.iCpu < 0)
    {
        cpu_set_t cpus;
        settings.iCpu = 0;
        if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
            while (settings.iCpu < CPU_SETSIZE && !CPU_ISSET(settings.iCpu, &cpus))
                ++settings.iCpu;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child-parse") == 0)
    {
        pugi::xml_document document;
        return document.load_file(argv[2]) ? 0 : 1;
    }
    Settings settings;
    if (!ReadSettings(argc, argv, settings))
    {
        std::fprintf(stderr, "usage: bench_floor [--entities=N,N,...] [--repetitions=R] "
                             "[--cpu=C] [--documents=D] [--tool=PATH] [--jobs-only] "
                             "[--baseline=PATH]\n");
        return 2;
    }
    if (!settings.bJobsOnly)
    {
        std::printf("conversion (%s) against pugixml's load_file alone, medians of %d, "
                    "pinned runs on processor %d\n",
                    settings.szTool.c_str(), settings.iRepetitions, settings.iCpu);
        std::printf("%9s  %-6s  %8s %8s %5s  %8s %8s %5s  %8s %8s %5s  %6s\n", "entities", "cores",
                    "parse s", "conv s", "ratio", "parse cpu", "conv cpu", "ratio", "parse MB",
                    "conv MB", "ratio", "us/ent");
        for (size_t uiEntities : settings.lsEntityCounts)
            MeasureScene(settings, uiEntities);
        std::printf("\n");
    }
    if (settings.iDocuments == 0)
        return 0;
    std::printf("%d small documents (examples/harbour.xml) in one process (%s%s%s), medians of "
                "%d, wall seconds and ratio to -j 1\n",
                settings.iDocuments, settings.szTool.c_str(),
                settings.szBaseline.empty() ? "" : "; baseline ", settings.szBaseline.c_str(),
                settings.iRepetitions);
    std::printf("%-28s  %7s  %7s %5s  %7s %5s  %7s %5s\n", "file system", "-j 1", "-j 2", "ratio",
                "-j 4", "ratio", "-j 8", "ratio");
    MeasureBatch(settings, "/dev/shm", "/dev/shm (memory)");
    MeasureBatch(settings, TempDir(), (TempDir() + " (disk)").c_str());
    return 0;
}
