#include "numbers.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whitespace as sscanf skips it in the C locale.
bool IsScanSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

const char* SkipDigits(const char* p)
{
    while (IsDigit(*p))
        ++p;
    return p;
}

// The end of the text when all of it is [+-]digits, else null.
const char* PlainIntegerEnd(const char* p)
{
    if (*p == '+' || *p == '-')
        ++p;
    if (!IsDigit(*p))
        return nullptr;
    p = SkipDigits(p);
    return *p == '\0' ? p : nullptr;
}

// The end of the text when all of it is [+-](digits[.digits] | .digits)[e[+-]digits],
// else null.
const char* PlainDecimalEnd(const char* p)
{
    if (*p == '+' || *p == '-')
        ++p;
    bool bDigits = IsDigit(*p);
    p = SkipDigits(p);
    if (*p == '.')
    {
        ++p;
        bDigits = bDigits || IsDigit(*p);
        p = SkipDigits(p);
    }
    if (!bDigits)
        return nullptr;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!IsDigit(*p))
            return nullptr;
        p = SkipDigits(p);
    }
    return *p == '\0' ? p : nullptr;
}

// std::from_chars takes a '-' but no '+'.
const char* WithoutPlus(const char* p)
{
    return *p == '+' ? p + 1 : p;
}

// Whether the digits that sscanf("%d") read from [pBegin, pEnd) lie outside int's range
// (sscanf's own result is then undefined by the language; glibc truncates a long).
bool IntegerOutOfRange(const char* pBegin, const char* pEnd)
{
    const char* p = pBegin;
    while (p < pEnd && IsScanSpace(*p))
        ++p;
    bool bNegative = false;
    if (p < pEnd && (*p == '+' || *p == '-'))
        bNegative = *p++ == '-';
    const uint64_t uiLimit = bNegative ? uint64_t(INT_MAX) + 1 : uint64_t(INT_MAX);
    uint64_t uiValue = 0;
    for (; p < pEnd && IsDigit(*p); ++p)
    {
        uiValue = uiValue * 10 + uint64_t(*p - '0');
        if (uiValue > uiLimit)
            return true;
    }
    return false;
}
} // namespace

ScannedInt ScanInt(const char* szText)
{
    if (const char* pEnd = PlainIntegerEnd(szText))
    {
        int iValue = 0;
        std::from_chars_result result = std::from_chars(WithoutPlus(szText), pEnd, iValue);
        if (result.ec == std::errc() && result.ptr == pEnd)
            return {true, iValue, pEnd, false};
    }
    int iValue = 0;
    int iConsumed = 0;
    if (std::sscanf(szText, "%d%n", &iValue, &iConsumed) != 1)
        return {false, 0, szText, false};
    const char* pEnd = szText + iConsumed;
    return {true, iValue, pEnd, IntegerOutOfRange(szText, pEnd)};
}

ScannedDouble ScanDouble(const char* szText)
{
    if (const char* pEnd = PlainDecimalEnd(szText))
    {
        double dValue = 0.0;
        std::from_chars_result result = std::from_chars(WithoutPlus(szText), pEnd, dValue);
        // Overflow and underflow report an error and leave the value unset: sscanf's
        // infinity or zero then comes from sscanf itself.
        if (result.ec == std::errc() && result.ptr == pEnd)
            return {true, dValue, pEnd};
    }
    double dValue = 0.0;
    int iConsumed = 0;
    if (std::sscanf(szText, "%lf%n", &dValue, &iConsumed) != 1)
        return {false, 0.0, szText};
    return {true, dValue, szText + iConsumed};
}

ScannedFloat ScanFloat(const char* szText)
{
    ScannedDouble scanned = ScanDouble(szText);
    return {scanned.bOk, float(scanned.dValue), scanned.pEnd};
}
