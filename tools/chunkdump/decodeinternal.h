// The pieces of the decoder that its source files share: the header checks, the field
// reader over the cursor's current chunk, and the payload decoders. Every byte is read
// through one ChunkCursor (chunkcursor.h); the header checks look at the words of a header
// with its WordAt() before the cursor enters the chunk, so that a damaged header is
// described in full and the walk can go on where a length still leads to the next sibling.
#pragma once

#include "chunkdump.h"
#include "veltrask/chunkcursor.h"
#include "veltrask/formattables.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veltrask
{

// --- headers ---

void AddProblem(std::vector<DumpProblem>& lsProblems, uint64_t uiOffset, const std::string& szPath,
                const std::string& szMessage, bool bStructural = false);

// "CHNK/SCEN[1]": the sibling index is added when an earlier sibling has the same token.
class SiblingNames
{
public:
    std::string Next(const std::string& szParentPath, uint32_t uiToken);

private:
    std::map<uint32_t, size_t> m_seen; // siblings so far, by token
};

// The root chunk: its problems and the part of the file its payload can be read from.
// When the stored length does not fit the file (a truncated or damaged file), the payload
// is taken to run to the end of the file (see CheckRootHeader).
struct RootCheck
{
    bool bReadable = false;    // a payload of whole words starts at offset 16
    bool bLengthFits = false;  // the stored length is a chunk length inside the file
    uint64_t uiPayloadEnd = 0; // one past the payload's last byte, inside the file
    uint32_t uiToken = 0, uiLength = 0, uiDepth = 0; // as stored
};
RootCheck CheckRootHeader(const ChunkCursor& raw, std::vector<DumpProblem>& lsProblems);

// A sub-chunk header at uiOffset inside a parent whose payload (sub-chunks) ends at uiEnd.
struct HeaderCheck
{
    bool bSound = false; // length, depth and end token all hold: the cursor can enter it
    // A length by which the next sibling can be found (the stored one, or the one its end
    // token shows when only the length is wrong); 0 when the rest of the parent is lost.
    uint32_t uiUsableLength = 0;
    uint32_t uiToken = 0, uiLength = 0, uiDepth = 0; // as stored
};
HeaderCheck CheckSubChunkHeader(const ChunkCursor& raw, uint64_t uiOffset, uint64_t uiEnd,
                                uint32_t uiExpectedDepth, const std::string& szPath,
                                const std::string& szParentPath,
                                std::vector<DumpProblem>& lsProblems);

// True when the first value of a root's payload is a chunk header rather than the version
// float of an object file.
bool StartsWithChunk(const ChunkCursor& raw, uint64_t uiOffset, uint64_t uiEnd);

// Hex of up to uiMax of the uiSize bytes at uiOffset, "00 01 ff", with " ..." when there
// are more; bytes past the end of the file are not shown.
std::string HexView(const ChunkCursor& raw, uint64_t uiOffset, uint64_t uiSize, uint64_t uiMax);

// --- decoding one chunk's payload ---

// A code and its name; the field shows the title.
using CodeName = FormatName;

// Reads the values of the cursor's current chunk into fields. The first read that does not
// fit is reported, and every later read of the chunk is refused silently.
class FieldReader
{
public:
    FieldReader(ChunkCursor& cursor, const std::string& szPath,
                std::vector<DumpProblem>& lsProblems);

    bool Ok() const { return !m_bFailed; }
    uint32_t Left() const { return m_cursor.Left(); }
    uint64_t Offset() const { return m_cursor.Offset(); }
    const std::string& Path() const { return m_szPath; }
    // The record being read ("camera[1]"), named in the messages; empty between records.
    void SetRecord(const std::string& szRecord) { m_szRecord = szRecord; }

    bool UInt(std::vector<DumpField>& lsOut, const char* szName, uint32_t* pValue = nullptr);
    bool Int(std::vector<DumpField>& lsOut, const char* szName, int32_t* pValue = nullptr);
    bool Float(std::vector<DumpField>& lsOut, const char* szName, float* pValue = nullptr);
    bool String(std::vector<DumpField>& lsOut, const char* szName, std::string* pValue = nullptr);
    // An enumerated value: unknown values are kept and reported, unless bQuiet.
    bool Code(std::vector<DumpField>& lsOut, const char* szName, const CodeName* pNames,
              size_t uiNames, uint32_t* pValue = nullptr, bool bQuiet = false);
    template <size_t n>
    bool Code(std::vector<DumpField>& lsOut, const char* szName, const FormatNames<n>& names,
              uint32_t* pValue = nullptr, bool bQuiet = false)
    {
        return Code(lsOut, szName, names.aNames, n, pValue, bQuiet);
    }
    // A list of uiCount floats.
    bool Floats(std::vector<DumpField>& lsOut, const char* szName, int iCount,
                float* pValues = nullptr);
    // Twelve floats as three rows of four.
    bool Matrix(std::vector<DumpField>& lsOut, const char* szName);
    // The next value without reading it; 0 when none is left.
    uint32_t Peek() const
    {
        uint32_t uiValue = 0;
        return m_cursor.PeekUInt(uiValue) ? uiValue : 0;
    }

    // Reports a fault at the current offset and refuses every later read.
    void Fail(const std::string& szMessage);
    // Reports a finding at an offset; reading goes on.
    void Note(uint64_t uiOffset, const std::string& szMessage);
    // True when uiCount items of uiItemSize bytes can still fit; else Fail.
    bool CountFits(uint64_t uiCount, uint64_t uiItemSize, const char* szWhat);
    // True when a value of uiBytes named szName still fits; else Fail.
    bool Need(uint32_t uiBytes, const char* szName);

private:
    std::string Prefix() const;

    ChunkCursor& m_cursor;
    std::string m_szPath;
    std::string m_szRecord;
    std::vector<DumpProblem>& m_lsProblems;
    bool m_bFailed = false;
};

DumpField MakeGroup(const std::string& szName, uint64_t uiOffset);

// The payload decoders; each reads what it can of the current chunk into chunk.lsFields.
void DecodeHead(FieldReader& r, DumpChunk& chunk, DumpScene& scene);
int64_t DecodeCameras(FieldReader& r, DumpChunk& chunk, bool& bComplete);
int64_t DecodeFogs(FieldReader& r, DumpChunk& chunk, bool& bComplete);
int64_t DecodeSplines(FieldReader& r, DumpChunk& chunk, bool& bComplete);
int64_t DecodeNullObjects(FieldReader& r, DumpChunk& chunk, bool& bComplete);
void DecodeEntity(FieldReader& r, DumpChunk& chunk, DumpEntity& entity);
void DecodeDefaults(FieldReader& r, DumpChunk& chunk);
void DecodeTreeHeader(FieldReader& r, DumpChunk& chunk, DumpTree& tree);

// --- finding entities again (structure.cpp) ---

// The file as the decoder walks it: what a second cursor needs to find a chunk again.
struct FileView
{
    const ChunkCursor* pFile = nullptr; // any cursor over the file's bytes
    uint64_t uiRootPayloadEnd = 0;      // where the decoder took the root's payload to end
};

// The entities of the scene's 'OBJS' chunks decoded so far, again, one at a time and in
// file order: wanted(i) says whether the entity of index i in the scene is decoded (by
// DecodeEntity, its findings dropped: the decoder has reported them) and handed to
// visit(i, entity). Only chunks the decoder has entered are read, so every header on the
// way is sound. Memory: one entity, whatever their number. The offset and the path are
// always set; eRead says what else is read (as DecodeEntity would read it).
enum class EntityRead
{
    kind, // the type and the dynamic flag
    name, // those and the name
    full, // all that DecodeEntity reads
};
void ForEachEntity(const FileView& view, const DumpScene& scene,
                   const std::function<bool(uint64_t)>& wanted,
                   const std::function<void(uint64_t, const DumpEntity&)>& visit,
                   EntityRead eRead = EntityRead::full);

// The names of the entities that a tree's index table names: its indices below the
// scene's entity count, in increasing order, each with its entity's name, found again in
// the file through view. Sized by the index table, whatever the number of entities.
struct EntityNames
{
    std::vector<uint32_t> lsIndices;
    std::vector<std::string> lsNames;

    const std::string* Find(uint32_t uiIndex) const; // null when not named
};
EntityNames NamesOfIndices(const DumpTree& tree, const DumpScene& scene, const FileView& view);

// Reads the tables of the tree's data chunk (the chunk's fields "inner nodes", "leaves",
// "indices") into tree; the returned source produces their fields (it refers to tree, which
// must outlive it, as must scene and view), and then the fields it is given with SetTail().
// The leaves' entities are named by the entities the scene holds when the fields are first
// made (the ones before the tables), found again through view. Null when the
// tree's header is incomplete: then there are no tables.
class TreeTables : public DumpFieldSource
{
public:
    void SetTail(std::vector<DumpField> lsTail) { m_lsTail = std::move(lsTail); }

protected:
    std::vector<DumpField> m_lsTail;
};
std::unique_ptr<TreeTables> DecodeTreeData(FieldReader& r, DumpChunk& chunk, DumpTree& tree,
                                           const DumpScene& scene, const FileView& view);
// The fields a source produces, as DumpFields.
std::vector<DumpField> ProducedFields(const DumpFieldSource& source);

// --- the checks between chunks (checks.cpp) ---

// Problems go to lsProblems; what is legal but worth a look to lsNotes.
void CheckScene(const DumpScene& scene, const FileView& view, std::vector<DumpProblem>& lsProblems,
                std::vector<DumpProblem>& lsNotes);
void CheckObjectFile(const DumpScene& object, std::vector<DumpProblem>& lsProblems);
void CheckTree(const DumpTree& tree, const DumpScene& scene, std::vector<DumpProblem>& lsProblems);

// The title of a code; null when it has none.
const char* CodeNameOf(const CodeName* pNames, size_t uiNames, uint32_t uiCode);
template <size_t n> const char* CodeNameOf(const FormatNames<n>& names, uint32_t uiCode)
{
    const FormatName* pName = names.ByCode(uiCode);
    return pName ? pName->szTitle : nullptr;
}

} // namespace veltrask
