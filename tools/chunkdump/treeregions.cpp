// The boxes of a stored tree's nodes. The file keeps only the tree's box; every node's box
// follows from it by the rule its builder split with, computed here in the same 32-bit
// arithmetic so that the regions are exactly the builder's:
//   two-child tree: halve the longest side (ties to the earlier axis) at min + side * 0.5;
//     slot 0 is the lower half on x and z but the upper half on y; every far end is
//     min + (max - min);
//   octree: split all three axes at (min + max) * 0.5 into the octants of the slot table.
#include "chunkdump.h"

#include <utility>

namespace
{
DumpBox BspChild(const DumpBox& box, int iSlot)
{
    float afSide[3];
    for (int i = 0; i < 3; ++i)
        afSide[i] = box.afMax[i] - box.afMin[i];
    int iAxis = 2;
    if (afSide[0] >= afSide[1] && afSide[0] >= afSide[2])
        iAxis = 0;
    else if (afSide[1] >= afSide[0] && afSide[1] >= afSide[2])
        iAxis = 1;
    float fHalf = (box.afMax[iAxis] - box.afMin[iAxis]) * 0.5f;

    float afLower[3] = {0.0f, 0.0f, 0.0f};
    float afUpper[3] = {afSide[0], afSide[1], afSide[2]};
    bool bUpperHalf = iAxis == 1 ? iSlot == 0 : iSlot == 1;
    if (bUpperHalf)
        afLower[iAxis] = fHalf;
    else
        afUpper[iAxis] = fHalf;

    DumpBox child;
    for (int i = 0; i < 3; ++i)
    {
        child.afMin[i] = box.afMin[i] + afLower[i];
        child.afMax[i] = box.afMin[i] + afUpper[i];
    }
    return child;
}

DumpBox OctreeChild(const DumpBox& box, int iSlot)
{
    // Upper half on x, y, z for slots 0 to 7.
    static const bool abUpper[8][3] = {
        {false, false, false}, {true, false, false}, {true, false, true}, {false, false, true},
        {false, true, false},  {true, true, false},  {true, true, true},  {false, true, true},
    };
    DumpBox child;
    for (int i = 0; i < 3; ++i)
    {
        float fMid = (box.afMin[i] + box.afMax[i]) * 0.5f;
        child.afMin[i] = abUpper[iSlot][i] ? fMid : box.afMin[i];
        child.afMax[i] = abUpper[iSlot][i] ? box.afMax[i] : fMid;
    }
    return child;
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
            DumpBox child =
                tree.bOctree ? OctreeChild(box, int(uiSlot)) : BspChild(box, int(uiSlot));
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
