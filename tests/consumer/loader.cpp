// Reads converted files the way a renderer's loader does: one line per scene chunk of a
// .scene file ("scene <chunk type> <name>"), and "object <entity type>" for a .object file.
#include <veltrask/chunkfile.h>

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

using namespace veltrask;

namespace
{
bool EndsWith(const std::string& szText, const std::string& szEnd)
{
    return szText.size() >= szEnd.size() &&
           szText.compare(szText.size() - szEnd.size(), szEnd.size(), szEnd) == 0;
}

void ReadFile(const std::string& szPath)
{
    ChunkFile file;
    if (!file.Open(szPath, true))
        throw std::runtime_error(szPath + ": not a chunk file");
    if (EndsWith(szPath, ".object"))
    {
        file.ReadFloat(); // format version
        if (file.BeginReadChunk() != tokenEntity)
            throw std::runtime_error(szPath + ": no entity");
        std::cout << "object " << file.ReadInt() << "\n";
        file.SkipChunk();
    }
    else
    {
        for (uint32_t uiToken = file.FindChunk(tokenScene); uiToken != tokenFinished;
             uiToken = file.FindChunk(tokenScene))
        {
            if (file.BeginReadChunk() != tokenHeader)
                throw std::runtime_error(szPath + ": scene chunk without header");
            file.ReadFloat(); // format version
            std::string szName = file.ReadString();
            int32_t iChunkType = file.ReadInt();
            file.SkipChunk(); // the rest of the header
            file.SkipChunk(); // the rest of the scene chunk
            std::cout << "scene " << iChunkType << " " << szName << "\n";
        }
    }
    file.Close();
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        for (int i = 1; i < argc; ++i)
            ReadFile(argv[i]);
    }
    catch (const std::exception& error)
    {
        std::cerr << "loader: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
