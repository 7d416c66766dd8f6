// The benchmark scene: a generated scene document of a given size, for benchmarks that
// convert or parse a large, realistic input.
//
// One main SCENE with a camera and N entities, in a fixed repeating pattern: mostly
// models (half of them static) with a transformation, a custom box and a few optional
// children (model file, visibility, render flags, level of detail, light counts, fog),
// every 20th entity a point light and every 50th an effect. About 620 bytes per entity:
// 100,000 entities give about 62 MB. The same count always gives the same bytes.
#pragma once

#include <cstddef>
#include <string>

// The document text.
std::string GenerateBenchmarkScene(size_t uiEntityCount);
// Writes the document to szPath; throws std::runtime_error when it cannot.
void WriteBenchmarkScene(const std::string& szPath, size_t uiEntityCount);
