// What must hold between the chunks of a file, beyond each chunk being readable.
//
// A 'SCEN' chunk holds, in this order: 'HEAD', the sets 'CAMS', 'FOGS', 'SPLN', 'NULO'
// (each only when its count is non-zero, and none in a main static chunk), 'OBJS' (only
// when the entity count is non-zero), the closing chunk ('NOCL' for background and
// foreground, 'FSTM' for main dynamic, the tree for main static) and 'DFLT'.
//
// The 'HEAD' counts of cameras, fogs, splines and null objects equal the records of their
// sets, and the effect count equals the effects in 'OBJS'. The entity and light counts
// are the scene's totals, which the entity chunks show only in part:
//   background, foreground: no light is stored, every entity is dynamic, so the entities
//     in 'OBJS' are the entity count less the light count;
//   main dynamic: every light is stored (static ones too), so the lights in 'OBJS' equal
//     the light count; the entity count holds the models of 'OBJS' and any number of the
//     lights and effects, so models <= entity count <= models + lights + effects;
//   main static: only static models are stored, and the light and effect counts are 0;
//     static lights and effects count as entities, so models <= entity count.
#include "decodeinternal.h"

#include <algorithm>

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

// Place of a chunk in a 'SCEN' chunk; -1 for chunks the order says nothing about.
int Rank(uint32_t uiToken)
{
    switch (uiToken)
    {
    case tokenHeader:
        return 0;
    case tokenCameras:
        return 1;
    case tokenFogs:
        return 2;
    case tokenSplines:
        return 3;
    case tokenNullObjects:
        return 4;
    case tokenObjects:
        return 5;
    case tokenFirstStatic:
    case tokenNoCollision:
    case tokenBspTree:
    case tokenOctree:
        return 6;
    case tokenDefaults:
        return 7;
    default:
        return -1;
    }
}

const char* TypeName(uint32_t uiType)
{
    const char* szName = CodeNameOf(aEntityTypeNames, 6, uiType);
    return szName ? szName : "entity of unknown type";
}

// "a model", "an effect".
std::string Article(const std::string& szNoun)
{
    bool bVowel = !szNoun.empty() && std::string("aeiou").find(szNoun[0]) != std::string::npos;
    return (bVowel ? "an " : "a ") + szNoun;
}
} // namespace

void CheckScene(const DumpScene& scene, std::vector<DumpProblem>& lsProblems)
{
    const std::string& szPath = scene.szPath;

    // Order and presence of the chunks.
    int iLastRank = -1;
    uint32_t uiLastToken = 0;
    bool bHasDefaults = false;
    std::vector<uint32_t> lsClosing;
    for (size_t i = 0; i < scene.lsChildTokens.size(); ++i)
    {
        uint32_t uiToken = scene.lsChildTokens[i];
        int iRank = Rank(uiToken);
        if (iRank < 0)
            continue;
        bHasDefaults = bHasDefaults || uiToken == tokenDefaults;
        if (iRank == 6)
            lsClosing.push_back(uiToken);
        if (iRank == iLastRank)
            AddProblem(lsProblems, scene.lsChildOffsets[i], szPath,
                       iRank == 6 ? "a second closing chunk " + Quoted(uiToken)
                                  : "a second " + Quoted(uiToken) + " chunk");
        else if (iRank < iLastRank)
            AddProblem(lsProblems, scene.lsChildOffsets[i], szPath,
                       Quoted(uiToken) + " after " + Quoted(uiLastToken));
        if (iRank > iLastRank)
        {
            iLastRank = iRank;
            uiLastToken = uiToken;
        }
    }
    if (!scene.bHasHead)
    {
        AddProblem(lsProblems, scene.uiOffset, szPath, "no 'HEAD' chunk");
        return;
    }
    if (!bHasDefaults)
        AddProblem(lsProblems, scene.uiOffset, szPath, "no 'DFLT' chunk");
    if (scene.iHeadCountsRead < 7 || scene.iChunkType < 1 || scene.iChunkType > 4)
        return; // the decoder has reported why

    const int32_t iType = scene.iChunkType;
    const char* szTypeName = aSceneChunkTypeNames[iType - 1].szName;
    const bool bStatic = iType == sceneChunkMainStatic;
    uint32_t uiClosing = iType == sceneChunkMainDynamic ? tokenFirstStatic
                         : bStatic                      ? tokenBspTree
                                                        : tokenNoCollision;
    if (lsClosing.empty())
        AddProblem(lsProblems, scene.uiOffset, szPath,
                   "no closing chunk: " + Article(szTypeName) + " scene chunk ends with " +
                       Quoted(uiClosing));
    else if (lsClosing[0] != uiClosing && !(bStatic && lsClosing[0] == tokenOctree))
        AddProblem(lsProblems, scene.uiOffset, szPath,
                   "closing chunk " + Quoted(lsClosing[0]) + " but " + Article(szTypeName) +
                       " scene chunk ends with " + Quoted(uiClosing));

    // The four sets.
    static const uint32_t auiSetTokens[4] = {tokenCameras, tokenFogs, tokenSplines,
                                             tokenNullObjects};
    static const char* const aszCountNames[7] = {
        "camera count", "fog count",   "spline count", "null object count",
        "entity count", "light count", "effect count"};
    for (int i = 0; i < 4; ++i)
    {
        int32_t iCount = scene.aiCounts[i];
        int64_t iRecords = scene.aiRecords[i];
        uint64_t uiCountOffset = scene.auiCountOffsets[i];
        std::string szCount = std::string(aszCountNames[i]) + " " + N(iCount);
        if (bStatic)
        {
            if (iCount != 0)
                AddProblem(lsProblems, uiCountOffset, scene.szHeadPath,
                           szCount + " in a main static scene chunk, which holds no sets");
            if (iRecords >= 0)
                AddProblem(lsProblems, scene.uiOffset, szPath,
                           Quoted(auiSetTokens[i]) + " in a main static scene chunk");
        }
        else if (iRecords < 0)
        {
            if (iCount != 0)
                AddProblem(lsProblems, uiCountOffset, scene.szHeadPath,
                           szCount + " but there is no " + Quoted(auiSetTokens[i]) + " chunk");
        }
        else if (scene.abRecordsComplete[i])
        {
            if (iCount == 0)
                AddProblem(lsProblems, uiCountOffset, scene.szHeadPath,
                           Quoted(auiSetTokens[i]) + " chunk although the " + aszCountNames[i] +
                               " is 0");
            else if (iRecords != iCount)
                AddProblem(lsProblems, uiCountOffset, scene.szHeadPath,
                           szCount + " but " + TokenText(auiSetTokens[i]) + " holds " +
                               N(iRecords) + " records");
        }
    }

    // The entities.
    const int32_t iEntities = scene.aiCounts[4], iLights = scene.aiCounts[5],
                  iEffects = scene.aiCounts[6];
    int64_t iModelsHeld = 0, iLightsHeld = 0, iEffectsHeld = 0;
    for (const DumpEntity& entity : scene.lsEntities)
    {
        iModelsHeld += entity.uiType == entityTypeModel;
        iLightsHeld += entity.uiType >= entityTypeAmbLight && entity.uiType <= entityTypeSpotLight;
        iEffectsHeld += entity.uiType == entityTypeEffect;
        if (bStatic && entity.uiType != entityTypeModel)
            AddProblem(lsProblems, entity.uiOffset, entity.szPath,
                       Article(TypeName(entity.uiType)) +
                           " in a main static scene chunk, which holds only static models");
        if (!bStatic && iType != sceneChunkMainDynamic && entity.uiType >= entityTypeAmbLight &&
            entity.uiType <= entityTypeSpotLight)
            AddProblem(lsProblems, entity.uiOffset, entity.szPath,
                       Article(TypeName(entity.uiType)) + " in " + Article(szTypeName) +
                           " scene chunk: lights are stored in main dynamic chunks only");
        if (entity.uiDynamic != (bStatic ? 0u : 1u) && entity.uiDynamic <= 1)
            AddProblem(lsProblems, entity.uiOffset, entity.szPath,
                       "dynamic flag " + N(entity.uiDynamic) + " in " + Article(szTypeName) +
                           " scene chunk");
    }
    const int64_t iHeld = int64_t(scene.lsEntities.size());
    const uint64_t uiEntityOffset = scene.auiCountOffsets[4];
    if (iEntities != 0 && !scene.bHasObjects)
        AddProblem(lsProblems, uiEntityOffset, scene.szHeadPath,
                   "entity count " + N(iEntities) + " but there is no 'OBJS' chunk");
    if (iEntities == 0 && scene.bHasObjects)
        AddProblem(lsProblems, scene.uiObjectsOffset, scene.szObjectsPath,
                   "'OBJS' chunk although the entity count is 0");
    if (iEffectsHeld != iEffects && !bStatic)
        AddProblem(lsProblems, scene.auiCountOffsets[6], scene.szHeadPath,
                   "effect count " + N(iEffects) + " but OBJS holds " + N(iEffectsHeld) +
                       " effects");
    if (bStatic)
    {
        for (int i = 5; i < 7; ++i)
            if (scene.aiCounts[i] != 0)
                AddProblem(lsProblems, scene.auiCountOffsets[i], scene.szHeadPath,
                           std::string(aszCountNames[i]) + " " + N(scene.aiCounts[i]) +
                               " in a main static scene chunk, where it is always 0");
        if (iModelsHeld > iEntities)
            AddProblem(lsProblems, uiEntityOffset, scene.szHeadPath,
                       "entity count " + N(iEntities) + " but OBJS holds " + N(iModelsHeld) +
                           " models");
    }
    else if (iType == sceneChunkMainDynamic)
    {
        if (iLightsHeld != iLights)
            AddProblem(lsProblems, scene.auiCountOffsets[5], scene.szHeadPath,
                       "light count " + N(iLights) + " but OBJS holds " + N(iLightsHeld) +
                           " lights");
        if (iModelsHeld > iEntities)
            AddProblem(lsProblems, uiEntityOffset, scene.szHeadPath,
                       "entity count " + N(iEntities) + " but OBJS holds " + N(iModelsHeld) +
                           " models");
        else if (int64_t(iEntities) > iModelsHeld + iLights + iEffects)
            AddProblem(lsProblems, uiEntityOffset, scene.szHeadPath,
                       "entity count " + N(iEntities) + " exceeds the " + N(iModelsHeld) +
                           " models of OBJS and the " + N(iLights) + " lights and " + N(iEffects) +
                           " effects of the scene");
    }
    else
    {
        if (iLights > iEntities)
            AddProblem(lsProblems, scene.auiCountOffsets[5], scene.szHeadPath,
                       "light count " + N(iLights) + " exceeds the entity count " + N(iEntities));
        else if (iHeld != int64_t(iEntities) - iLights)
            AddProblem(lsProblems, uiEntityOffset, scene.szHeadPath,
                       "entity count " + N(iEntities) + " less light count " + N(iLights) +
                           " leaves " + N(int64_t(iEntities) - iLights) + " but OBJS holds " +
                           N(iHeld) + " entities");
    }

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
    if (object.lsEntities.size() > 1)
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

void CheckTree(const DumpTree& tree, const DumpScene& scene, std::vector<DumpProblem>& lsProblems)
{
    if (!tree.bHeaderComplete)
        return;
    const std::string szData = tree.bOctree ? "OCTD" : "BSPD";
    const uint64_t uiArity = tree.Arity();
    const uint64_t uiNeeded = uint64_t(tree.uiNodeCount) * uiArity * 4 +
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

    // Child numbers: -1 for an empty slot, else an inner node or a leaf other than the root.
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

    const uint64_t uiEntities = scene.lsEntities.size();
    for (uint64_t j = 0; j < tree.uiIndexCount; ++j)
    {
        uint32_t uiIndex = tree.lsIndices[size_t(j)];
        if (uiIndex >= uiEntities)
            AddProblem(lsProblems, tree.uiIndexTableOffset + 4 * j, tree.szDataPath,
                       "index entry " + N(int64_t(j)) + ": entity " + N(uiIndex) +
                           " but the OBJS beside it holds " + N(int64_t(uiEntities)) + " entities");
    }
}
