// VerifyChunkFile: everything the decoder finds, and the structural faults that the decoder
// cannot reach because it stops walking a chunk at its first damaged sub-chunk. The walk
// here looks at headers only and goes on wherever a length still leads to the next
// sibling (a wrong depth or end token, or a length whose end token turns up nearby).
#include "decodeinternal.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace veltrask
{

namespace
{
enum class Place
{
    Root,
    Scene,
    Leaf, // a chunk whose payload holds no sub-chunks this walk enters
};

void Walk(const ChunkCursor& raw, uint64_t uiStart, uint64_t uiEnd, uint32_t uiDepth,
          const std::string& szParentPath, Place ePlace, std::vector<DumpProblem>& lsProblems)
{
    SiblingNames names;
    uint64_t uiOffset = uiStart;
    while (uiOffset < uiEnd)
    {
        uint64_t uiLeft = uiEnd - uiOffset;
        std::string szPath =
            uiLeft >= 16 ? names.Next(szParentPath, raw.WordAt(uiOffset)) : szParentPath;
        HeaderCheck check =
            CheckSubChunkHeader(raw, uiOffset, uiEnd, uiDepth, szPath, szParentPath, lsProblems);
        if (check.uiUsableLength == 0)
            return;
        uint64_t uiPayload = uiOffset + 12, uiPayloadEnd = uiOffset + check.uiUsableLength - 4;
        if (ePlace == Place::Root && check.uiToken == tokenScene)
            Walk(raw, uiPayload, uiPayloadEnd, uiDepth + 1, szPath, Place::Scene, lsProblems);
        else if (ePlace == Place::Scene && check.uiToken == tokenObjects)
            Walk(raw, uiPayload, uiPayloadEnd, uiDepth + 1, szPath, Place::Leaf, lsProblems);
        else if (ePlace == Place::Scene &&
                 (check.uiToken == tokenBspTree || check.uiToken == tokenOctree) &&
                 uiPayloadEnd - uiPayload >= 40)
            Walk(raw, uiPayload + 40, uiPayloadEnd, uiDepth + 1, szPath, Place::Leaf, lsProblems);
        uiOffset += check.uiUsableLength;
    }
}
} // namespace

std::vector<DumpProblem> VerifyChunkFile(const uint8_t* pData, size_t uiSize,
                                         std::vector<DumpProblem>* pNotes)
{
    return VerifyChunkFile(ChunkCursor(pData, uiSize), pNotes);
}

std::vector<DumpProblem> VerifyChunkFile(const ChunkCursor& bytes, std::vector<DumpProblem>* pNotes)
{
    DiscardChunks discard; // the checks need the findings, not the chunks
    DumpFile file = DecodeChunkFile(bytes, &discard);
    const uint64_t uiSize = bytes.Size();
    if (pNotes)
        *pNotes = file.lsNotes;
    std::vector<DumpProblem> lsProblems = std::move(file.lsProblems);
    if (!file.bMagic || uiSize < 16)
        return lsProblems;

    ChunkCursor raw = bytes.Restarted();
    raw.ReadMagic();
    std::vector<DumpProblem> lsWalk;
    RootCheck root = CheckRootHeader(raw, lsWalk);
    if (root.bReadable)
    {
        uint64_t uiStart = 16, uiEnd = root.uiPayloadEnd;
        if (file.eKind == DumpFileKind::Object)
            uiStart += 4; // the version
        Walk(raw, uiStart, uiEnd, 1, TokenText(root.uiToken), Place::Root, lsWalk);
    }
    std::set<std::tuple<uint64_t, std::string, std::string>> known;
    for (const DumpProblem& problem : lsProblems)
        known.emplace(problem.uiOffset, problem.szPath, problem.szMessage);
    for (DumpProblem& problem : lsWalk)
        if (known.emplace(problem.uiOffset, problem.szPath, problem.szMessage).second)
            lsProblems.push_back(std::move(problem));
    std::stable_sort(lsProblems.begin(), lsProblems.end(),
                     [](const DumpProblem& a, const DumpProblem& b)
                     { return a.uiOffset < b.uiOffset; });
    return lsProblems;
}

std::vector<DumpProblem> VerifyChunkFile(const std::vector<uint8_t>& bytes,
                                         std::vector<DumpProblem>* pNotes)
{
    return VerifyChunkFile(bytes.data(), bytes.size(), pNotes);
}

} // namespace veltrask
