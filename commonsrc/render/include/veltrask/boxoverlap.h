// The overlap rule of BoxesOverlap as an inline function, for the inner loop of the tree
// builds (the public BoxesOverlap is this same test).
//
// The six comparisons are combined without short-circuiting: the result is the same, but
// for boxes scattered at random the branches of an early exit are mispredicted about every
// other time.
#pragma once

#include "veltrask/vecmath.h"

namespace veltrask
{

inline bool BoxesOverlapInline(const Vec3& vMinA, const Vec3& vMaxA, const Vec3& vMinB,
                               const Vec3& vMaxB)
{
    const bool bSeparatedX = (vMinA.x > vMaxB.x) | (vMinB.x > vMaxA.x);
    const bool bSeparatedY = (vMinA.y > vMaxB.y) | (vMinB.y > vMaxA.y);
    const bool bSeparatedZ = (vMinA.z > vMaxB.z) | (vMinB.z > vMaxA.z);
    return !(bSeparatedX | bSeparatedY | bSeparatedZ);
}

} // namespace veltrask
