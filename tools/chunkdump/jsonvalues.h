// The JSON values of the dump, shared by the JSON dump (json.cpp) and the data of the HTML
// page (html.cpp), so that both name and write every decoded value the same way.
#pragma once

#include "chunkdump.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace veltrask
{

using DumpJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                      std::int64_t, std::uint64_t, float>;

// A field's name as a key: "custom box" -> "custom_box", "camera[1]" -> "camera_1".
std::string JsonKey(const std::string& szName);
// One field's value; a group is an object of its children by key.
DumpJson FieldJson(const DumpField& field);
// A chunk's fields as one object by key, in file order.
DumpJson FieldsJson(const std::vector<DumpField>& lsFields);
// The keys that head the dump: "file" (when known), "size", "byte_order", "kind",
// "format_version".
DumpJson FileHeadJson(const DumpFile& file);
// Problems or notes: objects with "offset", "path" and "message".
DumpJson FindingsJson(const std::vector<DumpProblem>& lsFindings);
// The text of a value: compact (indented by iIndent when >= 0), what is not UTF-8 as U+FFFD.
std::string JsonText(const DumpJson& value, int iIndent = -1);

} // namespace veltrask
