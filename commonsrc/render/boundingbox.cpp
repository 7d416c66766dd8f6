#include "renderoctree.h"

// The six comparisons are combined without short-circuiting: the result is the same, but
// for boxes scattered at random the branches of an early exit are mispredicted about every
// other time, and this test is the inner loop of every tree build.
bool BoxesOverlap(const Vec3& vMinA, const Vec3& vMaxA, const Vec3& vMinB, const Vec3& vMaxB)
{
    const bool bSeparatedX = (vMinA.x > vMaxB.x) | (vMinB.x > vMaxA.x);
    const bool bSeparatedY = (vMinA.y > vMaxB.y) | (vMinB.y > vMaxA.y);
    const bool bSeparatedZ = (vMinA.z > vMaxB.z) | (vMinB.z > vMaxA.z);
    return !(bSeparatedX | bSeparatedY | bSeparatedZ);
}
