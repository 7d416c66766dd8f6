// Hand-made chunk files for the chunkdump tests, written field by field with the
// ExpectedChunks builder (independent of ChunkFile and of the converter's writers).
#pragma once

#include "chunkexpect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace veltrask
{

// A scene file with every record kind the format has:
//   SCEN "level", main dynamic: 2 cameras (perspective; orthographic with a bone and a
//     spline binding), 3 fogs (the first without colour, the second with an empty name),
//     a spline, a null object, and in 'OBJS' a model with every optional block, a point
//     light, a 'STOP', a spot light, an effect, an ambient and a directional light;
//   SCEN "level", main static: six models and the two-leaf tree over them;
//   SCEN "sky", background: one model;
//   an unknown chunk 'XTRA' in the root.
// The --html page chunkdump writes for the chunk file bytes, named szSource.
std::string HtmlPageOf(const std::vector<uint8_t>& bytes, const std::string& szSource = "");

std::vector<uint8_t> SampleSceneFile();
// An object file holding an effect.
std::vector<uint8_t> SampleObjectFile();
// The static chunk of a main scene whose tree is an octree: six models, one in each of the
// octants of slots 0 to 5 of the box (0,0,0)-(2,2,2).
std::vector<uint8_t> SampleOctreeFile();

// Pieces for tests that build their own files.
// The common block: name, scaling (1, 1, 1), a translation matrix, the custom box,
// visibility 1, render flags 0x09, no object link.
void AppendCommonBlock(ExpectedChunks& chunks, const std::string& szName,
                       std::initializer_list<float> boxMin, std::initializer_list<float> boxMax);
// The model block of a model without any optional element.
void AppendMinimalModel(ExpectedChunks& chunks);
// A 'HEAD' chunk.
void AppendHead(ExpectedChunks& chunks, const std::string& szName, int32_t iType,
                std::initializer_list<int32_t> counts);

// chunkdump run in-process with these arguments (the program name is added).
struct ToolRun
{
    int iStatus;
    std::string szOut, szErr;
};
ToolRun Chunkdump(std::vector<std::string> lsArgs);

// Offset of the chunk at a path ("CHNK/SCEN[1]/BSTR") in a file; fails the test when absent.
uint64_t ChunkOffset(const std::vector<uint8_t>& bytes, const std::string& szPath);
// Offset of a decoded field ("common/name") of the chunk at a path.
uint64_t FieldOffset(const std::vector<uint8_t>& bytes, const std::string& szChunkPath,
                     const std::string& szFieldPath);

// The 32-bit big-endian word at an offset, and writing one.
uint32_t GetWord(const std::vector<uint8_t>& bytes, uint64_t uiOffset);
void SetWord(std::vector<uint8_t>& bytes, uint64_t uiOffset, uint32_t uiValue);

// Golden files: compared with the text, or rewritten with it when CHUNKDUMP_UPDATE_GOLDEN
// is set in the environment (review the diff before committing).
::testing::AssertionResult MatchesGolden(const std::string& szText, const std::string& szGolden);
// The same for a golden file anywhere in the source tree, by its full path.
::testing::AssertionResult MatchesGoldenFile(const std::string& szText, const std::string& szPath);
std::string GoldenPath(const std::string& szName);

} // namespace veltrask
