// Text helpers of the converter.
#pragma once

namespace veltrask
{

// Case-insensitive comparison of two NUL-terminated texts, ASCII letters only, so the
// result never depends on the user's locale. Negative, zero or positive like strcmp.
inline int stricmp(const char* szA, const char* szB)
{
    for (;; ++szA, ++szB)
    {
        unsigned char a = static_cast<unsigned char>(*szA);
        unsigned char b = static_cast<unsigned char>(*szB);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b || a == 0)
            return int(a) - int(b);
    }
}

inline bool EqualsNoCase(const char* szA, const char* szB)
{
    return stricmp(szA, szB) == 0;
}

} // namespace veltrask
