// The text dump: one line per chunk (token, offset, length, depth), indented by depth, and
// the chunk's fields below it, four columns deeper than the chunk; then the problems and
// the notes.
//
//   CHNK  offset 4, length 1180, depth 0
//     SCEN  offset 16, length 600, depth 1
//       HEAD  offset 28, length 76, depth 2
//           version: 1.3
//           chunk type: 3 (main dynamic)
#include "chunkdump.h"
#include "veltrask/chunkcursor.h"

#include <cstdio>
#include <ostream>

namespace veltrask
{

namespace
{
// Writes a decoded chunk file as indented text, either from a complete DumpFile (RenderText) or
// chunk by chunk while the data is decoded (StreamText). Both ways go through RenderChunkHead for
// a chunk's line and fields, so they share one layout. RenderField asks IsInline whether a field
// fits on its own line: ValueText then supplies the value, otherwise RenderField calls itself for
// the children. TextFields applies the same layout to fields that a source hands over one at a
// time.
bool IsInline(const DumpField& field)
{
    if (field.eKind == DumpField::Kind::Group)
        return false;
    if (field.eKind != DumpField::Kind::List)
        return true;
    // One group at any nesting level puts the whole list on several lines. An empty list passes
    // and prints as "[]".
    for (const DumpField& item : field.lsChildren)
        if (!IsInline(item))
            return false;
    return true;
}

std::string ValueText(const DumpField& field)
{
    // Large enough for either form of a 32-bit code: "4294967295" and "0xffffffff" both take ten
    // characters and a terminator.
    char buffer[32];
    switch (field.eKind)
    {
    case DumpField::Kind::UInt:
        return std::to_string(field.uiBits);
    case DumpField::Kind::Int:
        return std::to_string(field.AsInt());
    case DumpField::Kind::Float:
        return FormatFloat(field.AsFloat());
    case DumpField::Kind::String:
        return QuoteText(field.szText);
    case DumpField::Kind::Code:
        if (field.bHexCode)
            std::snprintf(buffer, sizeof buffer, "0x%02x", field.uiBits);
        else
            std::snprintf(buffer, sizeof buffer, "%u", field.uiBits);
        return std::string(buffer) + " (" + field.szText + ")";
    case DumpField::Kind::Hex:
        return field.szText;
    case DumpField::Kind::List:
    {
        std::string szText = "[";
        // The separator goes before every item but the first, so the items 1 and 2 give "[1, 2]".
        for (size_t i = 0; i < field.lsChildren.size(); ++i)
            szText += (i ? ", " : "") + ValueText(field.lsChildren[i]);
        return szText + "]";
    }
    // A group has no one-line form. RenderField tests IsInline first, so it never asks for one
    // here.
    case DumpField::Kind::Group:
        break;
    }
    return std::string();
}

// Writes one line for an inline field, else a label line with the children two columns deeper. A
// list of groups at column 4 has its "[0]:" at column 6 and that group's members at column 8.
void RenderField(const DumpField& field, const std::string& szLabel, size_t uiIndent,
                 std::ostream& out)
{
    std::string szPad(uiIndent, ' ');
    if (IsInline(field))
    {
        out << szPad << szLabel << ": " << ValueText(field) << "\n";
        return;
    }
    // Only a group can get here empty, because an empty list is already inline.
    if (field.lsChildren.empty())
    {
        out << szPad << szLabel << ": {}\n";
        return;
    }
    out << szPad << szLabel << ":\n";
    for (size_t i = 0; i < field.lsChildren.size(); ++i)
    {
        const DumpField& child = field.lsChildren[i];
        // List items are labelled by position, from "[0]"; members of a group by their own names.
        RenderField(child,
                    field.eKind == DumpField::Kind::List ? "[" + std::to_string(i) + "]"
                                                         : child.szName,
                    uiIndent + 2, out);
    }
}

// Fields as a source makes them, written as RenderField writes the fields it would hold.
class TextFields final : public DumpFieldVisitor
{
public:
    TextFields(size_t uiIndent, std::ostream& out) : m_uiIndent(uiIndent), m_out(out) {}

    void Field(const DumpField& field) override
    {
        RenderField(field, field.szName, m_uiIndent, m_out);
    }
    // The items are not known yet, so the caller decides the layout. To match RenderField it must
    // pass true for an empty list as well: that gives "name: []", while false would leave a bare
    // "name:" line.
    void BeginList(const DumpField& list, bool bInline) override
    {
        m_bInline = bInline;
        // One visitor takes several lists in turn, and each numbers its items from zero.
        m_uiItems = 0;
        m_out << std::string(m_uiIndent, ' ') << list.szName << (bInline ? ": [" : ":\n");
    }
    void Item(const DumpField& item) override
    {
        if (m_bInline)
            m_out << (m_uiItems ? ", " : "") << ValueText(item);
        else
            RenderField(item, "[" + std::to_string(m_uiItems) + "]", m_uiIndent + 2, m_out);
        ++m_uiItems;
    }
    void EndList() override
    {
        if (m_bInline)
            m_out << "]\n";
    }

private:
    size_t m_uiIndent;
    std::ostream& m_out;
    bool m_bInline = false;
    size_t m_uiItems = 0;
};

// A chunk's line and its fields.
void RenderChunkHead(const DumpChunk& chunk, size_t uiIndent, std::ostream& out)
{
    out << std::string(uiIndent, ' ') << TokenText(chunk.uiToken) << "  offset " << chunk.uiOffset
        << ", length " << chunk.uiLength << ", depth " << chunk.uiDepth
        << (chunk.bKnown ? "" : "  (not decoded)") << "\n";
    for (const DumpField& field : chunk.lsFields)
        RenderField(field, field.szName, uiIndent + 4, out);
    // Fields made on demand follow the stored ones in the same column, so a reader sees one run of
    // fields.
    if (chunk.pFieldSource)
    {
        TextFields fields(uiIndent + 4, out);
        chunk.pFieldSource->Produce(fields);
    }
}

void RenderChunk(const DumpChunk& chunk, size_t uiIndent, std::ostream& out)
{
    RenderChunkHead(chunk, uiIndent, out);
    for (const DumpChunk& child : chunk.lsChildren)
        RenderChunk(child, uiIndent + 2, out);
}

// The chunks as the decoder hands them over, two columns deeper per level.
class TextSink final : public DumpSink
{
public:
    explicit TextSink(std::ostream& out) : m_out(out) {}
    // The level rises after the line is written: the first chunk stands at column 0, its child at
    // column 2. Each Open needs its Close, or later siblings would be indented too far.
    void Open(const DumpChunk& chunk) override
    {
        RenderChunkHead(chunk, m_uiLevel * 2, m_out);
        ++m_uiLevel;
    }
    void Close(const DumpChunk&) override { --m_uiLevel; }

private:
    std::ostream& m_out;
    size_t m_uiLevel = 0;
};

const char* KindText(DumpFileKind eKind)
{
    switch (eKind)
    {
    case DumpFileKind::NotChunkFile:
        return "not a chunk file";
    case DumpFileKind::Empty:
        return "empty chunk file";
    case DumpFileKind::Scene:
        return "scene file";
    case DumpFileKind::Object:
        return "object file";
    case DumpFileKind::Other:
        break;
    }
    return "chunk file";
}

void RenderHeadLine(const DumpFile& file, std::ostream& out)
{
    out << KindText(file.eKind) << ", " << file.uiFileSize << " bytes";
    // The byte order is printed only for a file with the magic.
    if (file.bMagic)
        out << ", " << (file.bBigEndian ? "big-endian" : "little-endian");
    out << "\n";
}

void RenderFindings(const DumpFile& file, std::ostream& out)
{
    if (file.lsProblems.empty())
        out << "problems: none\n";
    else
    {
        out << "problems: " << file.lsProblems.size() << "\n";
        for (const DumpProblem& problem : file.lsProblems)
            out << "  " << problem.Text() << "\n";
    }
    // Notes only when there are any: most files have none.
    if (!file.lsNotes.empty())
    {
        out << "notes: " << file.lsNotes.size() << "\n";
        for (const DumpProblem& note : file.lsNotes)
            out << "  " << note.Text() << "\n";
    }
}

} // namespace

void RenderText(const DumpFile& file, std::ostream& out)
{
    RenderHeadLine(file, out);
    if (file.bHasRoot)
        RenderChunk(file.root, 0, out);
    RenderFindings(file, out);
}

bool StreamText(const uint8_t* pData, size_t uiSize, std::ostream& out)
{
    return StreamText(ChunkCursor(pData, uiSize), out);
}

// Decodes twice, so that no chunk tree has to be held in memory: the head line comes first but
// needs the result of a whole decoding. The first pass drops the chunks and keeps the summary; the
// second writes each chunk as it arrives. Returns true when the first pass found no problems;
// notes do not count.
bool StreamText(const ChunkCursor& file, std::ostream& out)
{
    DiscardChunks discard;
    DumpFile summary = DecodeChunkFile(file, &discard);
    RenderHeadLine(summary, out);
    // The second pass gathers its own scenes: this one's go before it starts.
    std::vector<DumpScene>().swap(summary.lsScenes);
    TextSink sink(out);
    // The result of this pass is dropped, since the findings written below come from the first
    // one.
    DecodeChunkFile(file, &sink);
    RenderFindings(summary, out);
    return summary.lsProblems.empty();
}

} // namespace veltrask
