// A batch of 1,000 small documents converted by the command line in this process, with
// one job and with eight. The line after the table gives the speed-up of eight jobs over
// one. The conversions run in parallel; creating and renaming the files in one directory
// does not (the file system serialises changes to a directory), so the speed-up stays
// below min(8, cores), the more so on a disk file system and a busy machine. The
// documents go to $TMPDIR (default /tmp); TMPDIR=/dev/shm measures the conversions
// with the least file-system cost.
#include "veltrask/veltrask.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace veltrask;

namespace fs = std::filesystem;

namespace
{
const int iDocuments = 1000;

// The example scene (12 KB: cameras, fog, lights, a static tree over its models).
std::string DocumentText()
{
    std::ifstream stream(std::string(VELTRASK_SOURCE_DIR) + "/examples/harbour.xml",
                         std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    if (text.str().empty())
        std::abort();
    return text.str();
}

// The documents, written once into a fresh temporary directory.
class Batch
{
public:
    Batch()
    {
        std::string szTemplate = (fs::temp_directory_path() / "veltrask-bench-XXXXXX").string();
        std::vector<char> buffer(szTemplate.begin(), szTemplate.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            std::abort();
        m_szDir = buffer.data();
        const std::string szDocument = DocumentText();
        for (int i = 0; i < iDocuments; ++i)
        {
            char szName[32];
            std::snprintf(szName, sizeof szName, "/doc%04d.xml", i);
            std::ofstream(m_szDir + szName, std::ios::binary) << szDocument;
        }
    }
    ~Batch()
    {
        std::error_code ec;
        fs::remove_all(m_szDir, ec);
    }
    const std::string& Dir() const { return m_szDir; }

private:
    std::string m_szDir;
};

Batch& TheBatch()
{
    static Batch batch;
    return batch;
}

// A clean build: every iteration writes the 1,000 outputs into a new directory (-d), so
// that no output replaces one of an earlier iteration (ext4 writes a replaced file's data
// out at the rename, which would dominate the measurement).
void BM_ConvertBatch(benchmark::State& state)
{
    const std::string szJobs = std::to_string(state.range(0));
    const std::string& szDir = TheBatch().Dir();
    const std::string szOutputDir = szDir + "/out";
    const char* argv[] = {"veltrask",          "-q",         "-j", szJobs.c_str(), "-d",
                          szOutputDir.c_str(), szDir.c_str()};
    for (auto _ : state)
    {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(szOutputDir, ec);
        state.ResumeTiming();
        std::ostringstream out, err;
        int iStatus = RunVeltrask(7, argv, out, err);
        if (iStatus != 0)
        {
            state.SkipWithError(("conversion failed: " + err.str()).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * iDocuments);
}
BENCHMARK(BM_ConvertBatch)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// The console table, then the ratio of the two runs.
class SpeedUpReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& lsRuns) override
    {
        for (const Run& run : lsRuns)
            if (!run.error_occurred && run.iterations > 0)
                m_lsSeconds[run.benchmark_name()] =
                    run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(lsRuns);
    }

    void PrintSpeedUp() const
    {
        auto itOne = m_lsSeconds.find("BM_ConvertBatch/jobs:1/min_time:1.000/real_time");
        auto itEight = m_lsSeconds.find("BM_ConvertBatch/jobs:8/min_time:1.000/real_time");
        if (itOne == m_lsSeconds.end() || itEight == m_lsSeconds.end())
            return;
        std::printf("speed-up of -j 8 over -j 1: %.2f (%u cores)\n",
                    itOne->second / itEight->second, std::thread::hardware_concurrency());
    }

private:
    std::map<std::string, double> m_lsSeconds;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SpeedUpReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSpeedUp();
    benchmark::Shutdown();
    return 0;
}
