// The warning codes, for the command line (-W<code>, -Wno-<code>, -Werror=<code>) and its
// help text. Each code is raised where its check is made (vocabularycheck.cpp, the static
// tree's writer, the load's check of entity references).
#pragma once

#include <cstring>

namespace veltrask
{

struct WarningCode
{
    const char* szCode;
    const char* szMeaning;
};

inline constexpr WarningCode lsWarningCodes[] = {
    {"unknown-element", "an element the converter does not read at that place"},
    {"unknown-attribute", "an attribute the converter does not read on that element"},
    {"number-suffix", "a number with text after what was read, or no number at all"},
    {"duplicate-element", "a second element where only the first is read"},
    {"entity-not-stored", "an entity that no chunk of its scene holds"},
    {"default-not-found", "a default camera or fog that names no camera or fog of the scene"},
    {"suspicious-value", "a value stored as it is but of no use to a renderer"},
    {"tree-unreached", "a static model that lies in no leaf of the stored tree"},
    {"unknown-entity", "an entity reference the parser does not know (&foo; is read as foo;)"},
    {"character-reference",
     "a character reference stored otherwise: &#0;, above U+00FF without UTF-8, not UTF-8"},
};

inline bool IsWarningCode(const char* szCode)
{
    for (const WarningCode& code : lsWarningCodes)
        if (std::strcmp(code.szCode, szCode) == 0)
            return true;
    return false;
}

} // namespace veltrask
