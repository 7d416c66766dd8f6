// What must hold between the chunks of a file, beyond each chunk being readable.
//
// A 'SCEN' chunk holds, in this order: 'HEAD', the sets 'CAMS', 'FOGS', 'SPLN', 'NULO'
// (each only when its count is non-zero, and none in a main static chunk), 'OBJS' (only
// when the entity count is non-zero), the closing chunk and 'DFLT'. Which entities each
// chunk type holds, with which dynamic flag, and its closing chunk are the rules of
// formattables.h, the ones the converter writes by.
//
// The 'HEAD' counts of cameras, fogs, splines and null objects equal the records of their
// sets. The entity, light and effect counts are the scene's totals, which the entity
// chunks show only in part:
//   background, foreground: no light is stored, every entity is dynamic, so the entities
//     in 'OBJS' are the entity count less the light count;
//   main dynamic: every light and effect is stored (static ones too); the entity count
//     holds the models of 'OBJS' and any number of the lights and effects, so
//     models <= entity count <= models + lights + effects;
//   main static: only static models are stored, and the light and effect counts are 0;
//     static lights and effects count as entities, so models <= entity count.
// Counted lights or effects that a chunk leaves out by those rules (a background scene's
// lights; the static lights and effects of a main scene without a dynamic entity, whose
// dynamic chunk then has no 'OBJS') are legal, and reported as notes.
#include "decodeinternal.h"

#include <algorithm>

namespace veltrask
{

namespace
{
std::string Quoted(uint32_t uiToken)
{
    return "'" + TokenText(uiToken) + "'";
}

std::string N(int64_t iValue)
{
    return std::to_string(iValue);
}

const char* TypeName(uint32_t uiType)
{
    const char* szName = CodeNameOf(aEntityTypeNames, uiType);
    return szName ? szName : "entity of unknown type";
}

// "a model", "an effect".
std::string Article(const std::string& szNoun)
{
    bool bVowel = !szNoun.empty() && std::string("aeiou").find(szNoun[0]) != std::string::npos;
    return (bVowel ? "an " : "a ") + szNoun;
}

const char* KindPlural(EntityKind eKind)
{
    switch (eKind)
    {
    case EntityKind::model:
        return "models";
    case EntityKind::light:
        return "lights";
    case EntityKind::effect:
        break;
    }
    return "effects";
}

bool Holds(const SceneChunkRule& rule, EntityKind eKind)
{
    return rule.Placement(eKind, false) != placementLeftOut ||
           rule.Placement(eKind, true) != placementLeftOut;
}

// The scene being checked, its rule and where its findings go.
struct SceneCheck
{
    const DumpScene& scene;
    const FileView& view;
    std::vector<DumpProblem>& lsProblems;
    std::vector<DumpProblem>& lsNotes;
    const SceneChunkRule* pRule = nullptr;
    std::string szTypeName;

    void Problem(uint64_t uiOffset, const std::string& szPath, const std::string& szMessage)
    {
        AddProblem(lsProblems, uiOffset, szPath, szMessage);
    }
    void Note(uint64_t uiOffset, const std::string& szPath, const std::string& szMessage)
    {
        AddProblem(lsNotes, uiOffset, szPath, szMessage);
    }
    std::string Count(int iCount) const
    {
        return std::string(aszHeadCountNames[iCount]) + " " + N(scene.aiCounts[iCount]);
    }
    uint64_t CountOffset(int iCount) const { return scene.auiCountOffsets[iCount]; }
    bool Static() const { return pRule->eType == sceneChunkMainStatic; }
};

// The order of the children; the closing chunks found, in file order.
std::vector<uint32_t> CheckChildOrder(SceneCheck& c, bool& bHasDefaults)
{
    const DumpScene& scene = c.scene;
    int iLastRank = -1;
    uint32_t uiLastToken = 0;
    std::vector<uint32_t> lsClosing;
    for (size_t i = 0; i < scene.lsChildTokens.size(); ++i)
    {
        uint32_t uiToken = scene.lsChildTokens[i];
        int iRank = SceneChildRank(uiToken);
        if (iRank < 0)
            continue;
        bHasDefaults = bHasDefaults || uiToken == tokenDefaults;
        if (iRank == iClosingRank)
            lsClosing.push_back(uiToken);
        if (iRank == iLastRank)
            c.Problem(scene.lsChildOffsets[i], scene.szPath,
                      iRank == iClosingRank ? "a second closing chunk " + Quoted(uiToken)
                                            : "a second " + Quoted(uiToken) + " chunk");
        else if (iRank < iLastRank)
            c.Problem(scene.lsChildOffsets[i], scene.szPath,
                      Quoted(uiToken) + " after " + Quoted(uiLastToken));
        if (iRank > iLastRank)
        {
            iLastRank = iRank;
            uiLastToken = uiToken;
        }
    }
    return lsClosing;
}

void CheckClosing(SceneCheck& c, const std::vector<uint32_t>& lsClosing)
{
    uint32_t uiClosing = c.pRule->uiClosingToken;
    if (lsClosing.empty())
        c.Problem(c.scene.uiOffset, c.scene.szPath,
                  "no closing chunk: " + Article(c.szTypeName) + " scene chunk ends with " +
                      Quoted(uiClosing));
    else if (!c.pRule->Closes(lsClosing[0]))
        c.Problem(c.scene.uiOffset, c.scene.szPath,
                  "closing chunk " + Quoted(lsClosing[0]) + " but " + Article(c.szTypeName) +
                      " scene chunk ends with " + Quoted(uiClosing));
}

// Each set chunk against its 'HEAD' count.
void CheckSets(SceneCheck& c)
{
    const DumpScene& scene = c.scene;
    for (int i = 0; i < iSetCount; ++i)
    {
        int32_t iCount = scene.aiCounts[i];
        int64_t iRecords = scene.aiRecords[i];
        std::string szSet = Quoted(auiSetTokens[i]);
        if (!c.pRule->bHoldsSets)
        {
            if (iCount != 0)
                c.Problem(c.CountOffset(i), scene.szHeadPath,
                          c.Count(i) + " in a main static scene chunk, which holds no sets");
            if (iRecords >= 0)
                c.Problem(scene.uiOffset, scene.szPath, szSet + " in a main static scene chunk");
        }
        else if (iRecords < 0)
        {
            if (iCount != 0)
                c.Problem(c.CountOffset(i), scene.szHeadPath,
                          c.Count(i) + " but there is no " + szSet + " chunk");
        }
        else if (scene.abRecordsComplete[i])
        {
            if (iCount == 0)
                c.Problem(c.CountOffset(i), scene.szHeadPath,
                          szSet + " chunk although the " + aszHeadCountNames[i] + " is 0");
            else if (iRecords != iCount)
                c.Problem(c.CountOffset(i), scene.szHeadPath,
                          c.Count(i) + " but " + TokenText(auiSetTokens[i]) + " holds " +
                              N(iRecords) + " records");
        }
    }
}

// Every entity of 'OBJS' against the rule: its kind held, its dynamic flag one the chunk
// type gives.
void CheckEntityPlacement(SceneCheck& c)
{
    const SceneChunkRule& rule = *c.pRule;
    bool abFlags[2] = {false, false}; // flags the chunk type writes
    int iHeldCombinations = 0;
    for (EntityKind eKind : {EntityKind::model, EntityKind::light, EntityKind::effect})
        for (bool bDynamic : {false, true})
        {
            EntityPlacement ePlacement = rule.Placement(eKind, bDynamic);
            if (ePlacement != placementLeftOut)
            {
                abFlags[ePlacement] = true;
                ++iHeldCombinations;
            }
        }
    auto check = [&](uint64_t, const DumpEntity& entity)
    {
        EntityKind eKind = EntityKindOf(entity.uiType);
        // An entity of no known type is out of place where only models are held.
        bool bHeld =
            aEntityTypeNames.ByCode(entity.uiType) ? Holds(rule, eKind) : iHeldCombinations != 1;
        if (!bHeld)
        {
            std::string szWhy;
            if (iHeldCombinations == 1)
                szWhy = ", which holds only static models";
            else
            {
                szWhy = ": " + std::string(KindPlural(eKind)) + " are stored in ";
                int iHolders = 0;
                for (const FormatName& type : aSceneChunkTypeNames)
                    if (Holds(*SceneChunkRuleOf(type.uiCode), eKind))
                        szWhy += std::string(iHolders++ ? " and " : "") + type.szTitle;
                szWhy += " chunks only";
            }
            c.Problem(entity.uiOffset, entity.szPath,
                      Article(TypeName(entity.uiType)) + " in " + Article(c.szTypeName) +
                          " scene chunk" + szWhy);
        }
        if (entity.uiDynamic <= 1 && !abFlags[entity.uiDynamic])
            c.Problem(entity.uiOffset, entity.szPath,
                      "dynamic flag " + N(entity.uiDynamic) + " in " + Article(c.szTypeName) +
                          " scene chunk");
    };
    ForEachEntity(
        c.view, c.scene, [](uint64_t) { return true; }, check, EntityRead::kind);
}

// What 'OBJS' holds, by kind.
struct Held
{
    int64_t iModels = 0, iLights = 0, iEffects = 0, iAll = 0;
};

Held CountHeld(const DumpScene& scene)
{
    Held held;
    held.iModels = scene.iHeldModels;
    held.iLights = scene.iHeldLights;
    held.iEffects = scene.iHeldEffects;
    held.iAll = int64_t(scene.uiEntityCount);
    return held;
}

// A main static chunk: no light or effect is counted, and every model is an entity.
void CheckStaticCounts(SceneCheck& c, const Held& held)
{
    const DumpScene& scene = c.scene;
    for (int i : {headCountLights, headCountEffects})
        if (scene.aiCounts[i] != 0)
            c.Problem(c.CountOffset(i), scene.szHeadPath,
                      c.Count(i) + " in a main static scene chunk, where it is always 0");
    if (held.iModels > scene.aiCounts[headCountEntities])
        c.Problem(c.CountOffset(headCountEntities), scene.szHeadPath,
                  c.Count(headCountEntities) + " but OBJS holds " + N(held.iModels) + " models");
}

// Without a dynamic entity a chunk has no 'OBJS', and the scene's static lights and
// effects, which only 'OBJS' would hold, are left out: a note. Otherwise what is counted
// must be held.
void CheckStoredCount(SceneCheck& c, int iCount, EntityKind eKind, int64_t iHeld)
{
    const DumpScene& scene = c.scene;
    bool bNoObjects = scene.aiCounts[headCountEntities] == 0 && !scene.bHasObjects;
    bool bLeftOut = bNoObjects && c.pRule->bStaticEntities &&
                    c.pRule->Placement(eKind, false) != placementLeftOut;
    if (bLeftOut && scene.aiCounts[iCount] > 0)
        c.Note(c.CountOffset(iCount), scene.szHeadPath,
               c.Count(iCount) +
                   " counted but not stored: without a dynamic entity the chunk has no 'OBJS'");
    else if (iHeld != scene.aiCounts[iCount])
        c.Problem(c.CountOffset(iCount), scene.szHeadPath,
                  c.Count(iCount) + " but OBJS holds " + N(iHeld) + " " + KindPlural(eKind));
}

// A chunk that stores lights (main dynamic): the entity count holds the models of 'OBJS'
// and any number of the lights and effects.
void CheckLightStoringCounts(SceneCheck& c, const Held& held)
{
    const DumpScene& scene = c.scene;
    const int32_t iEntities = scene.aiCounts[headCountEntities];
    const int32_t iLights = scene.aiCounts[headCountLights];
    const int32_t iEffects = scene.aiCounts[headCountEffects];
    CheckStoredCount(c, headCountLights, EntityKind::light, held.iLights);
    if (held.iModels > iEntities)
        c.Problem(c.CountOffset(headCountEntities), scene.szHeadPath,
                  c.Count(headCountEntities) + " but OBJS holds " + N(held.iModels) + " models");
    else if (int64_t(iEntities) > held.iModels + iLights + iEffects)
        c.Problem(c.CountOffset(headCountEntities), scene.szHeadPath,
                  c.Count(headCountEntities) + " exceeds the " + N(held.iModels) +
                      " models of OBJS and the " + N(iLights) + " lights and " + N(iEffects) +
                      " effects of the scene");
}

// A chunk type that stores no light counts them among its entities all the same.
void CheckLightlessCounts(SceneCheck& c, const Held& held)
{
    const DumpScene& scene = c.scene;
    const int32_t iEntities = scene.aiCounts[headCountEntities];
    const int32_t iLights = scene.aiCounts[headCountLights];
    if (iLights > iEntities)
        c.Problem(c.CountOffset(headCountLights), scene.szHeadPath,
                  c.Count(headCountLights) + " exceeds the entity count " + N(iEntities));
    else if (held.iAll != int64_t(iEntities) - iLights)
        c.Problem(c.CountOffset(headCountEntities), scene.szHeadPath,
                  c.Count(headCountEntities) + " less light count " + N(iLights) + " leaves " +
                      N(int64_t(iEntities) - iLights) + " but OBJS holds " + N(held.iAll) +
                      " entities");
    else if (iLights > 0)
        c.Note(c.CountOffset(headCountLights), scene.szHeadPath,
               c.Count(headCountLights) + " counted but not stored: " + Article(c.szTypeName) +
                   " scene chunk holds no lights");
}

// The entity, light and effect counts against what 'OBJS' holds.
void CheckEntityCounts(SceneCheck& c)
{
    const DumpScene& scene = c.scene;
    const int32_t iEntities = scene.aiCounts[headCountEntities];
    if (iEntities != 0 && !scene.bHasObjects)
        c.Problem(c.CountOffset(headCountEntities), scene.szHeadPath,
                  c.Count(headCountEntities) + " but there is no 'OBJS' chunk");
    if (iEntities == 0 && scene.bHasObjects)
        c.Problem(scene.uiObjectsOffset, scene.szObjectsPath,
                  "'OBJS' chunk although the entity count is 0");

    const Held held = CountHeld(scene);
    if (c.Static())
    {
        CheckStaticCounts(c, held);
        return;
    }
    CheckStoredCount(c, headCountEffects, EntityKind::effect, held.iEffects);
    if (Holds(*c.pRule, EntityKind::light))
        CheckLightStoringCounts(c, held);
    else
        CheckLightlessCounts(c, held);
}
} // namespace

void CheckScene(const DumpScene& scene, const FileView& view, std::vector<DumpProblem>& lsProblems,
                std::vector<DumpProblem>& lsNotes)
{
    SceneCheck c{scene, view, lsProblems, lsNotes, nullptr, std::string()};
    bool bHasDefaults = false;
    std::vector<uint32_t> lsClosing = CheckChildOrder(c, bHasDefaults);
    if (!scene.bHasHead)
    {
        c.Problem(scene.uiOffset, scene.szPath, "no 'HEAD' chunk");
        return;
    }
    if (!bHasDefaults)
        c.Problem(scene.uiOffset, scene.szPath, "no 'DFLT' chunk");
    c.pRule = SceneChunkRuleOf(uint32_t(scene.iChunkType));
    if (scene.iHeadCountsRead < headCountTotal || !c.pRule)
        return; // the decoder has reported why
    c.szTypeName = CodeNameOf(aSceneChunkTypeNames, uint32_t(scene.iChunkType));

    CheckClosing(c, lsClosing);
    CheckSets(c);
    CheckEntityPlacement(c);
    CheckEntityCounts(c);
    for (const DumpTree& tree : scene.lsTrees)
        CheckTree(tree, scene, lsProblems);
}

void CheckObjectFile(const DumpScene& object, std::vector<DumpProblem>& lsProblems)
{
    if (object.lsEntities.empty())
    {
        AddProblem(lsProblems, object.uiOffset, object.szPath, "no 'ENTY' chunk after the version");
        return;
    }
    if (object.uiEntityCount > 1)
        AddProblem(lsProblems, object.lsEntities[1].uiOffset, object.lsEntities[1].szPath,
                   "a second 'ENTY' chunk: an object file holds one entity");
    const DumpEntity& entity = object.lsEntities[0];
    if (entity.uiType != entityTypeModel && entity.uiType != entityTypeEffect)
        AddProblem(lsProblems, entity.uiOffset, entity.szPath,
                   Article(TypeName(entity.uiType)) +
                       " in an object file, which holds a model or an effect");
    if (entity.uiDynamic == 0)
        AddProblem(lsProblems, entity.uiOffset, entity.szPath,
                   "dynamic flag 0 in an object file: objects are dynamic");
}

namespace
{
// Child numbers: -1 for an empty slot, else an inner node or a leaf other than the root.
// How often each node is a child.
std::vector<uint32_t> CheckChildNumbers(const DumpTree& tree, std::vector<DumpProblem>& lsProblems)
{
    const uint64_t uiArity = tree.Arity();
    const int64_t iTotal = int64_t(tree.uiNodeCount) + int64_t(tree.uiLeafCount);
    std::vector<uint32_t> lsReferences(size_t(iTotal), 0);
    for (uint64_t uiNode = 0; uiNode < tree.uiNodeCount; ++uiNode)
    {
        bool bAnyChild = false;
        for (uint64_t uiSlot = 0; uiSlot < uiArity; ++uiSlot)
        {
            int32_t iChild = tree.lsChildren[size_t(uiNode * uiArity + uiSlot)];
            uint64_t uiOffset = tree.uiNodeTableOffset + 4 * (uiNode * uiArity + uiSlot);
            std::string szWhere = "inner node " + N(int64_t(uiNode)) + ", slot " +
                                  N(int64_t(uiSlot)) + ": child number " + N(iChild);
            if (iChild == -1)
                continue;
            bAnyChild = true;
            if (iChild == 0)
                AddProblem(lsProblems, uiOffset, tree.szDataPath,
                           szWhere + " is the root's number");
            else if (iChild < -1 || int64_t(iChild) >= iTotal)
                AddProblem(lsProblems, uiOffset, tree.szDataPath,
                           szWhere + " out of range (-1 or 1 to " + N(iTotal - 1) + ")");
            else
                ++lsReferences[size_t(iChild)];
        }
        if (!bAnyChild)
            AddProblem(lsProblems, tree.uiNodeTableOffset + 4 * uiNode * uiArity, tree.szDataPath,
                       "inner node " + N(int64_t(uiNode)) + " has no child");
    }
    return lsReferences;
}

// Every node but the root is the child of exactly one slot and reached from the root.
void CheckReachability(const DumpTree& tree, const std::vector<uint32_t>& lsReferences,
                       std::vector<DumpProblem>& lsProblems)
{
    const uint64_t uiArity = tree.Arity();
    const int64_t iTotal = int64_t(lsReferences.size());
    DumpTreeRegions regions = ComputeTreeRegions(tree);
    for (int64_t iNumber = 1; iNumber < iTotal; ++iNumber)
    {
        bool bInner = iNumber < int64_t(tree.uiNodeCount);
        std::string szNode =
            bInner ? "inner node " + N(iNumber)
                   : "leaf " + N(iNumber - tree.uiNodeCount) + " (node " + N(iNumber) + ")";
        uint64_t uiOffset = bInner
                                ? tree.uiNodeTableOffset + 4 * uiArity * uint64_t(iNumber)
                                : tree.uiLeafTableOffset + 8 * uint64_t(iNumber - tree.uiNodeCount);
        bool bReached = bInner ? regions.lsNodeReached[size_t(iNumber)]
                               : regions.lsLeafReached[size_t(iNumber - tree.uiNodeCount)];
        if (lsReferences[size_t(iNumber)] > 1)
            AddProblem(lsProblems, uiOffset, tree.szDataPath,
                       szNode + " is the child of " + N(lsReferences[size_t(iNumber)]) + " slots");
        else if (!bReached)
            AddProblem(lsProblems, uiOffset, tree.szDataPath,
                       szNode + " is not reached from the root");
    }
}

// Each leaf's entries lie in the index table, and each entry names an entity of 'OBJS'.
void CheckLeafEntries(const DumpTree& tree, uint64_t uiEntities,
                      std::vector<DumpProblem>& lsProblems)
{
    for (uint64_t i = 0; i < tree.uiLeafCount; ++i)
    {
        uint64_t uiFirst = tree.lsLeafFirst[size_t(i)], uiCount = tree.lsLeafCount[size_t(i)];
        if (uiFirst + uiCount > tree.uiIndexCount)
            AddProblem(lsProblems, tree.uiLeafTableOffset + 8 * i, tree.szDataPath,
                       "leaf " + N(int64_t(i)) + " (node " + N(int64_t(tree.uiNodeCount + i)) +
                           "): entries " + N(int64_t(uiFirst)) + " to " +
                           N(int64_t(uiFirst + uiCount) - 1) + " reach past the " +
                           N(tree.uiIndexCount) + " entries of the index table");
    }
    for (uint64_t j = 0; j < tree.uiIndexCount; ++j)
    {
        uint32_t uiIndex = tree.lsIndices[size_t(j)];
        if (uiIndex >= uiEntities)
            AddProblem(lsProblems, tree.uiIndexTableOffset + 4 * j, tree.szDataPath,
                       "index entry " + N(int64_t(j)) + ": entity " + N(uiIndex) +
                           " but the OBJS beside it holds " + N(int64_t(uiEntities)) + " entities");
    }
}
} // namespace

// The table size against the counts and the data chunk, then the tables themselves.
void CheckTree(const DumpTree& tree, const DumpScene& scene, std::vector<DumpProblem>& lsProblems)
{
    if (!tree.bHeaderComplete)
        return;
    const std::string szData = tree.bOctree ? "OCTD" : "BSPD";
    const uint64_t uiNeeded = uint64_t(tree.uiNodeCount) * tree.Arity() * 4 +
                              uint64_t(tree.uiLeafCount) * 8 + uint64_t(tree.uiIndexCount) * 4;
    if (uiNeeded != tree.uiTableSize)
        AddProblem(lsProblems, tree.uiTableSizeOffset, tree.szPath,
                   "table size " + N(tree.uiTableSize) + " but the counts give " + N(uiNeeded));
    if (!tree.bHasData)
    {
        AddProblem(lsProblems, tree.uiOffset, tree.szPath, "no '" + szData + "' chunk");
        return;
    }
    if (tree.uiDataPayload != tree.uiTableSize)
        AddProblem(lsProblems, tree.uiTableSizeOffset, tree.szPath,
                   "table size " + N(tree.uiTableSize) + " but " + szData + " payload is " +
                       N(tree.uiDataPayload));
    if (!tree.bTablesComplete)
        return;
    std::vector<uint32_t> lsReferences = CheckChildNumbers(tree, lsProblems);
    CheckReachability(tree, lsReferences, lsProblems);
    CheckLeafEntries(tree, scene.uiEntityCount, lsProblems);
}

} // namespace veltrask
