/*
 * Checks that BigEndian turns a list of one value into four bytes.
 */
#include "chunkexpect.h"
#include "testfiles.h"
TEST(Placeholder, Builds) { EXPECT_EQ(BigEndian({1}).size(), 4u); }
