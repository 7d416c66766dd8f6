// The boxes of a stored tree's nodes. The file keeps only the tree's box; every node's box
// follows from it by the rule its builder split with (TreeChildBox, treechildbox.h).
#include "chunkdump.h"

#include "veltrask/treechildbox.h"

#include <utility>

namespace veltrask
{

namespace
{
DumpBox ChildBox(const DumpBox& box, uint32_t uiArity, uint32_t uiSlot)
{
    const Vec3 vMin = {box.afMin[0], box.afMin[1], box.afMin[2]};
    const Vec3 vMax = {box.afMax[0], box.afMax[1], box.afMax[2]};
    Vec3 vChildMin, vChildMax;
    TreeChildBox(int(uiArity), vMin, vMax, int(uiSlot), vChildMin, vChildMax);
    return {{vChildMin.x, vChildMin.y, vChildMin.z}, {vChildMax.x, vChildMax.y, vChildMax.z}};
}
} // namespace

DumpTreeRegions ComputeTreeRegions(const DumpTree& tree)
{
    DumpTreeRegions regions;
    const uint32_t uiArity = tree.Arity();
    const size_t uiNodes = tree.lsChildren.size() / uiArity;
    const size_t uiLeaves = tree.lsLeafCount.size();
    regions.lsNodeBoxes.resize(uiNodes);
    regions.lsNodeReached.assign(uiNodes, false);
    regions.lsLeafBoxes.resize(uiLeaves);
    regions.lsLeafReached.assign(uiLeaves, false);

    DumpBox root;
    for (int i = 0; i < 3; ++i)
    {
        root.afMin[i] = tree.afBoxMin[i];
        root.afMax[i] = tree.afBoxMax[i];
    }
    if (uiNodes == 0)
    {
        // The root is the only leaf.
        if (uiLeaves > 0)
        {
            regions.lsLeafBoxes[0] = root;
            regions.lsLeafReached[0] = true;
        }
        return regions;
    }

    // Every node is entered once, so a damaged table with cycles still ends.
    std::vector<size_t> lsPending = {0};
    regions.lsNodeBoxes[0] = root;
    regions.lsNodeReached[0] = true;
    while (!lsPending.empty())
    {
        size_t uiNode = lsPending.back();
        lsPending.pop_back();
        const DumpBox box = regions.lsNodeBoxes[uiNode];
        for (uint32_t uiSlot = 0; uiSlot < uiArity; ++uiSlot)
        {
            int32_t iChild = tree.lsChildren[uiNode * uiArity + uiSlot];
            if (iChild <= 0)
                continue;
            DumpBox child = ChildBox(box, uiArity, uiSlot);
            size_t uiChild = size_t(iChild);
            if (uiChild < uiNodes)
            {
                if (regions.lsNodeReached[uiChild])
                    continue;
                regions.lsNodeReached[uiChild] = true;
                regions.lsNodeBoxes[uiChild] = child;
                lsPending.push_back(uiChild);
            }
            else if (uiChild - uiNodes < uiLeaves && !regions.lsLeafReached[uiChild - uiNodes])
            {
                regions.lsLeafReached[uiChild - uiNodes] = true;
                regions.lsLeafBoxes[uiChild - uiNodes] = child;
            }
        }
    }
    return regions;
}

} // namespace veltrask
