// chunkdump: shows, checks and draws the chunk files that veltrask writes.
//
// The data flow, one stage per source file:
//   decode.cpp      DecodeChunkFile: walks the chunk tree with a ChunkCursor (the one reader
//                   of every byte) and decodes every known chunk into named fields
//   records.cpp     the payload decoders: 'HEAD', cameras, fog, splines, null objects,
//                   entities, 'DFLT', the tree chunks
//   checks.cpp      what must hold between chunks: 'HEAD' counts against the sets and the
//                   entities, the order of a 'SCEN' chunk, the tree tables, by the shared
//                   scene-chunk rules (formattables.h); legal but notable counts are notes
//   treeregions.cpp the box of every tree node, by the builders' rule (treechildbox.h); the
//                   tables of the tree chunks, as fields produced as they are written
//   verify.cpp      VerifyChunkFile: the decoder's findings plus a walk over the headers
//                   that goes on past structural faults
//   text.cpp, json.cpp, svg.cpp, html.cpp   the renderers (jsonvalues.h: the JSON values
//                   that the JSON dump and the HTML page share; web/: the page's template)
//   cli.cpp         RunChunkdump: the command line
//
// Everything here reads files that may be truncated, corrupted or hostile: no read
// leaves the file, no allocation follows an unchecked length, and every fault becomes a
// DumpProblem instead of an exception.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace veltrask
{

class ChunkCursor;

// --- the decoded file ---

// One decoded value or group of values.
struct DumpField
{
    enum class Kind
    {
        UInt,   // an unsigned 32-bit value
        Int,    // a signed 32-bit value
        Float,  // a 32-bit float, kept as its bits
        String, // a padded string (or a four-character name), raw bytes
        Code,   // an enumerated value or a flag word: uiBits and its name in szText
        Group,  // named sub-fields (a record, a block)
        List,   // unnamed items
        Hex,    // raw bytes shown as hex in szText (unknown or undecodable payload)
    };

    std::string szName; // empty for the items of a list
    Kind eKind = Kind::Group;
    uint32_t uiBits = 0;               // UInt, Int, Float, Code
    bool bHexCode = false;             // Code: shown in hex (flag words)
    std::string szText;                // String: the value; Code: its name; Hex: the bytes
    uint64_t uiOffset = 0;             // where the field starts in the file
    std::vector<DumpField> lsChildren; // Group, List

    float AsFloat() const;
    int32_t AsInt() const { return int32_t(uiBits); }
    // The child of a group by name, or a list item by "[i]"; paths join with '/':
    // "common/custom box/min" or "levels/[1]/file". Null when absent.
    const DumpField* Find(const std::string& szPath) const;
};

// Receives fields that a chunk produces as they are written instead of holding them (the
// tables of a tree chunk, whose fields would take many times the chunk): whole fields, and
// long lists item by item.
class DumpFieldVisitor
{
public:
    virtual ~DumpFieldVisitor() = default;
    virtual void Field(const DumpField& field) = 0;
    // A list named list.szName at list.uiOffset (its lsChildren empty); its items follow,
    // then EndList(). bInline: every item is a value or a list of values (or there is none).
    virtual void BeginList(const DumpField& list, bool bInline) = 0;
    virtual void Item(const DumpField& item) = 0;
    virtual void EndList() = 0;
};
class DumpFieldSource
{
public:
    virtual ~DumpFieldSource() = default;
    // The fields in order; the same every time.
    virtual void Produce(DumpFieldVisitor& visitor) const = 0;
};

struct DumpChunk
{
    uint32_t uiToken = 0;
    uint64_t uiOffset = 0; // of the token, from the start of the file
    uint32_t uiLength = 0; // as stored
    uint32_t uiDepth = 0;  // as stored
    bool bKnown = false;   // decoded by its token and place; else a hex view
    std::string szPath;    // "CHNK/SCEN[1]/BSTR": a sibling's index when it is not the first
    std::vector<DumpField> lsFields;
    // Only while a sink sees the chunk, and then instead of lsFields (which is empty): its
    // fields, produced as they are written.
    const DumpFieldSource* pFieldSource = nullptr;
    std::vector<DumpChunk> lsChildren;

    const DumpField* Find(const std::string& szPath) const;
    // Direct children with this token, in file order.
    std::vector<const DumpChunk*> Children(uint32_t uiToken) const;
};

struct DumpProblem
{
    uint64_t uiOffset = 0;
    std::string szPath; // the chunk it concerns; "file" outside every chunk
    std::string szMessage;
    bool bStructural = false; // about headers, lengths, depths and end tokens

    // "offset 1184, CHNK/SCEN[1]/BSTR: table size 52 but BSPD payload is 48"
    std::string Text() const;
};

// What the checks and the picture need of one entity of an 'OBJS' chunk.
struct DumpEntity
{
    uint32_t uiType = 0;
    uint32_t uiDynamic = 0;
    std::string szName;
    bool bHasBox = false; // the common block was read up to the custom box
    float afBoxMin[3] = {0, 0, 0};
    float afBoxMax[3] = {0, 0, 0};
    uint64_t uiOffset = 0; // of the 'ENTY' chunk
    std::string szPath;
};

// A 'BSTR' or 'OCTR' chunk and its tables.
struct DumpTree
{
    bool bOctree = false;
    std::string szPath;
    uint64_t uiOffset = 0;        // of the tree chunk
    bool bHeaderComplete = false; // box and the four counts were read
    float afBoxMax[3] = {0, 0, 0};
    float afBoxMin[3] = {0, 0, 0};
    uint32_t uiNodeCount = 0, uiLeafCount = 0, uiIndexCount = 0, uiTableSize = 0;
    uint64_t uiTableSizeOffset = 0;
    bool bHasData = false; // the 'BSPD' / 'OCTD' chunk exists
    std::string szDataPath;
    uint64_t uiDataOffset = 0;
    uint32_t uiDataPayload = 0;
    bool bTablesComplete = false;    // every entry the counts promise was read
    std::vector<int32_t> lsChildren; // uiNodeCount x (2 or 8) child numbers
    std::vector<uint32_t> lsLeafCount, lsLeafFirst;
    std::vector<uint32_t> lsIndices;
    uint64_t uiNodeTableOffset = 0, uiLeafTableOffset = 0, uiIndexTableOffset = 0;

    uint32_t Arity() const { return bOctree ? 8 : 2; }
};

// One 'SCEN' chunk, or the root of an object file, as the checks see it.
struct DumpScene
{
    std::string szPath;
    uint64_t uiOffset = 0;
    bool bObjectFile = false;
    // Every chunk below was entered: no damaged header cut the walk short. The checks
    // between chunks run only then, since a skipped chunk would show as missing.
    bool bWalkComplete = true;
    bool bHasHead = false;
    uint64_t uiHeadOffset = 0;
    std::string szHeadPath;
    bool bHasVersion = false; // the version float was read
    uint32_t uiVersionBits = 0;
    std::string szName;
    int32_t iChunkType = 0;
    // camera, fog, spline, null object, entity, light, effect counts; iHeadCountsRead
    // says how many of them the 'HEAD' chunk held.
    int32_t aiCounts[7] = {0, 0, 0, 0, 0, 0, 0};
    uint64_t auiCountOffsets[7] = {0, 0, 0, 0, 0, 0, 0};
    int iHeadCountsRead = 0;
    // Records found in 'CAMS', 'FOGS', 'SPLN', 'NULO' (-1: chunk absent).
    int64_t aiRecords[4] = {-1, -1, -1, -1};
    bool abRecordsComplete[4] = {false, false, false, false};
    bool bHasObjects = false;
    std::string szObjectsPath;
    uint64_t uiObjectsOffset = 0;
    // Every entity, in file order, when the whole file is decoded (DecodeChunkFile without a
    // sink); a decoding into a sink keeps at most the first two (what the checks of an
    // object file name). The checks and the tree's fields find the entities again in the
    // file (lsObjectChunks), so that their memory does not grow with the entities.
    std::vector<DumpEntity> lsEntities;
    uint64_t uiEntityCount = 0; // every entity decoded, whether kept or not
    // The models (of the model type), lights and effects among them.
    int64_t iHeldModels = 0, iHeldLights = 0, iHeldEffects = 0;
    // Each 'OBJS' chunk of the scene and the entities decoded from it.
    struct ObjectsChunk
    {
        uint64_t uiOffset = 0;
        std::string szPath;
        uint64_t uiEntities = 0;
    };
    std::vector<ObjectsChunk> lsObjectChunks;
    std::vector<DumpTree> lsTrees;
    // Tokens of the direct children in file order, with their offsets.
    std::vector<uint32_t> lsChildTokens;
    std::vector<uint64_t> lsChildOffsets;
};

enum class DumpFileKind
{
    NotChunkFile, // no magic
    Empty,        // a root chunk with nothing in it
    Scene,
    Object,
    Other, // a chunk file holding neither scenes nor an object
};

struct DumpFile
{
    std::string szSource; // the file's name when it was read from one (shown in JSON)
    uint64_t uiFileSize = 0;
    bool bMagic = false; // either byte order of "CHNK"
    bool bBigEndian = true;
    bool bHasRoot = false;
    DumpFileKind eKind = DumpFileKind::NotChunkFile;
    DumpChunk root;
    // Where the decoder took the root's payload to end (a truncated file's root ends with
    // the file): for finding chunks again in the file.
    uint64_t uiRootPayloadEnd = 0;
    std::vector<DumpScene> lsScenes;
    std::vector<DumpProblem> lsProblems;
    // What is legal but worth a look: counts of entities the converter's rules leave out.
    std::vector<DumpProblem> lsNotes;
};

// Receives the chunks of a file as the decoder finishes them, in file order: Open() when a
// chunk's fields are complete (before its sub-chunks), Close() after its last sub-chunk.
// The chunks are dropped after Close() (the root after the last one), so that memory
// follows the largest chunk, not the file.
class DumpSink
{
public:
    virtual ~DumpSink() = default;
    virtual void Open(const DumpChunk& chunk) = 0;
    virtual void Close(const DumpChunk& chunk) = 0;
};
// Keeps nothing: a decoding for its findings alone (the kind, the scenes, the problems).
class DiscardChunks final : public DumpSink
{
public:
    void Open(const DumpChunk&) override {}
    void Close(const DumpChunk&) override {}
};

// Decodes a whole file. Never throws for any input (only std::bad_alloc escapes). With a
// sink, every chunk goes to it and the returned root holds its fields but no sub-chunks;
// everything else (the kind, the scenes, the problems and notes) is the same.
DumpFile DecodeChunkFile(const uint8_t* pData, size_t uiSize, DumpSink* pSink = nullptr);
DumpFile DecodeChunkFile(const std::vector<uint8_t>& bytes);
// The same for bytes that a cursor reads (at their start), such as a file read through a
// window (ChunkByteSource): what the source throws is passed on.
DumpFile DecodeChunkFile(const ChunkCursor& file, DumpSink* pSink);

// Every problem of the file: what the decoder found, and every structural fault of a walk
// over the headers that continues past damaged chunks. Empty when the file is sound.
// pNotes, when given, gets the decoder's notes.
std::vector<DumpProblem> VerifyChunkFile(const uint8_t* pData, size_t uiSize,
                                         std::vector<DumpProblem>* pNotes = nullptr);
std::vector<DumpProblem> VerifyChunkFile(const std::vector<uint8_t>& bytes,
                                         std::vector<DumpProblem>* pNotes = nullptr);
std::vector<DumpProblem> VerifyChunkFile(const ChunkCursor& file,
                                         std::vector<DumpProblem>* pNotes = nullptr);

// --- tree regions ---

struct DumpBox
{
    float afMin[3];
    float afMax[3];
};

// The box of every node of a tree as its builder derived it from the tree's box (two
// halves along the longest side, or eight octants). Inner nodes first, then leaves, by
// node number; a node the walk from the root does not reach has bReached false.
struct DumpTreeRegions
{
    std::vector<DumpBox> lsNodeBoxes;
    std::vector<bool> lsNodeReached;
    std::vector<DumpBox> lsLeafBoxes;
    std::vector<bool> lsLeafReached;
};
DumpTreeRegions ComputeTreeRegions(const DumpTree& tree);

// --- renderers ---

// The chunk tree, one chunk a line, and every decoded field under its chunk; then the
// problems.
void RenderText(const DumpFile& file, std::ostream& out);
// The same as one JSON document.
void RenderJson(const DumpFile& file, std::ostream& out);
// RenderText and RenderJson of DecodeChunkFile(pData, uiSize) (its szSource szSource),
// written as the chunks are decoded, without the decoded file in memory: a first pass
// through the bytes finds the kind, the problems and the notes, a second one writes the
// chunks. True when the file has no problem.
bool StreamText(const uint8_t* pData, size_t uiSize, std::ostream& out);
bool StreamJson(const uint8_t* pData, size_t uiSize, const std::string& szSource,
                std::ostream& out);
bool StreamText(const ChunkCursor& file, std::ostream& out);
bool StreamJson(const ChunkCursor& file, const std::string& szSource, std::ostream& out);

enum class SvgPlane
{
    XZ,
    XY,
    YZ,
};
// The static part of a main scene as a picture: the tree's box, every leaf's region, the
// models' custom boxes, one colour per leaf. iScene selects the 'SCEN' chunk (0-based,
// every 'SCEN' counted); -1 takes the first one that holds a tree. False (and nothing
// written) when that scene has no tree; szError then says why.
bool RenderSvg(const DumpFile& file, int iScene, SvgPlane ePlane, std::ostream& out,
               std::string& szError);
// The same picture of a file decoded into a sink (summary, which keeps no entities): the
// entities are found again in the file's bytes (a cursor at their start), and only what
// the picture shows of them is kept.
bool RenderSvg(const DumpFile& summary, const ChunkCursor& file, int iScene, SvgPlane ePlane,
               std::ostream& out, std::string& szError);

// An interactive 3D view of the file as one self-contained HTML page (WebGL2, nothing
// loaded from outside): the template of web/ with the file's decoding as JSON in it (the
// same fields as RenderJson). False (and nothing written) when the file holds neither
// scene chunks nor an object; szError then says why.
bool RenderHtml(const DumpFile& file, std::ostream& out, std::string& szError);
// The same page for the file a cursor reads (at its start; szSource its name), written as
// the chunks are decoded, in two passes, without the decoded file in memory. pProblems,
// when given, gets the file's problems.
bool StreamHtml(const ChunkCursor& file, const std::string& szSource, std::ostream& out,
                std::string& szError, std::vector<DumpProblem>* pProblems = nullptr);
// The page's data alone: one JSON document, made safe for a script element.
void RenderHtmlData(const DumpFile& file, std::ostream& out);
// JSON text made safe inside an HTML <script> element: '<', '>', '&', U+2028 and U+2029
// as JSON escapes (backslash, u, four hex digits), so that no text of the file can end the element
// or be read as markup. Valid for any JSON text: those characters can only stand inside its
// strings.
std::string JsonForScript(const std::string& szJson);

// --- formatting shared by the renderers ---

// The shortest decimal text that reads back to the same 32 bits ("1.3", "-0", "1e+30");
// "nan", "inf" and "-inf" for the non-finite values, a NaN other than the default one
// with its bits ("nan(0x7fc00001)").
std::string FormatFloat(float fValue);
// A token as its four characters when they are printable, else as 0x12345678.
std::string TokenText(uint32_t uiToken);
// Quoted, with '"', '\' and every byte outside printable ASCII escaped.
std::string QuoteText(const std::string& szText);

// --- the command line ---

// chunkdump [--json | --verify | --svg OUT.svg [--plane xz|xy|yz] [--scene N]] FILE...
// chunkdump --html OUT.html FILE
// chunkdump --version
// Every file is handled in turn (--svg and --html take one; --svg - and --html - write to
// out; a file named - is standard input). A regular file is read through a window
// (ChunkFileWindow), anything else whole. The text and JSON dumps and the page are written
// as the file is decoded (StreamText, StreamJson, StreamHtml); the picture finds the
// entities again in the file. --verify prints one line per problem
// and note, each starting with "<file>: ", then a summary line per file. A file that
// cannot be read (missing, a directory) is one error line; one that is shortened while it
// is read ends its output with "<file>: the file changed while it was read" on err and
// counts as one with problems. Exit status: 0 when every file
// was decoded (or verified) without a problem (notes do not count), 1 when one has
// problems or cannot be read, 2 for a wrong command line.
int RunChunkdump(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace veltrask
