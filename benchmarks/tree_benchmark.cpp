// Building the spatial trees over random boxes with the converter's limits (depth 7,
// five objects per leaf). The two-child tree's build should grow linearly with the number
// of objects: "per_object" should stay about the same from one size to the next. The
// octree's grows with the depth it reaches, which rises with the number of objects until
// the limit.
#include "veltrask/renderoctree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace veltrask;

namespace
{
const int32_t iSceneDepth = 7;
const uint32_t uiSceneMaxObjects = 5;

// Boxes of 0.5 to 5 units scattered over a scene of 1000 x 200 x 1000 units (a flat
// level, as scenes usually are), and the bounds that enclose them.
struct RandomScene
{
    TreeObjectList lsObjects;
    Vec3 vMin{0.0f, 0.0f, 0.0f};
    Vec3 vMax{0.0f, 0.0f, 0.0f};

    explicit RandomScene(size_t uiCount)
    {
        std::mt19937 random(20261220u);
        std::uniform_real_distribution<float> x(0.0f, 1000.0f), y(0.0f, 200.0f), z(0.0f, 1000.0f),
            size(0.5f, 5.0f);
        lsObjects.reserve(uiCount);
        for (size_t i = 0; i < uiCount; ++i)
        {
            const Vec3 vCorner = {x(random), y(random), z(random)};
            const Vec3 vSize = {size(random), size(random), size(random)};
            lsObjects.push_back({uint32_t(i), {vCorner, vCorner + vSize}});
        }
        vMin = vMax = lsObjects.front().bbox.vMin;
        for (const TreeObject& object : lsObjects)
        {
            const BoundingBox& box = object.bbox;
            vMin = {std::min(vMin.x, box.vMin.x), std::min(vMin.y, box.vMin.y),
                    std::min(vMin.z, box.vMin.z)};
            vMax = {std::max(vMax.x, box.vMax.x), std::max(vMax.y, box.vMax.y),
                    std::max(vMax.z, box.vMax.z)};
        }
    }
};

// One scene per size, made once and outside the timing.
const RandomScene& SceneOf(size_t uiCount)
{
    static std::map<size_t, std::unique_ptr<RandomScene>> scenes;
    std::unique_ptr<RandomScene>& pScene = scenes[uiCount];
    if (!pScene)
        pScene = std::make_unique<RandomScene>(uiCount);
    return *pScene;
}

template <class Tree> void BuildTree(benchmark::State& state)
{
    const RandomScene& scene = SceneOf(size_t(state.range(0)));
    uint32_t uiIndexCount = 0, uiNodeCount = 0, uiLeafCount = 0;
    for (auto _ : state)
    {
        Tree tree;
        tree.Build(scene.lsObjects, scene.vMin, scene.vMax, iSceneDepth, uiSceneMaxObjects);
        benchmark::DoNotOptimize(tree.IndexTable());
        uiIndexCount = tree.IndexCount();
        uiNodeCount = tree.NodeCount();
        uiLeafCount = tree.LeafCount();
    }
    const double fObjects = double(scene.lsObjects.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(fObjects));
    state.counters["per_object"] = benchmark::Counter(
        fObjects, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["nodes"] = uiNodeCount;
    state.counters["leaves"] = uiLeafCount;
    state.counters["index_entries"] = uiIndexCount;
}
} // namespace

// The fastest of the repetitions besides the mean and median: on a shared machine it is the
// figure least disturbed by other work (run with --benchmark_repetitions=N).
double Fastest(const std::vector<double>& lsValues)
{
    return *std::min_element(lsValues.begin(), lsValues.end());
}

BENCHMARK_TEMPLATE(BuildTree, RenderBSPTree)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK_TEMPLATE(BuildTree, RenderOctree)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);

BENCHMARK_MAIN();
