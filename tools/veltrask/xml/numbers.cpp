#include "veltrask/numbers.h"

#include "veltrask/tinyxmlrules.h"

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace veltrask
{

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Powers of ten that a double holds exactly.
const double adExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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
    // White space as sscanf skips it in the C locale.
    while (p < pEnd && xmlcompat::IsTinyWhiteSpace(*p))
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

// When the significant digits make an integer below 2^53 and the decimal exponent lies
// within +-22, both the digits and the power of ten are exact doubles, so one
// multiplication or division rounds exactly as a correctly rounding reader (sscanf,
// std::from_chars) does in the default rounding mode, which nothing here changes.
inline bool ExactValue(const PlainDecimal& plain, double& dValue)
{
    if (plain.iSignificantDigits > 19 || plain.uiSignificand > (uint64_t(1) << 53) ||
        plain.iExponent < -22 || plain.iExponent > 22)
        return false;
    const double dDigits = double(plain.uiSignificand);
    dValue = plain.iExponent < 0 ? dDigits / adExactPowersOfTen[-plain.iExponent]
                                 : dDigits * adExactPowersOfTen[plain.iExponent];
    if (plain.bNegative)
        dValue = -dValue;
    return true;
}
} // namespace

bool ExactPlainValue(const PlainDecimal& plain, double& dValue)
{
    return ExactValue(plain, dValue);
}

ScannedInt ScanInt(const char* szText)
{
    // The common texts, a sign and one to nine digits, are read at once: any such value fits.
    {
        const char* p = szText;
        const bool bNegative = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        const char* const pDigits = p;
        int iValue = 0;
        for (; IsDigit(*p) && p - pDigits < 9; ++p)
            iValue = iValue * 10 + (*p - '0');
        if (p != pDigits && *p == '\0')
            return {true, bNegative ? -iValue : iValue, p, false};
    }
    // All of it [+-]digits: read directly where the value fits.
    PlainDecimal plain = ReadPlainDecimal(szText);
    if (plain.pEnd && !plain.bPoint && !plain.bExponent)
    {
        int iValue = 0;
        std::from_chars_result result = std::from_chars(WithoutPlus(szText), plain.pEnd, iValue);
        if (result.ec == std::errc() && result.ptr == plain.pEnd)
            return {true, iValue, plain.pEnd, false};
    }
    int iValue = 0;
    int iConsumed = 0;
    if (std::sscanf(szText, "%d%n", &iValue, &iConsumed) != 1)
        return {false, 0, szText, false};
    const char* pEnd = szText + iConsumed;
    return {true, iValue, pEnd, IntegerOutOfRange(szText, pEnd)};
}

namespace
{
// ReadShortDecimal giving the end of the text, or null.
inline const char* ShortDecimalEnd(const char* p, double& dValue)
{
    const bool bNegative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    uint64_t uiDigits = 0; // wraps past 19 digits, which are refused below
    const char* const pWhole = p;
    for (; IsDigit(*p); ++p)
        uiDigits = uiDigits * 10 + uint64_t(*p - '0');
    const ptrdiff_t iWhole = p - pWhole;
    ptrdiff_t iFraction = 0;
    if (*p == '.')
    {
        const char* const pFraction = ++p;
        for (; IsDigit(*p); ++p)
            uiDigits = uiDigits * 10 + uint64_t(*p - '0');
        iFraction = p - pFraction;
    }
    if (*p != '\0' || iWhole + iFraction == 0 || iWhole + iFraction > 19 || iFraction > 22 ||
        uiDigits > (uint64_t(1) << 53))
        return nullptr;
    dValue = double(uiDigits);
    if (iFraction > 0)
        dValue /= adExactPowersOfTen[iFraction];
    if (bNegative)
        dValue = -dValue;
    return p;
}
} // namespace

bool ReadShortDecimal(const char* szText, double& dValue)
{
    return ShortDecimalEnd(szText, dValue) != nullptr;
}

namespace
{
// Every text but the short decimals: other plain texts are read directly, exactly where one
// operation suffices, else with from_chars; every other text is left to sscanf. Out of line,
// so that the short decimals' way stays a few instructions.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
ScannedDouble
ScanOtherDouble(const char* szText)
{
    PlainDecimal plain = ReadPlainDecimal(szText);
    double dExact = 0.0;
    if (plain.pEnd && ExactValue(plain, dExact))
        return {true, dExact, plain.pEnd};
    if (const char* pEnd = plain.pEnd)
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
} // namespace

ScannedDouble ScanDouble(const char* szText)
{
    double dShort = 0.0;
    if (const char* pEnd = ShortDecimalEnd(szText, dShort))
        return {true, dShort, pEnd};
    return ScanOtherDouble(szText);
}

ScannedFloat ScanFloat(const char* szText)
{
    double dShort = 0.0;
    if (const char* pEnd = ShortDecimalEnd(szText, dShort))
        return {true, float(dShort), pEnd};
    ScannedDouble scanned = ScanOtherDouble(szText);
    return {scanned.bOk, float(scanned.dValue), scanned.pEnd};
}

} // namespace veltrask
