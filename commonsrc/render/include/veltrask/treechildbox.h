// The box of a child of a spatial tree node, derived from the node's box: the rule the
// builders split with and readers of a stored tree, which keeps only the root's box,
// reproduce. Everything is computed in 32-bit floats in one fixed order, so a reader
// gets exactly the builder's boxes.
//
//   two-child tree (iSlotCount 2): the longest side (ties to the earlier axis) is halved
//     at min + (max - min) * 0.5; slot 0 is the lower half on x and z but the upper half
//     on y; every other side and far end is min + (max - min);
//   octree (iSlotCount 8): all three axes are split at (min + max) * 0.5 into the octants
//     of the slot table; the corners are min, mid and max as they are.
#pragma once

#include "veltrask/vecmath.h"

namespace veltrask
{

// Per octree slot and axis (x, y, z): whether the child takes the upper half.
constexpr bool abOctantUpper[8][3] = {
    {false, false, false}, {true, false, false}, {true, false, true}, {false, false, true},
    {false, true, false},  {true, true, false},  {true, true, true},  {false, true, true},
};

inline void TreeChildBox(int iSlotCount, const Vec3& vMin, const Vec3& vMax, int iSlot,
                         Vec3& vChildMin, Vec3& vChildMax)
{
    if (iSlotCount == 8)
    {
        const Vec3 vMid = (vMin + vMax) * 0.5f;
        const bool* pbUpper = abOctantUpper[iSlot];
        vChildMin = {pbUpper[0] ? vMid.x : vMin.x, pbUpper[1] ? vMid.y : vMin.y,
                     pbUpper[2] ? vMid.z : vMin.z};
        vChildMax = {pbUpper[0] ? vMax.x : vMid.x, pbUpper[1] ? vMax.y : vMid.y,
                     pbUpper[2] ? vMax.z : vMid.z};
        return;
    }

    // The child starts as the whole box, as offsets from vMin; the split axis is then cut
    // at half its side, so that the halves meet exactly at the dividing plane.
    const Vec3 vDiff = vMax - vMin;
    Vec3 vLower = {0.0f, 0.0f, 0.0f};
    Vec3 vUpper = vDiff;
    if (vDiff.x >= vDiff.y && vDiff.x >= vDiff.z)
    {
        const float fHalf = vDiff.x * 0.5f;
        (iSlot == 0 ? vUpper.x : vLower.x) = fHalf; // slot 0: lower half
    }
    else if (vDiff.y >= vDiff.x && vDiff.y >= vDiff.z)
    {
        const float fHalf = vDiff.y * 0.5f;
        (iSlot == 0 ? vLower.y : vUpper.y) = fHalf; // slot 0: upper half
    }
    else
    {
        const float fHalf = vDiff.z * 0.5f;
        (iSlot == 0 ? vUpper.z : vLower.z) = fHalf; // slot 0: lower half
    }
    vChildMin = vMin + vLower;
    vChildMax = vMin + vUpper;
}

} // namespace veltrask
