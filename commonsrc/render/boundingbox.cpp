/*
 * Compiles the inline overlap test into one linkable function, so both share one rule.
 */
#include "veltrask/renderoctree.h"

#include "veltrask/boxoverlap.h"

namespace veltrask
{

bool BoxesOverlap(const Vec3& vMinA, const Vec3& vMaxA, const Vec3& vMinB, const Vec3& vMaxB)
{
    return BoxesOverlapInline(vMinA, vMaxA, vMinB, vMaxB);
}

} // namespace veltrask
