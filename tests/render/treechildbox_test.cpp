// The child-box rule shared by the tree builders and chunkdump's regions: which half or
// octant each slot takes, and that the pieces meet exactly.
#include "veltrask/treechildbox.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace veltrask;

namespace
{
bool SameBits(const Vec3& a, const Vec3& b)
{
    return std::memcmp(&a.x, &b.x, 4) == 0 && std::memcmp(&a.y, &b.y, 4) == 0 &&
           std::memcmp(&a.z, &b.z, 4) == 0;
}
} // namespace

TEST(TreeChildBox, EachSlotTakesItsHalfOrOctant)
{
    struct Case
    {
        const char* szName;
        int iSlotCount, iSlot;
        Vec3 vMin, vMax, vChildMin, vChildMax;
    };
    const Case aCases[] = {
        // Two children: the longest side is halved; on y slot 0 is the upper half.
        {"x longest, slot 0", 2, 0, {0, 0, 0}, {4, 2, 1}, {0, 0, 0}, {2, 2, 1}},
        {"x longest, slot 1", 2, 1, {0, 0, 0}, {4, 2, 1}, {2, 0, 0}, {4, 2, 1}},
        {"y longest, slot 0", 2, 0, {0, 0, 0}, {1, 4, 2}, {0, 2, 0}, {1, 4, 2}},
        {"y longest, slot 1", 2, 1, {0, 0, 0}, {1, 4, 2}, {0, 0, 0}, {1, 2, 2}},
        {"z longest, slot 0", 2, 0, {-2, 0, -8}, {2, 1, 8}, {-2, 0, -8}, {2, 1, 0}},
        {"x and z tie: x", 2, 1, {0, 0, 0}, {2, 1, 2}, {1, 0, 0}, {2, 1, 2}},
        {"y and z tie: y", 2, 1, {0, 0, 0}, {1, 2, 2}, {0, 0, 0}, {1, 1, 2}},
        // Eight children: the octants of the slot table.
        {"octant 0", 8, 0, {0, 0, 0}, {2, 4, 6}, {0, 0, 0}, {1, 2, 3}},
        {"octant 2", 8, 2, {0, 0, 0}, {2, 4, 6}, {1, 0, 3}, {2, 2, 6}},
        {"octant 4", 8, 4, {0, 0, 0}, {2, 4, 6}, {0, 2, 0}, {1, 4, 3}},
        {"octant 7", 8, 7, {0, 0, 0}, {2, 4, 6}, {0, 2, 3}, {1, 4, 6}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        Vec3 vMin, vMax;
        TreeChildBox(c.iSlotCount, c.vMin, c.vMax, c.iSlot, vMin, vMax);
        EXPECT_TRUE(SameBits(vMin, c.vChildMin)) << vMin.x << " " << vMin.y << " " << vMin.z;
        EXPECT_TRUE(SameBits(vMax, c.vChildMax)) << vMax.x << " " << vMax.y << " " << vMax.z;
    }
}

// Halves of an awkward box meet at one float, and the far ends are the builder's
// min + (max - min), which need not be max itself.
TEST(TreeChildBox, HalvesMeetExactly)
{
    const Vec3 vMin = {0.1f, -3.3f, 7.7f}, vMax = {12.35f, 1.1f, 9.9f};
    Vec3 vLowMin, vLowMax, vHighMin, vHighMax;
    TreeChildBox(2, vMin, vMax, 0, vLowMin, vLowMax);
    TreeChildBox(2, vMin, vMax, 1, vHighMin, vHighMax);
    EXPECT_EQ(std::memcmp(&vLowMax.x, &vHighMin.x, 4), 0);
    const float fFarX = vMin.x + (vMax.x - vMin.x);
    EXPECT_EQ(std::memcmp(&vHighMax.x, &fFarX, 4), 0);
    EXPECT_EQ(std::memcmp(&vLowMin.x, &vMin.x, 4), 0);
}
