/*
 * Builds a synthetic scene as XML text, entirely from arithmetic on the entity index, so a given
 * count gives the same bytes in each run and timings stay comparable. GenerateBenchmarkScene wraps
 * the entities between a fixed header and footer, and WriteBenchmarkScene puts the result on disk.
 * The helpers share no state: each appends its piece to the one string passed down, so the order
 * of calls is the order of elements in the document.
 */
#include "scenegen.h"

#include <cstdio>
#include <stdexcept>

namespace
{
// Decimal texts in the forms real exports use: fractions with up to six digits.
void AppendNumber(std::string& szOut, long lValue, int iScale)
{
    // iScale is a divisor that lets callers stay in integers: -92081 with scale 100 prints as
    // -920.81. The %.6g form drops trailing zeros, and the largest box coordinate, 1005.49, still
    // fits its six digits.
    char szBuffer[32];
    if (iScale == 1)
        std::snprintf(szBuffer, sizeof szBuffer, "%ld", lValue);
    else
        std::snprintf(szBuffer, sizeof szBuffer, "%.6g", double(lValue) / iScale);
    szOut += szBuffer;
}

void AppendVector(std::string& szOut, const char* szElement, long lX, long lY, long lZ, int iScale)
{
    szOut += "        <";
    szOut += szElement;
    szOut += " x=\"";
    AppendNumber(szOut, lX, iScale);
    szOut += "\" y=\"";
    AppendNumber(szOut, lY, iScale);
    szOut += "\" z=\"";
    AppendNumber(szOut, lZ, iScale);
    szOut += "\"/>\n";
}

void AppendTransformation(std::string& szOut, size_t i)
{
    long l = long(i);
    szOut += "      <TRANSFORMATION>\n";
    // The multipliers share no factor with the moduli, so x and z repeat only after 200,000
    // entities and y after 20,000. Entity 1 lands at -920.81, 47.29, -2.91. The z product passes
    // 2^31 at index 1653, so this needs a 64-bit long.
    AppendVector(szOut, "TRANSLATION", (l * 7919) % 200000 - 100000, (l * 104729) % 20000,
                 (l * 1299709) % 200000 - 100000, 100);
    AppendVector(szOut, "ROTATION", 0, (l * 37) % 360, (l % 4) * 15, 1);
    AppendVector(szOut, "SCALING", 1000 + long(i % 7) * 125, 1000, 1000 + long(i % 3) * 250, 1000);
    szOut += "      </TRANSFORMATION>\n";
}

void AppendBox(std::string& szOut, size_t i)
{
    long l = long(i);
    // Must stay the same formulas as the x and z of the TRANSLATION, or the box is no longer
    // centred on its entity. Entity 1 has a half-width of 190, giving x from -922.71 to -918.91
    // and a height of 3.8.
    long lX = (l * 7919) % 200000 - 100000;
    long lZ = (l * 1299709) % 200000 - 100000;
    long lSize = 150 + (l % 11) * 40;
    szOut += "      <CUSTOM_BBOX minx=\"";
    AppendNumber(szOut, lX - lSize, 100);
    szOut += "\" miny=\"0\" minz=\"";
    AppendNumber(szOut, lZ - lSize, 100);
    szOut += "\" maxx=\"";
    AppendNumber(szOut, lX + lSize, 100);
    szOut += "\" maxy=\"";
    AppendNumber(szOut, 2 * lSize, 100);
    szOut += "\" maxz=\"";
    AppendNumber(szOut, lZ + lSize, 100);
    szOut += "\"/>\n";
}

void AppendModel(std::string& szOut, size_t i)
{
    szOut += "      <MODEL filename=\"models/building_";
    AppendNumber(szOut, long(i % 97), 1);
    szOut += ".mdl\"/>\n";
    szOut += "      <VISIBILITY value=\"1\"/>\n";
    szOut += "      <ANIMATION filename=\"anims/idle.anm\" speed=\"1\" offset=\"0.25\"/>\n";
    szOut += "      <LIGHTMAP tex=\"lightmaps/lm_";
    AppendNumber(szOut, long(i % 1000), 1);
    szOut += ".tex\"/>\n";
    // The optional elements follow coprime periods, so models occur with different combinations of
    // them; entities 0 and 60 carry all three.
    if (i % 3 == 0)
        szOut +=
            "      <RENDERFLAGS default=\"true\" shadowcaster=\"true\" shadowreceiver=\"true\" "
            "mirrorvis=\"false\" ismirror=\"false\"/>\n";
    if (i % 4 == 0)
        szOut += "      <LOD_MDL count=\"2\"><LODLEVEL distance=\"150.5\" "
                 "filename=\"models/building_lod.mdl\"/></LOD_MDL>\n";
    if (i % 5 == 0)
        szOut += "      <LIGHTS customcount=\"1\" dynamiccount=\"2\"/>\n";
    szOut += "      <FOG index=\"";
    AppendNumber(szOut, long(i % 3), 1);
    szOut += "\"/>\n";
}

void AppendPointLight(std::string& szOut)
{
    szOut += "      <COLOR r=\"255\" g=\"200\" b=\"150\" a=\"255\"/>\n"
             "      <RANGE value=\"25.5\"/>\n"
             "      <DIST_ATTEN fnc=\"gentle\" dist=\"20\" bright=\"0.75\"/>\n";
}

void AppendEffect(std::string& szOut)
{
    szOut += "      <DESCRIPTION archivefile=\"fx/smoke.arc\" texturefile=\"fx/smoke.tex\" "
             "effectname=\"smoke\"/>\n"
             "      <PLAYBACK length=\"2.5\" paused=\"false\" looped=\"true\"/>\n"
             "      <PARTICLE_SCALE x=\"1.5\" y=\"1.5\"/>\n";
}

void AppendEntity(std::string& szOut, size_t i)
{
    // The effect test comes first and wins where both match, as at index 99. Each hundred entities
    // thus holds 2 effects, 4 point lights and 94 models.
    const char* szType = i % 50 == 49 ? "effect" : i % 20 == 19 ? "pointlight" : "model";
    bool bStatic = szType[0] == 'm' && i % 2 == 0;
    szOut += "    <ENTITY name=\"e";
    AppendNumber(szOut, long(i), 1);
    szOut += "\" type=\"";
    szOut += szType;
    szOut += bStatic ? "\" static=\"true\">\n" : "\" static=\"false\">\n";
    AppendTransformation(szOut, i);
    AppendBox(szOut, i);
    // Dispatches on the first letter of the type, so a further type needs its own initial and
    // branch or it is written as an effect.
    if (szType[0] == 'm')
        AppendModel(szOut, i);
    else if (szType[0] == 'p')
        AppendPointLight(szOut);
    else
        AppendEffect(szOut);
    szOut += "    </ENTITY>\n";
}
} // namespace

std::string GenerateBenchmarkScene(size_t uiEntityCount)
{
    std::string szOut;
    // Room for the whole text up front, to avoid repeated regrowth and copying; a low estimate
    // costs time, not correctness.
    szOut.reserve(uiEntityCount * 640 + 1024);
    szOut += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<SCENE name=\"benchmark\" type=\"main\">\n"
             "  <CAMERASET>\n"
             "    <CAMERA name=\"overview\" type=\"persp\">\n"
             "      <SETTINGS fov=\"60\" ratio=\"1.333\" near=\"0.5\" far=\"5000\"/>\n"
             "      <TRANSFORMATION>\n"
             "        <TRANSLATION x=\"0\" y=\"250\" z=\"-400\"/>\n"
             "        <ROTATION x=\"30\" y=\"0\" z=\"0\"/>\n"
             "        <SCALING x=\"1\" y=\"1\" z=\"1\"/>\n"
             "      </TRANSFORMATION>\n"
             "    </CAMERA>\n"
             "  </CAMERASET>\n"
             "  <ENTITYSET>\n";
    for (size_t i = 0; i < uiEntityCount; ++i)
        AppendEntity(szOut, i);
    szOut += "  </ENTITYSET>\n"
             "  <SETTINGS><CAMERA name=\"overview\"/></SETTINGS>\n"
             "</SCENE>\n";
    return szOut;
}

void WriteBenchmarkScene(const std::string& szPath, size_t uiEntityCount)
{
    std::string szText = GenerateBenchmarkScene(uiEntityCount);
    FILE* pFile = std::fopen(szPath.c_str(), "wb");
    if (!pFile)
        throw std::runtime_error("cannot create " + szPath);
    bool bOk = std::fwrite(szText.data(), 1, szText.size(), pFile) == szText.size();
    // fclose stands first so that it runs even after a short write; it also reports errors from
    // flushing buffered data.
    bOk = std::fclose(pFile) == 0 && bOk;
    if (!bOk)
        throw std::runtime_error("cannot write " + szPath);
}
