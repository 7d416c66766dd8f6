// The tables of the tree chunks, and the boxes of a stored tree's nodes. The file keeps only the
// tree's box; every node's box follows from it by the rule its builder split with (TreeChildBox,
// treechildbox.h).
#include "decodeinternal.h"

#include "veltrask/treechildbox.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace veltrask
{

namespace
{
// Reads the node, leaf and index tables of a tree's data chunk, works out the boxes of the nodes
// and leaves reached from the root, and makes dump fields from both on demand. DecodeTreeData
// needs the tree's header to be read already; it has ReadTables store the plain values and then
// returns a TreeTableFields, which computes the boxes when built and makes the fields whenever
// Produce runs. That object refers to the tree, scene and file view without owning them, so they
// must outlive it and the tables must stay as they are. ProducedFields collects the same fields
// into a vector.
DumpBox ChildBox(const DumpBox& box, uint32_t uiArity, uint32_t uiSlot)
{
    const Vec3 vMin = {box.afMin[0], box.afMin[1], box.afMin[2]};
    const Vec3 vMax = {box.afMax[0], box.afMax[1], box.afMax[2]};
    Vec3 vChildMin, vChildMax;
    TreeChildBox(int(uiArity), vMin, vMax, int(uiSlot), vChildMin, vChildMax);
    return {{vChildMin.x, vChildMin.y, vChildMin.z}, {vChildMax.x, vChildMax.y, vChildMax.z}};
}
} // namespace

// Walks down from the root with a stack of its own and splits each box among the children. The
// results run parallel to the node and leaf tables; a box means something only where its reached
// flag is set.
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
    // With no inner nodes there is nothing to split, so leaf 0 gets the tree's whole box.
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
            // The table holds one row per node: with an arity of 8, slot 3 of node 2 is entry 19.
            int32_t iChild = tree.lsChildren[uiNode * uiArity + uiSlot];
            // Zero cannot name a child, as node 0 is the root. Negative entries must go before the
            // cast below, which would turn them into huge numbers.
            if (iChild <= 0)
                continue;
            DumpBox child = ChildBox(box, uiArity, uiSlot);
            size_t uiChild = size_t(iChild);
            // Inner nodes and leaves share one numbering, inner nodes first: with 3 inner nodes,
            // child 2 is an inner node and child 5 is leaf 2. Numbers past the last leaf match
            // neither branch and are ignored.
            if (uiChild < uiNodes)
            {
                // The first parent to reach a node fixes its box; a later one changes nothing.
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

// --- the tables of a tree's data chunk ---

const std::string* EntityNames::Find(uint32_t uiIndex) const
{
    // The binary search relies on lsIndices being sorted, and the position found serves for
    // lsNames too because the two run parallel. The pointer returned stays valid only while
    // lsNames is unchanged.
    auto it = std::lower_bound(lsIndices.begin(), lsIndices.end(), uiIndex);
    if (it == lsIndices.end() || *it != uiIndex)
        return nullptr;
    return &lsNames[size_t(it - lsIndices.begin())];
}

// Collects the distinct entity indices of the tree in ascending order, then picks up their names
// in one pass over the scene's entities. The index table 7, 2, 7, 90 in a scene of 10 entities
// gives the indices 2, 7; 90 names no entity, so Find returns null for it.
EntityNames NamesOfIndices(const DumpTree& tree, const DumpScene& scene, const FileView& view)
{
    EntityNames names;
    for (uint32_t uiIndex : tree.lsIndices)
        if (uiIndex < scene.uiEntityCount)
            names.lsIndices.push_back(uiIndex);
    std::sort(names.lsIndices.begin(), names.lsIndices.end());
    // Duplicates have to go: uiNext moves on once per matched entity, so a second 7 would never
    // match and would hold up every name after it.
    names.lsIndices.erase(std::unique(names.lsIndices.begin(), names.lsIndices.end()),
                          names.lsIndices.end());
    names.lsIndices.shrink_to_fit();
    names.lsNames.resize(names.lsIndices.size());
    if (names.lsIndices.empty())
        return names;
    // The next index still waiting for its name. The first function below compares each entity
    // with it, the second stores the name and moves on, which works only while entities come in
    // ascending order.
    size_t uiNext = 0;
    ForEachEntity(
        view, scene,
        [&](uint64_t uiIndex)
        { return uiNext < names.lsIndices.size() && names.lsIndices[uiNext] == uiIndex; },
        [&](uint64_t, const DumpEntity& entity) { names.lsNames[uiNext++] = entity.szName; },
        EntityRead::name);
    return names;
}

namespace
{
// uiBits carries the raw 32 bits whatever the kind: a negative integer or a float goes in by its
// bit pattern, and eKind says how to read it back.
DumpField Derived(const char* szName, DumpField::Kind eKind, uint32_t uiBits, uint64_t uiOffset)
{
    DumpField field = MakeGroup(szName, uiOffset);
    field.eKind = eKind;
    field.uiBits = uiBits;
    return field;
}

DumpField MakeList(const char* szName, uint64_t uiOffset)
{
    DumpField list = MakeGroup(szName, uiOffset);
    list.eKind = DumpField::Kind::List;
    return list;
}

// The three tables, as many entries as the payload holds, in table order; the checks
// compare the counts with the payload. Only the values are kept: the fields are made when
// they are written.
void ReadTables(FieldReader& r, DumpTree& tree, std::vector<uint64_t>& lsLeafOffsets)
{
    // Emptied after every entry, so that a large table does not pile up a field per value.
    std::vector<DumpField> lsScratch;
    const uint32_t uiArity = tree.Arity();
    tree.uiNodeTableOffset = r.Offset();
    // The space is tested for a whole row, so lsChildren holds full rows only. With an arity of 2
    // and 20 bytes left, two rows of 8 bytes are read and the last 4 bytes are not taken as half a
    // row.
    for (uint32_t i = 0; i < tree.uiNodeCount && r.Left() >= 4 * uiArity; ++i)
        for (uint32_t uiSlot = 0; uiSlot < uiArity; ++uiSlot)
        {
            int32_t iChild = 0;
            r.Int(lsScratch, nullptr, &iChild);
            tree.lsChildren.push_back(iChild);
            lsScratch.clear();
        }
    tree.uiLeafTableOffset = r.Offset();
    for (uint32_t i = 0; i < tree.uiLeafCount && r.Left() >= 8; ++i)
    {
        // Taken before the reads, so it is the offset of the count; "first" lies 4 bytes further
        // on.
        lsLeafOffsets.push_back(r.Offset());
        uint32_t uiCount = 0, uiFirst = 0;
        r.UInt(lsScratch, "count", &uiCount);
        r.UInt(lsScratch, "first", &uiFirst);
        tree.lsLeafCount.push_back(uiCount);
        tree.lsLeafFirst.push_back(uiFirst);
        lsScratch.clear();
    }
    tree.uiIndexTableOffset = r.Offset();
    for (uint32_t i = 0; i < tree.uiIndexCount && r.Left() >= 4; ++i)
    {
        uint32_t uiIndex = 0;
        r.UInt(lsScratch, nullptr, &uiIndex);
        tree.lsIndices.push_back(uiIndex);
        lsScratch.clear();
    }
}

// The box is computed and has no bytes of its own in the file, so each field made here carries the
// offset it is given, that of the leaf.
DumpField RegionField(const DumpBox& box, uint64_t uiOffset)
{
    DumpField region = MakeGroup("region", uiOffset);
    for (int iCorner = 0; iCorner < 2; ++iCorner)
    {
        DumpField corner = MakeList(iCorner == 0 ? "min" : "max", uiOffset);
        for (int iAxis = 0; iAxis < 3; ++iAxis)
        {
            float fValue = iCorner == 0 ? box.afMin[iAxis] : box.afMax[iAxis];
            uint32_t uiBits;
            // Copies the bit pattern, not the number: 1.0 becomes 0x3f800000. A cast to uint32_t
            // would give 1.
            std::memcpy(&uiBits, &fValue, 4);
            corner.lsChildren.push_back(Derived("", DumpField::Kind::Float, uiBits, uiOffset));
        }
        region.lsChildren.push_back(std::move(corner));
    }
    return region;
}

// The fields of the tables, made as they are written: one inner node, leaf or index at a
// time.
class TreeTableFields final : public TreeTables
{
public:
    TreeTableFields(const DumpTree& tree, std::vector<uint64_t> lsLeafOffsets,
                    const DumpScene& scene, const FileView& view)
        : m_tree(tree), m_lsLeafOffsets(std::move(lsLeafOffsets)), m_scene(scene), m_view(view)
    {
        // Boxes are computed only from a complete node table; otherwise m_regions stays empty and
        // no leaf shows a region. The product is made in 64 bits because 0x20000000 nodes with an
        // arity of 8 would wrap to 0 in 32.
        if (tree.lsChildren.size() == uint64_t(tree.uiNodeCount) * tree.Arity())
            m_regions = ComputeTreeRegions(tree);
    }

    // Hands over the inner nodes, the leaves, the indices and then the tail, and can be called
    // repeatedly. The first call fills the cached names although the method is const, so two
    // threads must not make it together.
    void Produce(DumpFieldVisitor& visitor) const override
    {
        const DumpTree& tree = m_tree;
        const uint32_t uiArity = tree.Arity();
        // The names are found when the fields are first made: a decoding for its findings
        // alone never needs them.
        if (!m_bNamed)
        {
            m_names = NamesOfIndices(tree, m_scene, m_view);
            // A flag of its own, since a tree without any valid index has an empty name table and
            // would otherwise be searched again on every call.
            m_bNamed = true;
        }
        // Inline, as each node is itself a list of plain integers.
        visitor.BeginList(MakeList("inner nodes", tree.uiNodeTableOffset), true);
        for (size_t i = 0; i < tree.lsChildren.size() / uiArity; ++i)
        {
            // Rows have a fixed width, so offsets need not be stored: with an arity of 2, node 3
            // starts 24 bytes into the table.
            uint64_t uiOffset = tree.uiNodeTableOffset + 4 * uint64_t(uiArity) * i;
            DumpField node = MakeList("", uiOffset);
            for (uint32_t uiSlot = 0; uiSlot < uiArity; ++uiSlot)
                node.lsChildren.push_back(Derived("", DumpField::Kind::Int,
                                                  uint32_t(tree.lsChildren[i * uiArity + uiSlot]),
                                                  uiOffset + 4 * uiSlot));
            visitor.Item(node);
        }
        visitor.EndList();
        Leaves(visitor);
        visitor.BeginList(MakeList("indices", tree.uiIndexTableOffset), true);
        for (size_t j = 0; j < tree.lsIndices.size(); ++j)
            visitor.Item(Derived("", DumpField::Kind::UInt, tree.lsIndices[j],
                                 tree.uiIndexTableOffset + 4 * j));
        visitor.EndList();
        // This class only reads m_lsTail, which comes from its base; those fields follow the
        // tables.
        for (const DumpField& field : m_lsTail)
            visitor.Field(field);
    }

private:
    // The entities of the index table entries uiFirst to uiFirst + uiCount - 1, by index
    // and name.
    DumpField LeafEntities(uint64_t uiFirst, uint64_t uiCount) const
    {
        DumpField entities = MakeList("entities", m_tree.uiIndexTableOffset + 4 * uiFirst);
        // The entries are read without a bounds check here: Leaves has already made sure that the
        // range lies within the index table.
        for (uint64_t j = uiFirst; j < uiFirst + uiCount; ++j)
        {
            uint32_t uiIndex = m_tree.lsIndices[size_t(j)];
            DumpField entity = MakeGroup("", m_tree.uiIndexTableOffset + 4 * j);
            entity.lsChildren.push_back(
                Derived("index", DumpField::Kind::UInt, uiIndex, entity.uiOffset));
            // An index without an entity is still listed, just without a name.
            if (const std::string* pName = m_names.Find(uiIndex))
            {
                DumpField name = MakeGroup("name", entity.uiOffset);
                name.eKind = DumpField::Kind::String;
                name.szText = *pName;
                entity.lsChildren.push_back(std::move(name));
            }
            entities.lsChildren.push_back(std::move(entity));
        }
        return entities;
    }

    // Each leaf with its region and the entities it holds. A sound tree lists every index
    // once; overlapping ranges of a damaged one are listed only as far as the index table
    // is long, so the listing never grows beyond the file's own size.
    void Leaves(DumpFieldVisitor& visitor) const
    {
        const DumpTree& tree = m_tree;
        // Counts the entries that may still be listed. With 10 indices and three leaves that each
        // claim entries 0 to 5, the first takes 6 and leaves 4, so the other two appear without
        // entities. Leaves that share nothing never run out.
        uint64_t uiBudget = tree.lsIndices.size();
        // Inline only when there are no leaves, which prints "[]"; a leaf is a group and needs
        // lines of its own.
        visitor.BeginList(MakeList("leaves", tree.uiLeafTableOffset), tree.lsLeafCount.empty());
        for (size_t i = 0; i < tree.lsLeafCount.size(); ++i)
        {
            const uint64_t uiOffset = m_lsLeafOffsets[i];
            DumpField leaf = MakeGroup("", uiOffset);
            // The number by which an inner node refers to this leaf: with 3 inner nodes, leaf 2 is
            // node 5.
            leaf.lsChildren.push_back(Derived("node", DumpField::Kind::UInt,
                                              uint32_t(uint64_t(tree.uiNodeCount) + i), uiOffset));
            leaf.lsChildren.push_back(
                Derived("count", DumpField::Kind::UInt, tree.lsLeafCount[i], uiOffset));
            leaf.lsChildren.push_back(
                Derived("first", DumpField::Kind::UInt, tree.lsLeafFirst[i], uiOffset + 4));
            // The size test covers the case where no boxes were computed; the flag leaves out
            // leaves that no inner node leads to.
            if (i < m_regions.lsLeafReached.size() && m_regions.lsLeafReached[i])
                leaf.lsChildren.push_back(RegionField(m_regions.lsLeafBoxes[i], uiOffset));
            // Widened before the addition: in 32 bits a first of 4294967295 and a count of 2 would
            // add up to 1 and pass the range test.
            uint64_t uiFirst = tree.lsLeafFirst[i], uiCount = tree.lsLeafCount[i];
            if (uiFirst + uiCount <= tree.lsIndices.size() && uiCount <= uiBudget)
            {
                uiBudget -= uiCount;
                leaf.lsChildren.push_back(LeafEntities(uiFirst, uiCount));
            }
            visitor.Item(leaf);
        }
        visitor.EndList();
    }

    const DumpTree& m_tree;
    std::vector<uint64_t> m_lsLeafOffsets;
    const DumpScene& m_scene;
    const FileView& m_view;
    mutable bool m_bNamed = false;
    mutable EntityNames m_names;
    DumpTreeRegions m_regions;
};

// Builds the fields a source produces.
class FieldBuilder final : public DumpFieldVisitor
{
public:
    void Field(const DumpField& field) override { lsFields.push_back(field); }
    // The list is added without items, and Item appends to the last field, so Item may be called
    // only after BeginList. The layout flag has no bearing on stored fields.
    void BeginList(const DumpField& list, bool) override { lsFields.push_back(list); }
    void Item(const DumpField& item) override { lsFields.back().lsChildren.push_back(item); }
    void EndList() override {}

    std::vector<DumpField> lsFields;
};
} // namespace

std::vector<DumpField> ProducedFields(const DumpFieldSource& source)
{
    FieldBuilder builder;
    source.Produce(builder);
    // Without std::move the vector would be copied, as returning a member of a local object does
    // not move it by itself.
    return std::move(builder.lsFields);
}

// Records where the data chunk lies, then reads its tables. Returns null when the header is
// incomplete, because the tables can only be read with the counts it gives.
std::unique_ptr<TreeTables> DecodeTreeData(FieldReader& r, DumpChunk& chunk, DumpTree& tree,
                                           const DumpScene& scene, const FileView& view)
{
    tree.bHasData = true;
    tree.szDataPath = chunk.szPath;
    tree.uiDataOffset = chunk.uiOffset;
    // Has to be taken before ReadTables, which uses up what is left of the payload.
    tree.uiDataPayload = r.Left();
    if (!tree.bHeaderComplete)
        return nullptr;

    std::vector<uint64_t> lsLeafOffsets;
    ReadTables(r, tree, lsLeafOffsets);
    // A payload that ends early leaves at least one table shorter than its count. The tables read
    // so far are kept and still shown.
    tree.bTablesComplete = tree.lsChildren.size() == uint64_t(tree.uiNodeCount) * tree.Arity() &&
                           tree.lsLeafCount.size() == tree.uiLeafCount &&
                           tree.lsIndices.size() == tree.uiIndexCount;
    // Built only after the tables are filled, since the constructor computes the boxes from them.
    return std::make_unique<TreeTableFields>(tree, std::move(lsLeafOffsets), scene, view);
}

} // namespace veltrask
