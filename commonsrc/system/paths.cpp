// What is the same on every system about paths.
#include "veltrask/system.h"

namespace veltrask
{

namespace sys
{
std::string JoinPath(const std::string& szFolder, const std::string& szName)
{
    if (szFolder.empty())
        return szName;
    if (szName.empty())
        return szFolder;
    if (FolderPartLength(szFolder) == szFolder.size())
        return szFolder + szName; // "out/", and on Windows "out\\" or "c:"
    return szFolder + "/" + szName;
}
} // namespace sys

} // namespace veltrask
