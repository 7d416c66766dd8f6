// The dumps written as the chunks are decoded (StreamText, StreamJson) against the dumps of
// the whole decoded file: the same bytes for sound files, every cut of them (each damaged
// header and short payload the decoder meets) and the kept hostile inputs.
#include "chunkdump.h"
#include "samplefiles.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace veltrask;

namespace
{
struct Input
{
    std::string szName;
    std::vector<uint8_t> bytes;
};

// The sample files whole and cut after every byte, and the kept hostile inputs.
std::vector<Input> Inputs()
{
    std::vector<Input> lsInputs;
    const std::pair<const char*, std::vector<uint8_t>> aSamples[] = {
        {"scene", SampleSceneFile()},
        {"object", SampleObjectFile()},
        {"octree", SampleOctreeFile()},
    };
    for (const auto& sample : aSamples)
        for (size_t uiSize = 0; uiSize <= sample.second.size(); ++uiSize)
            lsInputs.push_back(
                {std::string(sample.first) + " cut to " + std::to_string(uiSize),
                 std::vector<uint8_t>(sample.second.begin(), sample.second.begin() + uiSize)});
    std::vector<std::string> lsHostile;
    for (const auto& entry : std::filesystem::directory_iterator(GoldenPath("hostile")))
        if (entry.path().extension() == ".bin")
            lsHostile.push_back(entry.path().string());
    std::sort(lsHostile.begin(), lsHostile.end());
    for (const std::string& szPath : lsHostile)
        lsInputs.push_back({szPath, ReadFileBytes(szPath)});
    return lsInputs;
}

// Counts what a sink is given, and whether every chunk it closes was the last one opened.
class CountingSink final : public DumpSink
{
public:
    void Open(const DumpChunk& chunk) override
    {
        lsOpen.push_back(chunk.uiOffset);
        ++uiOpened;
    }
    void Close(const DumpChunk& chunk) override
    {
        bNested = bNested && !lsOpen.empty() && lsOpen.back() == chunk.uiOffset;
        if (!lsOpen.empty())
            lsOpen.pop_back();
    }
    std::vector<uint64_t> lsOpen;
    size_t uiOpened = 0;
    bool bNested = true;
};

size_t CountChunks(const DumpChunk& chunk)
{
    size_t uiCount = 1;
    for (const DumpChunk& child : chunk.lsChildren)
        uiCount += CountChunks(child);
    return uiCount;
}
} // namespace

TEST(ChunkdumpStreaming, WritesTheBytesOfTheDecodedFilesDumps)
{
    std::vector<Input> lsInputs = Inputs();
    ASSERT_GT(lsInputs.size(), 100u);
    for (const Input& input : lsInputs)
    {
        SCOPED_TRACE(input.szName);
        DumpFile file = DecodeChunkFile(input.bytes);
        file.szSource = "level.scene";
        std::ostringstream text, json, streamedText, streamedJson;
        RenderText(file, text);
        RenderJson(file, json);
        EXPECT_EQ(StreamText(input.bytes.data(), input.bytes.size(), streamedText),
                  file.lsProblems.empty());
        EXPECT_EQ(StreamJson(input.bytes.data(), input.bytes.size(), "level.scene", streamedJson),
                  file.lsProblems.empty());
        EXPECT_EQ(streamedText.str(), text.str());
        EXPECT_EQ(streamedJson.str(), json.str());
    }
}

// With a sink the decoder keeps no chunk below the root, hands over every one, nested,
// and finds the same kind, scenes, problems and notes.
TEST(ChunkdumpStreaming, SinkGetsEveryChunkAndTheFileKeepsNone)
{
    for (const Input& input : Inputs())
    {
        SCOPED_TRACE(input.szName);
        DumpFile whole = DecodeChunkFile(input.bytes);
        CountingSink sink;
        DumpFile streamed = DecodeChunkFile(input.bytes.data(), input.bytes.size(), &sink);
        EXPECT_TRUE(streamed.root.lsChildren.empty());
        EXPECT_EQ(sink.uiOpened, whole.bHasRoot ? CountChunks(whole.root) : 0u);
        EXPECT_TRUE(sink.bNested);
        EXPECT_TRUE(sink.lsOpen.empty());
        EXPECT_EQ(int(streamed.eKind), int(whole.eKind));
        EXPECT_EQ(streamed.lsScenes.size(), whole.lsScenes.size());
        auto texts = [](const std::vector<DumpProblem>& lsFindings)
        {
            std::string szText;
            for (const DumpProblem& finding : lsFindings)
                szText += finding.Text() + "\n";
            return szText;
        };
        EXPECT_EQ(texts(streamed.lsProblems), texts(whole.lsProblems));
        EXPECT_EQ(texts(streamed.lsNotes), texts(whole.lsNotes));
    }
}
