// An engine source file with its own global types of the names the libraries use: they
// live side by side with the installed headers, which keep theirs in namespace veltrask.
#include <veltrask/chunkfile.h>
#include <veltrask/renderoctree.h>

#include <cstdio>
#include <string>

struct Vec3
{
    double x, y, z; // the engine's own, unlike veltrask::Vec3
};

struct BoundingBox
{
    Vec3 lo, hi;
};

class ChunkFile
{
public:
    int Chunks() const { return 0; }
};

std::string Format(const char* szText)
{
    return std::string("engine: ") + szText;
}

int main(int argc, char** argv)
{
    BoundingBox box{{0, 0, 0}, {1, 2, 3}};
    ChunkFile ownFile;
    veltrask::ChunkFile file;
    if (argc > 1 && !file.Open(argv[1], true))
        return 1;
    veltrask::Vec3 v = {float(box.hi.x), float(box.hi.y), float(box.hi.z)};
    std::printf("%s %d %g\n", Format("ok").c_str(), ownFile.Chunks(), double(v.y));
    return 0;
}
