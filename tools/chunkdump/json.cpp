// The JSON dump: one object per chunk with "token", "offset", "length", "depth", "fields"
// and "children", keys in file order. Every key is an identifier: a field's name has its
// spaces (and any other character outside [a-z0-9_]) turned into '_' ("custom box" is
// "custom_box", the record "camera[1]" is "camera_1"). Floats are written as the shortest decimal
// that reads back to the same 32 bits (the JSON value type holds 32-bit floats); NaN and the
// infinities, which JSON cannot hold, as the strings FormatFloat gives. Enumerated values
// are {"code": n, "name": "..."}.
#include "jsonvalues.h"
#include "veltrask/chunkcursor.h"

#include <cmath>
#include <ostream>

namespace veltrask
{

// "custom box" -> "custom_box", "camera[1]" -> "camera_1", "cut-off" -> "cut_off".
std::string JsonKey(const std::string& szName)
{
    std::string szKey;
    for (char c : szName)
    {
        if (c == ']')
            continue;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        bool bWord = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        szKey += bWord ? c : '_';
    }
    return szKey;
}

DumpJson FieldJson(const DumpField& field)
{
    switch (field.eKind)
    {
    case DumpField::Kind::UInt:
        return DumpJson(std::uint64_t(field.uiBits));
    case DumpField::Kind::Int:
        return DumpJson(std::int64_t(field.AsInt()));
    case DumpField::Kind::Float:
    {
        float fValue = field.AsFloat();
        if (std::isfinite(fValue))
            return DumpJson(fValue);
        return DumpJson(FormatFloat(fValue));
    }
    case DumpField::Kind::String:
    case DumpField::Kind::Hex:
        return DumpJson(field.szText);
    case DumpField::Kind::Code:
    {
        DumpJson code = DumpJson::object();
        code["code"] = std::uint64_t(field.uiBits);
        code["name"] = field.szText;
        return code;
    }
    case DumpField::Kind::List:
    {
        DumpJson list = DumpJson::array();
        for (const DumpField& item : field.lsChildren)
            list.push_back(FieldJson(item));
        return list;
    }
    case DumpField::Kind::Group:
        break;
    }
    return FieldsJson(field.lsChildren);
}

DumpJson FieldsJson(const std::vector<DumpField>& lsFields)
{
    DumpJson group = DumpJson::object();
    for (const DumpField& field : lsFields)
        group[JsonKey(field.szName)] = FieldJson(field);
    return group;
}

namespace
{

DumpJson ChunkValue(const DumpChunk& chunk)
{
    DumpJson value = DumpJson::object();
    value["token"] = TokenText(chunk.uiToken);
    value["offset"] = std::uint64_t(chunk.uiOffset);
    value["length"] = std::uint64_t(chunk.uiLength);
    value["depth"] = std::uint64_t(chunk.uiDepth);
    value["fields"] = FieldsJson(chunk.lsFields);
    DumpJson children = DumpJson::array();
    for (const DumpChunk& child : chunk.lsChildren)
        children.push_back(ChunkValue(child));
    value["children"] = std::move(children);
    return value;
}

const char* KindName(DumpFileKind eKind)
{
    switch (eKind)
    {
    case DumpFileKind::NotChunkFile:
        return "none";
    case DumpFileKind::Empty:
        return "empty";
    case DumpFileKind::Scene:
        return "scene";
    case DumpFileKind::Object:
        return "object";
    case DumpFileKind::Other:
        break;
    }
    return "other";
}

// The version the file states first: in its first 'HEAD', or after the root header of an
// object file; null when it states none.
DumpJson FileVersion(const DumpFile& file)
{
    for (const DumpScene& scene : file.lsScenes)
        if (scene.bHasVersion)
        {
            DumpField version;
            version.eKind = DumpField::Kind::Float;
            version.uiBits = scene.uiVersionBits;
            return FieldJson(version);
        }
    return DumpJson();
}

} // namespace

DumpJson FindingsJson(const std::vector<DumpProblem>& lsFindings)
{
    DumpJson list = DumpJson::array();
    for (const DumpProblem& finding : lsFindings)
    {
        DumpJson entry = DumpJson::object();
        entry["offset"] = std::uint64_t(finding.uiOffset);
        entry["path"] = finding.szPath;
        entry["message"] = finding.szMessage;
        list.push_back(std::move(entry));
    }
    return list;
}

DumpJson FileHeadJson(const DumpFile& file)
{
    DumpJson document = DumpJson::object();
    if (!file.szSource.empty())
        document["file"] = file.szSource;
    document["size"] = std::uint64_t(file.uiFileSize);
    document["byte_order"] =
        file.bMagic ? DumpJson(file.bBigEndian ? "big-endian" : "little-endian") : DumpJson();
    document["kind"] = KindName(file.eKind);
    document["format_version"] = FileVersion(file);
    return document;
}

std::string JsonText(const DumpJson& value, int iIndent)
{
    // Strings are the file's bytes; what is not UTF-8 is shown as U+FFFD.
    return value.dump(iIndent, ' ', false, DumpJson::error_handler_t::replace);
}

void RenderJson(const DumpFile& file, std::ostream& out)
{
    DumpJson document = FileHeadJson(file);
    document["root"] = file.bHasRoot ? ChunkValue(file.root) : DumpJson();
    document["problems"] = FindingsJson(file.lsProblems);
    document["notes"] = FindingsJson(file.lsNotes);
    out << JsonText(document, 2) << "\n";
}

namespace
{
// A value's indented text as it stands at uiIndent columns inside a larger document: its
// lines after the first moved right (JSON text holds no raw line break inside a string).
// Written straight to the stream: the text of a large chunk's fields is not copied.
struct NestedText
{
    NestedText(const DumpJson& value, size_t uiIndent)
        : szText(JsonText(value, 2)), szPad(uiIndent, ' ')
    {
    }
    std::string szText, szPad;
};

std::ostream& operator<<(std::ostream& out, const NestedText& nested)
{
    size_t uiStart = 0, uiBreak;
    while ((uiBreak = nested.szText.find('\n', uiStart)) != std::string::npos)
    {
        out.write(nested.szText.data() + uiStart, std::streamsize(uiBreak + 1 - uiStart));
        out << nested.szPad;
        uiStart = uiBreak + 1;
    }
    return out.write(nested.szText.data() + uiStart,
                     std::streamsize(nested.szText.size() - uiStart));
}

// Fields as a source makes them, written in the layout NestedText gives the object of the
// fields it would hold (at uiIndent columns): one member, and one list item, at a time.
class JsonFields final : public DumpFieldVisitor
{
public:
    JsonFields(std::ostream& out, size_t uiIndent) : m_out(out), m_uiIndent(uiIndent) {}

    void Field(const DumpField& field) override
    {
        Member(field.szName);
        m_out << NestedText(FieldJson(field), m_uiIndent + 2);
    }
    void BeginList(const DumpField& list, bool) override
    {
        Member(list.szName);
        m_uiItems = 0;
    }
    void Item(const DumpField& item) override
    {
        m_out << (m_uiItems++ ? ",\n" : "[\n") << std::string(m_uiIndent + 4, ' ')
              << NestedText(FieldJson(item), m_uiIndent + 4);
    }
    void EndList() override
    {
        if (m_uiItems == 0)
            m_out << "[]";
        else
            m_out << "\n" << std::string(m_uiIndent + 2, ' ') << "]";
    }
    // After the last field.
    void Finish()
    {
        if (m_bAnyMember)
            m_out << "\n" << std::string(m_uiIndent, ' ') << "}";
        else
            m_out << "{}";
    }

private:
    void Member(const std::string& szName)
    {
        m_out << (m_bAnyMember ? ",\n" : "{\n") << std::string(m_uiIndent + 2, ' ')
              << JsonText(DumpJson(JsonKey(szName))) << ": ";
        m_bAnyMember = true;
    }

    std::ostream& m_out;
    size_t m_uiIndent;
    bool m_bAnyMember = false;
    size_t m_uiItems = 0;
};

// The chunks as the decoder hands them over, in the layout JsonText gives the whole
// document: the keys of a chunk at level L stand 4 + 4 L columns in.
class JsonSink final : public DumpSink
{
public:
    explicit JsonSink(std::ostream& out) : m_out(out) {}

    void Open(const DumpChunk& chunk) override
    {
        size_t uiKeys = 4 + 4 * m_lsHasChildren.size();
        if (!m_lsHasChildren.empty())
        {
            m_out << (m_lsHasChildren.back() ? ",\n" : "[\n") << std::string(uiKeys - 2, ' ');
            m_lsHasChildren.back() = true;
        }
        std::string szPad(uiKeys, ' ');
        m_out << "{\n"
              << szPad << "\"token\": " << JsonText(DumpJson(TokenText(chunk.uiToken))) << ",\n"
              << szPad << "\"offset\": " << chunk.uiOffset << ",\n"
              << szPad << "\"length\": " << chunk.uiLength << ",\n"
              << szPad << "\"depth\": " << chunk.uiDepth << ",\n"
              << szPad << "\"fields\": ";
        if (chunk.pFieldSource)
        {
            // The source makes every field: lsFields is empty.
            JsonFields fields(m_out, uiKeys);
            chunk.pFieldSource->Produce(fields);
            fields.Finish();
        }
        else
            m_out << NestedText(FieldsJson(chunk.lsFields), uiKeys);
        m_out << ",\n" << szPad << "\"children\": ";
        m_lsHasChildren.push_back(false);
    }

    void Close(const DumpChunk&) override
    {
        size_t uiKeys = 4 * m_lsHasChildren.size();
        if (m_lsHasChildren.back())
            m_out << "\n" << std::string(uiKeys, ' ') << "]";
        else
            m_out << "[]";
        m_out << "\n" << std::string(uiKeys - 2, ' ') << "}";
        m_lsHasChildren.pop_back();
    }

private:
    std::ostream& m_out;
    std::vector<bool> m_lsHasChildren; // per open chunk: a sub-chunk was written
};
} // namespace

bool StreamJson(const uint8_t* pData, size_t uiSize, const std::string& szSource, std::ostream& out)
{
    return StreamJson(ChunkCursor(pData, uiSize), szSource, out);
}

bool StreamJson(const ChunkCursor& file, const std::string& szSource, std::ostream& out)
{
    DiscardChunks discard;
    DumpFile summary = DecodeChunkFile(file, &discard);
    summary.szSource = szSource;
    out << "{\n";
    const DumpJson head = FileHeadJson(summary);
    for (const auto& entry : head.items())
        out << "  " << JsonText(DumpJson(entry.key())) << ": " << NestedText(entry.value(), 2)
            << ",\n";
    // The second pass gathers its own scenes: this one's go before it starts.
    std::vector<DumpScene>().swap(summary.lsScenes);
    out << "  \"root\": ";
    if (summary.bHasRoot)
    {
        JsonSink sink(out);
        DecodeChunkFile(file, &sink);
    }
    else
        out << "null";
    out << ",\n  \"problems\": " << NestedText(FindingsJson(summary.lsProblems), 2)
        << ",\n  \"notes\": " << NestedText(FindingsJson(summary.lsNotes), 2) << "\n}\n";
    return summary.lsProblems.empty();
}

} // namespace veltrask
