// Helpers of the scene tests: XML snippets and the expected bytes they stand for.
#pragma once

#include "chunkexpect.h"
#include "testfiles.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace veltrask
{

// The counts of a 'HEAD' chunk, in the order the header stores them.
struct HeadCounts
{
    int32_t iCameras = 0;
    int32_t iFogs = 0;
    int32_t iSplines = 0;
    int32_t iNullObjects = 0;
    int32_t iEntities = 0;
    int32_t iLights = 0;
    int32_t iEffects = 0;

    bool operator==(const HeadCounts& o) const
    {
        return iCameras == o.iCameras && iFogs == o.iFogs && iSplines == o.iSplines &&
               iNullObjects == o.iNullObjects && iEntities == o.iEntities && iLights == o.iLights &&
               iEffects == o.iEffects;
    }
};

inline std::ostream& operator<<(std::ostream& os, const HeadCounts& c)
{
    return os << "{cameras " << c.iCameras << ", fogs " << c.iFogs << ", splines " << c.iSplines
              << ", null objects " << c.iNullObjects << ", entities " << c.iEntities << ", lights "
              << c.iLights << ", effects " << c.iEffects << "}";
}

// 'HEAD' with the format version 1.3 (3F A6 66 66).
inline ExpectedChunks& ExpectHead(ExpectedChunks& expected, const std::string& szName,
                                  int32_t iChunkType, const HeadCounts& c = HeadCounts())
{
    return expected.Begin("HEAD")
        .UInt(0x3FA66666u, "format version")
        .String(szName, "scene name")
        .Int(iChunkType, "scene chunk type")
        .Int(c.iCameras, "camera count")
        .Int(c.iFogs, "fog count")
        .Int(c.iSplines, "spline count")
        .Int(c.iNullObjects, "null object count")
        .Int(c.iEntities, "entity count")
        .Int(c.iLights, "light count")
        .Int(c.iEffects, "effect count")
        .End();
}

// 'DFLT' without default camera and fog.
inline ExpectedChunks& ExpectNoDefaults(ExpectedChunks& expected)
{
    return expected.Begin("DFLT")
        .UInt(0, "default camera present")
        .UInt(0, "default fog present")
        .End();
}

// A TRANSFORMATION element with these values.
inline std::string TransformationXml(float tx, float ty, float tz, float rx = 0, float ry = 0,
                                     float rz = 0, float sx = 1, float sy = 1, float sz = 1)
{
    auto vec = [](const char* szName, float x, float y, float z)
    {
        return "<" + std::string(szName) + " x='" + std::to_string(x) + "' y='" +
               std::to_string(y) + "' z='" + std::to_string(z) + "'/>";
    };
    return "<TRANSFORMATION>" + vec("TRANSLATION", tx, ty, tz) + vec("ROTATION", rx, ry, rz) +
           vec("SCALING", sx, sy, sz) + "</TRANSFORMATION>";
}

// The twelve matrix floats of a transformation without rotation: exact values.
inline ExpectedChunks& ExpectTranslationMatrix(ExpectedChunks& expected, float tx, float ty,
                                               float tz)
{
    return expected.Floats({1, 0, 0, tx, 0, 1, 0, ty, 0, 0, 1, tz}, "matrix");
}

// One 'SCEN' chunk as a reader sees it: the header and the tokens of the chunks after it.
struct SceneChunkSummary
{
    std::string szName;
    int32_t iChunkType = 0;
    HeadCounts counts;
    std::vector<std::string> lsChunkTokens; // after 'HEAD', in file order
};

// Reads every 'SCEN' chunk of a scene file; fails the current test on a malformed file.
std::vector<SceneChunkSummary> ReadSceneChunks(const std::vector<uint8_t>& bytes);

// A SCENE document: one top-level SCENE element of this type and name with the content.
inline std::string SceneXml(const std::string& szType, const std::string& szContent,
                            const std::string& szName = "level")
{
    return "<SCENE type='" + szType + "' name='" + szName + "'>" + szContent + "</SCENE>";
}

} // namespace veltrask
