// The header checks shared by the decoder and the verifier's own walk: both report a
// structural fault in the same words at the same offset, so the verifier can merge them.
#include "decodeinternal.h"

#include <algorithm>
#include <cstdio>

namespace veltrask
{

namespace
{
// Checks chunk headers and end tokens against the bytes of the file and records each mismatch as a
// problem at the offset of the word concerned. A chunk is a token, a length, a depth, the payload
// and the token again; the length covers all of it, so 16 is the least. The root and the
// sub-chunks have separate checks, which also work out how much of a damaged chunk can still be
// used. Smaller helpers name siblings, recognise the start of a chunk and print bytes.
// ForEachEntity walks the file again to hand entities to a callback.
std::string Quoted(uint32_t uiToken)
{
    std::string szText = TokenText(uiToken);
    return szText.compare(0, 2, "0x") == 0 ? szText : "'" + szText + "'";
}

// Enough of a header at uiOffset to believe that a chunk starts there.
bool PlausibleHeader(const ChunkCursor& raw, uint64_t uiOffset, uint64_t uiEnd, uint32_t uiDepth)
{
    // The first test guards the subtraction, which is unsigned and would wrap if uiOffset lay
    // behind uiEnd.
    if (uiOffset > uiEnd || uiEnd - uiOffset < 16)
        return false;
    uint32_t uiLength = raw.WordAt(uiOffset + 4);
    // The token is not looked at: the depth, the shape of the length and the room left decide.
    return raw.WordAt(uiOffset + 8) == uiDepth && uiLength >= 16 && uiLength % 4 == 0 &&
           uiLength <= uiEnd - uiOffset;
}

// How far the search for a misplaced end token looks on either side of the stored end.
constexpr uint32_t uiEndTokenSearchWords = 64;
} // namespace

void AddProblem(std::vector<DumpProblem>& lsProblems, uint64_t uiOffset, const std::string& szPath,
                const std::string& szMessage, bool bStructural)
{
    DumpProblem problem;
    problem.uiOffset = uiOffset;
    problem.szPath = szPath;
    problem.szMessage = szMessage;
    problem.bStructural = bStructural;
    lsProblems.push_back(std::move(problem));
}

// Must be called once for each sibling, in file order, with one object per parent, as the index is
// the number of earlier siblings with the same token. The first gets the plain path, the second
// "[1]" and the third "[2]".
std::string SiblingNames::Next(const std::string& szParentPath, uint32_t uiToken)
{
    size_t uiIndex = m_seen[uiToken]++;
    std::string szPath =
        szParentPath.empty() ? TokenText(uiToken) : szParentPath + "/" + TokenText(uiToken);
    if (uiIndex > 0)
        szPath += "[" + std::to_string(uiIndex) + "]";
    return szPath;
}

RootCheck CheckRootHeader(const ChunkCursor& raw, std::vector<DumpProblem>& lsProblems)
{
    RootCheck check;
    // The magic takes bytes 0 to 3, the token 4, the length 8 and the depth 12. The magic must be
    // there already, as the message subtracts its 4 bytes from the size.
    if (raw.Size() < 16)
    {
        AddProblem(lsProblems, 4, "file",
                   "the file ends inside the root chunk's header (" +
                       std::to_string(raw.Size() - 4) + " bytes after the magic)",
                   true);
        return check;
    }
    check.uiToken = raw.WordAt(4);
    check.uiLength = raw.WordAt(8);
    check.uiDepth = raw.WordAt(12);
    std::string szPath = TokenText(check.uiToken);
    // A wrong token or depth does not end the check, since the length may still be good.
    if (check.uiToken != tokenChunkFile)
        AddProblem(lsProblems, 4, szPath, "root token " + Quoted(check.uiToken) + " is not 'CHNK'",
                   true);
    if (check.uiDepth != 0)
        AddProblem(lsProblems, 12, szPath,
                   "depth " + std::to_string(check.uiDepth) + " but the chunk is nested at depth 0",
                   true);

    // The root's length counts from behind the magic, so it is compared with the size less 4.
    uint64_t uiAvailable = raw.Size() - 4;
    bool bShape = check.uiLength >= 16 && check.uiLength % 4 == 0;
    bool bInside = bShape && check.uiLength <= uiAvailable;
    if (!bShape)
        AddProblem(lsProblems, 8, szPath,
                   "length " + std::to_string(check.uiLength) +
                       " is not a chunk length (a multiple of 4, at least 16)",
                   true);
    else if (!bInside)
        AddProblem(lsProblems, 8, szPath,
                   "length " + std::to_string(check.uiLength) + " but the file holds only " +
                       std::to_string(uiAvailable) + " bytes after the magic",
                   true);
    else if (check.uiLength < uiAvailable)
        AddProblem(lsProblems, 4 + uint64_t(check.uiLength), "file",
                   std::to_string(uiAvailable - check.uiLength) +
                       " bytes after the end of the root chunk",
                   true);

    check.bLengthFits = bInside;
    // The 4 added is the magic and the 4 taken off is the end token: a length of 100 puts the end
    // of the payload at offset 100.
    if (bInside)
        check.uiPayloadEnd = 4 + uint64_t(check.uiLength) - 4;
    else
    {
        // Without a usable length the payload runs to the last whole word of the file, or
        // to the word before it when that one is the root's end token (a damaged length
        // in a file that is otherwise complete).
        uint64_t uiEnd = 4 + (uiAvailable & ~uint64_t(3));
        // Below 20 there is no room for an end token behind the 16 bytes of magic and header. In a
        // file of 43 bytes uiEnd is 40 and the word at 36 is tested.
        uint32_t uiLast = uiEnd >= 20 ? raw.WordAt(uiEnd - 4) : 0;
        // The expected token is accepted as well, because the token in the header may be damaged
        // too.
        bool bEndToken = uiLast == check.uiToken || uiLast == tokenChunkFile;
        check.uiPayloadEnd = bEndToken ? uiEnd - 4 : uiEnd;
    }
    // The payload starts at 16, so an end of exactly 16 is an empty payload and still readable.
    check.bReadable = check.uiPayloadEnd >= 16;
    // With an unusable length the place of the end token is not known, so it is not checked.
    if (bInside)
    {
        uint32_t uiEndToken = raw.WordAt(4 + uint64_t(check.uiLength) - 4);
        if (uiEndToken != check.uiToken)
            AddProblem(lsProblems, 4 + uint64_t(check.uiLength) - 4, szPath,
                       "end token " + Quoted(uiEndToken) + " does not repeat " +
                           Quoted(check.uiToken),
                       true);
    }
    return check;
}

// Returns the header words, whether the chunk is sound, and a usable length when one can be found.
// At most one problem about the length or end token is added, besides one about the depth.
// uiOffset must not lie behind uiEnd.
HeaderCheck CheckSubChunkHeader(const ChunkCursor& raw, uint64_t uiOffset, uint64_t uiEnd,
                                uint32_t uiExpectedDepth, const std::string& szPath,
                                const std::string& szParentPath,
                                std::vector<DumpProblem>& lsProblems)
{
    HeaderCheck check;
    uint64_t uiLeft = uiEnd - uiOffset;
    if (uiLeft < 16)
    {
        // Reported under the parent's path, since these bytes cannot be a chunk with a path of its
        // own.
        AddProblem(lsProblems, uiOffset, szParentPath,
                   std::to_string(uiLeft) + " bytes after the last chunk, too few for a chunk",
                   true);
        return check;
    }
    check.uiToken = raw.WordAt(uiOffset);
    check.uiLength = raw.WordAt(uiOffset + 4);
    check.uiDepth = raw.WordAt(uiOffset + 8);

    // A wrong depth makes the chunk unsound but does not end the check: its length may still lead
    // to the next sibling.
    bool bDepthOk = check.uiDepth == uiExpectedDepth;
    if (!bDepthOk)
        AddProblem(lsProblems, uiOffset + 8, szPath,
                   "depth " + std::to_string(check.uiDepth) + " but the chunk is nested at depth " +
                       std::to_string(uiExpectedDepth),
                   true);

    bool bShape = check.uiLength >= 16 && check.uiLength % 4 == 0;
    if (!bShape)
    {
        AddProblem(lsProblems, uiOffset + 4, szPath,
                   "length " + std::to_string(check.uiLength) +
                       " is not a chunk length (a multiple of 4, at least 16)",
                   true);
        // Without a believable length there is no place to search around, so no usable length is
        // set.
        return check;
    }
    bool bInside = check.uiLength <= uiLeft;
    // Read only when the length stays inside the parent; otherwise the word could lie outside the
    // data.
    uint32_t uiEndToken = bInside ? raw.WordAt(uiOffset + check.uiLength - 4) : 0;
    if (bInside && uiEndToken == check.uiToken)
    {
        check.bSound = bDepthOk;
        check.uiUsableLength = check.uiLength;
        return check;
    }

    // The end token is not where the length says. When a sibling (or the parent's end)
    // follows that place, the length is right and the end token is wrong; otherwise look
    // for the token near the stored end: then the length is wrong.
    if (bInside && (uiOffset + check.uiLength == uiEnd ||
                    PlausibleHeader(raw, uiOffset + check.uiLength, uiEnd, uiExpectedDepth)))
    {
        AddProblem(lsProblems, uiOffset + check.uiLength - 4, szPath,
                   "end token " + Quoted(uiEndToken) + " does not repeat " + Quoted(check.uiToken),
                   true);
        // The length can be used to step on, but bSound is left unset.
        check.uiUsableLength = check.uiLength;
        return check;
    }
    // Goes outward a word at a time, up to 256 bytes each way, and takes the nearest match. With a
    // stored length of 100 and the token at the end of 92 bytes, it tries 96, 104 and then 92.
    for (uint32_t uiStep = 1; uiStep <= uiEndTokenSearchWords; ++uiStep)
    {
        for (int iSign : {-1, 1})
        {
            // Signed and 64 bits wide, so that stepping back from a small length goes below zero
            // instead of wrapping.
            int64_t iCandidate = int64_t(check.uiLength) + iSign * int64_t(uiStep) * 4;
            if (iCandidate < 16 || uint64_t(iCandidate) > uiLeft)
                continue;
            uint64_t uiCandidateEnd = uiOffset + uint64_t(iCandidate);
            if (raw.WordAt(uiCandidateEnd - 4) != check.uiToken)
                continue;
            // The same word can occur inside a payload by chance, so a match counts only when the
            // parent ends there or another header follows.
            if (uiCandidateEnd != uiEnd &&
                !PlausibleHeader(raw, uiCandidateEnd, uiEnd, uiExpectedDepth))
                continue;
            AddProblem(lsProblems, uiOffset + 4, szPath,
                       "length " + std::to_string(check.uiLength) + " but its end token " +
                           Quoted(check.uiToken) + " is at offset " +
                           std::to_string(uiCandidateEnd - 4) + " (length " +
                           std::to_string(iCandidate) + ")",
                       true);
            check.uiUsableLength = uint32_t(iCandidate);
            return check;
        }
    }
    // Nothing near the stored end fits, so the message tells which of the two cases it was and no
    // usable length is set.
    if (!bInside)
        AddProblem(lsProblems, uiOffset + 4, szPath,
                   "length " + std::to_string(check.uiLength) + " reaches past the end of " +
                       szParentPath + " (" + std::to_string(uiLeft) + " bytes left)",
                   true);
    else
        AddProblem(lsProblems, uiOffset + check.uiLength - 4, szPath,
                   "end token " + Quoted(uiEndToken) + " does not repeat " + Quoted(check.uiToken),
                   true);
    return check;
}

// Either sign is enough: a token made of capitals and digits, even if the rest of the header is
// damaged, or a believable header at depth 1, even if the token is.
bool StartsWithChunk(const ChunkCursor& raw, uint64_t uiOffset, uint64_t uiEnd)
{
    if (uiOffset > uiEnd || uiEnd - uiOffset < 16)
        return false;
    uint32_t uiToken = raw.WordAt(uiOffset);
    bool bTokenText = true;
    for (int iShift = 24; iShift >= 0; iShift -= 8)
    {
        char c = char((uiToken >> iShift) & 0xFF);
        bTokenText = bTokenText && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    return bTokenText || PlausibleHeader(raw, uiOffset, uiEnd, 1);
}

std::string HexView(const ChunkCursor& raw, uint64_t uiOffset, uint64_t uiSize, uint64_t uiMax)
{
    std::string szText;
    // An offset at or behind the end of the file gives 0 bytes and so an empty text.
    uint64_t uiAvailable = uiOffset < raw.Size() ? raw.Size() - uiOffset : 0;
    uiSize = std::min(uiSize, uiAvailable);
    uint64_t n = std::min(uiSize, uiMax);
    for (uint64_t i = 0; i < n; ++i)
    {
        // Two digits and the closing zero fit in 4.
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02x", raw.ByteAt(uiOffset + i));
        if (i > 0)
            szText += ' ';
        szText += buffer;
    }
    // The dots stand for bytes that exist but were left out. A request that runs past the end of
    // the file gets none for the missing part.
    if (uiSize > n)
        szText += " ...";
    return szText;
}

} // namespace veltrask

namespace veltrask
{

namespace
{
// Moves a cursor into the chunk that starts at uiTarget: from the root, into each chunk that
// holds the offset, over each one before it. False when a step fails (never for a chunk
// the decoder has entered: the headers on the way were sound).
bool EnterChunkAt(ChunkCursor& cursor, const FileView& view, uint64_t uiTarget)
{
    // The root is entered up to the payload end found earlier, because its stored length may be
    // unusable.
    if (!cursor.ReadMagic() || !cursor.EnterRootUpTo(view.uiRootPayloadEnd))
        return false;
    while (cursor.Depth() < 2 || cursor.ChunkOffset() != uiTarget)
    {
        // Offset and length are taken before Enter, which moves the cursor on.
        uint64_t uiOffset = cursor.Offset();
        uint64_t uiLength = cursor.WordAt(uiOffset + 4);
        if (!cursor.Enter())
            return false;
        // The target is this chunk or lies inside it, so the cursor stays in; the loop condition
        // tells the two apart.
        if (uiTarget >= uiOffset && uiTarget < uiOffset + uiLength)
            continue;
        if (!cursor.SkipRest() || !cursor.Leave())
            return false;
    }
    return true;
}
} // namespace

// Calls visit for the entities that wanted picks, with an index that runs on over all objects
// chunks and also counts entities not picked. A step that fails ends the whole walk, not just the
// current chunk. wanted may be asked twice about one index and must answer the same.
void ForEachEntity(const FileView& view, const DumpScene& scene,
                   const std::function<bool(uint64_t)>& wanted,
                   const std::function<void(uint64_t, const DumpEntity&)>& visit, EntityRead eRead)
{
    uint64_t uiIndex = 0;
    std::vector<DumpProblem> lsDropped;
    for (const DumpScene::ObjectsChunk& objects : scene.lsObjectChunks)
    {
        ChunkCursor cursor = view.pFile->Restarted();
        if (!EnterChunkAt(cursor, view, objects.uiOffset))
            return;
        SiblingNames names;
        // Ends by the number of entities recorded for the chunk, not by its bytes; chunks of other
        // kinds are passed over without counting.
        for (uint64_t uiFound = 0; uiFound < objects.uiEntities;)
        {
            uint64_t uiOffset = cursor.Offset();
            uint32_t uiToken = 0;
            if (!cursor.Enter(&uiToken))
                return;
            // Also called for chunks that are not entities, so that each sibling is named in turn.
            std::string szPath = names.Next(objects.szPath, uiToken);
            if (uiToken == tokenEntity)
            {
                if (wanted(uiIndex) && eRead != EntityRead::full)
                {
                    // What DecodeEntity reads first, each value when the ones before it and
                    // itself fit: the type, the dynamic flag, the name.
                    DumpEntity entity;
                    entity.szPath = szPath;
                    entity.uiOffset = uiOffset;
                    // A name that cannot be read whole is cleared, so that visit does not get part
                    // of one.
                    if (cursor.ReadUInt(entity.uiType) && cursor.ReadUInt(entity.uiDynamic) &&
                        eRead == EntityRead::name && cursor.Left() >= 4 &&
                        !cursor.ReadString(entity.szName))
                        entity.szName.clear();
                    // Called even if a read failed; the entity then holds what was read before
                    // that.
                    visit(uiIndex, entity);
                }
                else if (wanted(uiIndex))
                {
                    DumpChunk chunk;
                    chunk.uiToken = uiToken;
                    chunk.uiOffset = uiOffset;
                    chunk.szPath = szPath;
                    DumpEntity entity;
                    entity.szPath = szPath;
                    // Problems found on this walk go to a list that is emptied after each entity,
                    // and the decoded fields end with chunk. Just the entity reaches visit.
                    FieldReader r(cursor, szPath, lsDropped);
                    DecodeEntity(r, chunk, entity);
                    lsDropped.clear();
                    visit(uiIndex, entity);
                }
                ++uiIndex;
                ++uiFound;
            }
            // Skips what the read left over, so an entity read in part does not shift the next
            // one.
            if (!cursor.SkipRest() || !cursor.Leave())
                return;
        }
    }
}

} // namespace veltrask
