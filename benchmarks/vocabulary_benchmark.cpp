// The walk that finds the warnings, against the whole conversion of the same large main
// scene (86,000 models, about 62 MB of XML), in the same run.
//
//   build/benchmarks/bench_vocabulary
//
// BM_Conversion converts the document (load, walk, write); BM_VocabularyWalk runs only the
// walk over the document already loaded. Their ratio is the processor time warnings cost.
// A large document's walk runs on a thread of its own beside the writers, so with a
// processor to spare the conversion's wall time hardly changes with -w; on one processor
// the ratio is what they cost.
#include "veltrask/veltrask.h"
#include "veltrask/vocabularycheck.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tinyxml.h>
#include <unistd.h>

using namespace veltrask;

namespace
{
constexpr int iModelCount = 86000;

std::string TempPath(const char* szName)
{
    const char* szDir = getenv("TMPDIR");
    return std::string(szDir ? szDir : "/tmp") + "/" + szName + "." + std::to_string(getpid());
}

// A main scene of models spread over a plane, three in four static, every one with the
// elements a level's props carry.
const std::string& LargeScenePath()
{
    static const std::string szPath = []
    {
        std::string szPath = TempPath("bench_vocabulary.xml");
        std::ofstream file(szPath);
        file
            << "<?xml version=\"1.0\"?>\n<SCENE name=\"big\" type=\"main\">\n<CAMERASET><CAMERA "
               "name=\"c\"><SETTINGS fov=\"60\" ratio=\"1.5\" near=\"0.1\" far=\"5000\"/>"
               "<TRANSFORMATION><TRANSLATION x=\"0\" y=\"0\" z=\"0\"/><ROTATION x=\"0\" y=\"0\" "
               "z=\"0\"/><SCALING x=\"1\" y=\"1\" z=\"1\"/></TRANSFORMATION></CAMERA></CAMERASET>\n"
               "<ENTITYSET>\n";
        unsigned uiSeed = 1;
        auto next = [&uiSeed] { return (uiSeed = uiSeed * 1103515245u + 12345u) >> 8; };
        char szEntity[1400];
        for (int i = 0; i < iModelCount; ++i)
        {
            const double x = double(next() % 1000000) / 100.0 - 5000.0;
            const double z = double(next() % 1000000) / 100.0 - 5000.0;
            std::snprintf(
                szEntity, sizeof(szEntity),
                "<ENTITY name=\"m%d\" type=\"model\" static=\"%s\">\n"
                "    <TRANSFORMATION>\n"
                "        <TRANSLATION x=\"%.3f\" y=\"0.0\" z=\"%.3f\"/>\n"
                "        <ROTATION x=\"0.0\" y=\"%.2f\" z=\"0.0\"/>\n"
                "        <SCALING x=\"1.0\" y=\"1.0\" z=\"1.0\"/>\n"
                "    </TRANSFORMATION>\n"
                "    <CUSTOM_BBOX minx=\"%.3f\" miny=\"0.0\" minz=\"%.3f\" maxx=\"%.3f\" "
                "maxy=\"10.0\" maxz=\"%.3f\"/>\n"
                "    <VISIBILITY value=\"1\"/>\n"
                "    <RENDERFLAGS default=\"true\" shadowcaster=\"true\" shadowreceiver=\"true\" "
                "mirrorvis=\"true\" ismirror=\"false\"/>\n"
                "    <MODEL filename=\"models/m%d.mdl\"/>\n"
                "    <LOD_MDL count=\"2\"><LODLEVEL distance=\"80.0\" "
                "filename=\"models/m%d_lod1.mdl\"/></LOD_MDL>\n"
                "    <COLORMAP oldtex=\"wd00\" newtex=\"wd03\"/>\n"
                "    <LIGHTS customcount=\"0\" dynamiccount=\"4\"/>\n"
                "</ENTITY>\n",
                i, i % 4 ? "true" : "false", x, z, double(next() % 36000) / 100.0, x - 5, z - 5,
                x + 5, z + 5, i % 100, i % 100);
            file << szEntity;
        }
        file << "</ENTITYSET>\n</SCENE>\n";
        return szPath;
    }();
    return szPath;
}

void BM_Conversion(benchmark::State& state)
{
    const std::string& szInput = LargeScenePath();
    const std::string szOutput = TempPath("bench_vocabulary_out");
    std::ostringstream out, err;
    ConversionContext ctx(out, err);
    for (auto _ : state)
        ConvertFile(ctx, szInput, szOutput);
    if (!err.str().empty())
        state.SkipWithError("the benchmark scene gave warnings");
    std::remove((szOutput + ".scene").c_str());
}
BENCHMARK(BM_Conversion)->Unit(benchmark::kMillisecond)->Iterations(3);

std::unique_ptr<XmlDocumentView> LoadLargeScene()
{
    std::ifstream file(LargeScenePath(), std::ios::binary);
    std::string szText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    PrepareLikeLoadFile(szText);
    XmlLoadResult result;
    return ParseXmlView(std::move(szText), XmlBackend::fast, result);
}

void BM_VocabularyWalk(benchmark::State& state)
{
    std::unique_ptr<XmlDocumentView> pView = LoadLargeScene();
    if (!pView)
    {
        state.SkipWithError("the benchmark scene does not load");
        return;
    }
    std::ostringstream out, err;
    Diagnostics diagnostics(out, err);
    for (auto _ : state)
        CheckDocumentVocabulary(diagnostics, *pView);
    if (!err.str().empty())
        state.SkipWithError("the benchmark scene gave warnings");
}
BENCHMARK(BM_VocabularyWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

// What every walk over the view costs at least: each element and attribute visited, every
// name and value read, nothing looked up. The walk's time above this is the checks'.
size_t VisitNames(XmlNode pElement)
{
    size_t uiSum = 0;
    for (XmlAttribute pAttribute = pElement->FirstAttribute(); pAttribute;
         pAttribute = pAttribute->Next())
        uiSum += size_t(pAttribute->Name()[0]) + size_t(pAttribute->Value()[0]);
    for (XmlNode pNode = pElement->FirstChild(); pNode; pNode = pNode->NextSibling())
        if (XmlNode pChild = pNode->ToElement())
            uiSum += size_t(pChild->Value()[0]) + VisitNames(pChild);
    return uiSum;
}

void BM_ViewVisit(benchmark::State& state)
{
    std::unique_ptr<XmlDocumentView> pView = LoadLargeScene();
    if (!pView)
    {
        state.SkipWithError("the benchmark scene does not load");
        return;
    }
    for (auto _ : state)
        for (XmlNode pTop = pView->FirstChildElement(); pTop; pTop = pTop->NextSiblingElement())
            benchmark::DoNotOptimize(VisitNames(pTop));
}
BENCHMARK(BM_ViewVisit)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::remove(LargeScenePath().c_str());
    return 0;
}
