/*
 * Runs BoxesOverlap over a table of box pairs and compares each answer with the expected one. The
 * rows fix the edge rules: touching faces, edges and corners count as overlap, a box may shrink to
 * a point, and inverted or NaN bounds go in as they are. One test walks the table and calls the
 * function twice per row, the second time with the boxes exchanged.
 */
#include "veltrask/renderoctree.h"

#include <gtest/gtest.h>

#include <limits>

using namespace veltrask;

namespace
{
const float fNaN = std::numeric_limits<float>::quiet_NaN();

// Rows are filled by position, so exchanging two of the Vec3 fields would still compile and
// silently change what every row means.
struct OverlapCase
{
    const char* szName;
    // Inverted bounds follow the same comparisons: x from 5 to 3 against 4..6 is separate because
    // 3 < 4, while against 2..6 neither 5 > 6 nor 3 < 2 holds, so it overlaps.
    Vec3 vMinA, vMaxA, vMinB, vMaxB;
    // One flag serves both argument orders, so a row cannot expect an asymmetric answer.
    bool bOverlap;
};

// Box A is the unit cube unless a case says otherwise.
const OverlapCase overlapCases[] = {
    {"shared face x=1", {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {2, 1, 1}, true},
    {"face moved off to 1.0001", {0, 0, 0}, {1, 1, 1}, {1.0001f, 0, 0}, {2, 1, 1}, false},
    {"shared edge", {0, 0, 0}, {1, 1, 1}, {1, 1, 0}, {2, 2, 1}, true},
    {"shared corner", {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {2, 2, 2}, true},
    {"separated on y only", {0, 0, 0}, {1, 1, 1}, {0, 1.5f, 0}, {1, 2, 1}, false},
    {"separated on z only", {0, 0, 0}, {1, 1, 1}, {0, 0, -2}, {1, 1, -0.5f}, false},
    {"B inside A", {0, 0, 0}, {4, 4, 4}, {1, 1, 1}, {2, 2, 2}, true},
    {"point inside", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {1, 1, 1}, true},
    {"point on a face", {1, 0.5f, 0}, {1, 0.5f, 0}, {0, 0, 0}, {1, 1, 1}, true},
    {"point on a corner", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true},
    {"point just outside",
     {1.0001f, 0.5f, 0.5f},
     {1.0001f, 0.5f, 0.5f},
     {0, 0, 0},
     {1, 1, 1},
     false},
    {"equal points", {3, 3, 3}, {3, 3, 3}, {3, 3, 3}, {3, 3, 3}, true},
    // Inverted x (minimum 5, maximum 3) is compared unchanged.
    {"inverted against 4..6", {5, 0, 0}, {3, 1, 1}, {4, 0, 0}, {6, 1, 1}, false},
    {"inverted against 2..6", {5, 0, 0}, {3, 1, 1}, {2, 0, 0}, {6, 1, 1}, true},
    {"two inverted boxes", {5, 0, 0}, {3, 1, 1}, {5, 0, 0}, {3, 1, 1}, false},
    // A comparison with a NaN never separates, the others still do.
    {"NaN maximum of A would separate", {0, 0, 0}, {fNaN, 1, 1}, {5, 0, 0}, {6, 1, 1}, true},
    {"NaN minimum of A, separated by the maximum",
     {fNaN, 0, 0},
     {1, 1, 1},
     {5, 0, 0},
     {6, 1, 1},
     false},
    {"NaN minimum of B would separate", {0, 0, 0}, {1, 1, 1}, {0, fNaN, 0}, {1, 5, 1}, true},
    {"NaN in B, separated on z", {0, 0, 0}, {1, 1, 1}, {fNaN, fNaN, 3}, {fNaN, fNaN, 4}, false},
    {"all NaN", {fNaN, fNaN, fNaN}, {fNaN, fNaN, fNaN}, {0, 0, 0}, {1, 1, 1}, true},
};
} // namespace

// Every case in both orders: the test is symmetric in A and B.
TEST(BoxesOverlap, ClosedIntervalsStrictComparisons)
{
    for (const OverlapCase& c : overlapCases)
    {
        // Names the row in a failure message, since all rows share the two checks below.
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(BoxesOverlap(c.vMinA, c.vMaxA, c.vMinB, c.vMaxB), c.bOverlap) << "A, B";
        EXPECT_EQ(BoxesOverlap(c.vMinB, c.vMaxB, c.vMinA, c.vMaxA), c.bOverlap) << "B, A";
    }
}
