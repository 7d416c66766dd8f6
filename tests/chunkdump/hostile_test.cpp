// Damaged and hostile files found by fuzzing the decoder (and any input that ever crashed
// it): each is decoded, dumped as text, JSON and pictures, and verified, and its problems
// are compared with the reviewed list kept beside it (<name>.txt).
#include "chunkdump.h"
#include "samplefiles.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace veltrask;

TEST(ChunkdumpHostileInputs, KeptInputsDecodeToTheirRecordedProblems)
{
    std::vector<std::string> lsInputs;
    for (const auto& entry : std::filesystem::directory_iterator(GoldenPath("hostile")))
        if (entry.path().extension() == ".bin")
            lsInputs.push_back(entry.path().string());
    std::sort(lsInputs.begin(), lsInputs.end());
    ASSERT_FALSE(lsInputs.empty());

    for (const std::string& szInput : lsInputs)
    {
        SCOPED_TRACE(szInput);
        std::vector<uint8_t> bytes = ReadFileBytes(szInput);
        DumpFile file = DecodeChunkFile(bytes);
        std::ostringstream out;
        RenderText(file, out);
        RenderJson(file, out);
        std::string szError;
        for (SvgPlane ePlane : {SvgPlane::XZ, SvgPlane::XY, SvgPlane::YZ})
            RenderSvg(file, -1, ePlane, out, szError);

        std::string szProblems;
        for (const DumpProblem& problem : VerifyChunkFile(bytes))
            szProblems += problem.Text() + "\n";
        EXPECT_FALSE(szProblems.empty());
        std::string szGolden = szInput.substr(0, szInput.size() - 4) + ".txt";
        EXPECT_TRUE(MatchesGoldenFile(szProblems, szGolden));
    }
}
