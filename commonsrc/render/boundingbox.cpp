#include "renderoctree.h"

bool BoxesOverlap(const Vec3& vMinA, const Vec3& vMaxA, const Vec3& vMinB, const Vec3& vMaxB)
{
    if (vMinA.x > vMaxB.x || vMinB.x > vMaxA.x)
        return false;
    if (vMinA.y > vMaxB.y || vMinB.y > vMaxA.y)
        return false;
    if (vMinA.z > vMaxB.z || vMinB.z > vMaxA.z)
        return false;
    return true;
}
