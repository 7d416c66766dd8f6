// Helpers of the spatial tree tests: the objects of a build, the tables of a built tree as
// plain values (so that a mismatch prints both sides entry by entry), the bytes a tree
// writes into a chunk file, and the condition text of a failed requirement check.
#pragma once

#include "chunkexpect.h"
#include "veltrask/chunkfile.h"
#include "veltrask/renderoctree.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veltrask
{

// The objects of one build.
struct TreeInput
{
    TreeInput& Add(uint32_t uiEntityIndex, Vec3 vMin, Vec3 vMax)
    {
        lsObjects.push_back({uiEntityIndex, {vMin, vMax}});
        return *this;
    }

    TreeObjectList lsObjects;
};

typedef std::vector<std::vector<int32_t>> NodeRows;          // iChild per inner node
typedef std::vector<std::pair<uint32_t, uint32_t>> LeafRows; // (uiCount, uiFirst)
typedef std::vector<uint32_t> IndexRows;

template <class Tree> NodeRows NodeTableOf(const Tree& tree)
{
    NodeRows rows;
    for (uint32_t i = 0; i < tree.NodeCount(); ++i)
    {
        const auto& entry = tree.NodeTable()[i];
        rows.emplace_back(std::begin(entry.iChild), std::end(entry.iChild));
    }
    return rows;
}

template <class Tree> LeafRows LeafTableOf(const Tree& tree)
{
    LeafRows rows;
    for (uint32_t i = 0; i < tree.LeafCount(); ++i)
        rows.emplace_back(tree.LeafTable()[i].uiCount, tree.LeafTable()[i].uiFirst);
    return rows;
}

template <class Tree> IndexRows IndexTableOf(const Tree& tree)
{
    return IndexRows(tree.IndexTable(), tree.IndexTable() + tree.IndexCount());
}

// The three tables lie back to back in one block of exactly their size.
template <class Tree> void ExpectOneBlock(const Tree& tree, uint32_t uiNodeEntryBytes)
{
    const unsigned char* pBlock = static_cast<const unsigned char*>(tree.TableMemory());
    ASSERT_NE(pBlock, nullptr);
    EXPECT_EQ(static_cast<const void*>(tree.NodeTable()), pBlock);
    EXPECT_EQ(static_cast<const void*>(tree.LeafTable()),
              pBlock + tree.NodeCount() * uiNodeEntryBytes);
    EXPECT_EQ(static_cast<const void*>(tree.IndexTable()),
              pBlock + tree.NodeCount() * uiNodeEntryBytes + tree.LeafCount() * 8);
    EXPECT_EQ(tree.TableSize(),
              tree.NodeCount() * uiNodeEntryBytes + tree.LeafCount() * 8 + tree.IndexCount() * 4);
}

// The file a tree writes as the only chunk inside the root.
template <class Tree> std::vector<uint8_t> WrittenTreeFile(const Tree& tree)
{
    TempDir dir;
    const std::string szPath = dir.File("tree.chunks");
    ChunkFile chunkFile;
    EXPECT_TRUE(chunkFile.Open(szPath, false));
    tree.Write(chunkFile);
    chunkFile.Close();
    return ReadFileBytes(szPath);
}

// The expected file for a tree with the given box and tables, entry by entry.
inline ExpectedChunks ExpectedTreeFile(const char* szTreeToken, const char* szDataToken, Vec3 vMin,
                                       Vec3 vMax, const NodeRows& nodes, const LeafRows& leaves,
                                       const IndexRows& indices, uint32_t uiNodeEntryBytes)
{
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin(szTreeToken)
        .Floats({vMax.x, vMax.y, vMax.z}, "box maximum")
        .Floats({vMin.x, vMin.y, vMin.z}, "box minimum")
        .UInt(uint32_t(nodes.size()), "inner-node count")
        .UInt(uint32_t(leaves.size()), "leaf count")
        .UInt(uint32_t(indices.size()), "index count")
        .UInt(uint32_t(nodes.size() * uiNodeEntryBytes + leaves.size() * 8 + indices.size() * 4),
              "table size");
    expected.Begin(szDataToken);
    for (const auto& node : nodes)
        for (int32_t iChild : node)
            expected.Int(iChild, "iChild");
    for (const auto& leaf : leaves)
        expected.UInt(leaf.first, "uiCount").UInt(leaf.second, "uiFirst");
    for (uint32_t uiIndex : indices)
        expected.UInt(uiIndex, "entity index");
    expected.End().End().End();
    return expected;
}

// A note for a build's empty-split check that records the condition of every failure it
// is told of.
class RecordingNote : public CheckNote
{
public:
    explicit RecordingNote(std::vector<std::string>& lsConditions) : m_lsConditions(lsConditions) {}
    void BeforeFailure(const char* szCondition) const override
    {
        m_lsConditions.push_back(szCondition);
    }

private:
    std::vector<std::string>& m_lsConditions;
};

// The condition text of the requirement check that the call fails, or "" when it
// returns normally.
inline std::string FailedCondition(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const RequirementFailure& failure)
    {
        return failure.Condition();
    }
    return "";
}

} // namespace veltrask
