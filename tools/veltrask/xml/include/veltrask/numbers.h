// Reading numbers out of attribute texts with exactly the results of TinyXML's queries.
//
// QueryIntAttribute reads the text with sscanf("%d"), QueryDoubleAttribute with
// sscanf("%lf"), and QueryFloatAttribute reads a double that way and casts it to float.
// The functions here give the same value, the same success or failure and the same end
// of the scan for every text, but read the plain decimal forms ("-12", "0.25", "1e-3",
// the whole text and nothing else) directly: short decimals by one exact operation,
// longer ones with std::from_chars; neither needs format parsing or a locale. Every
// other form (leading blanks, trailing text, hex, inf and nan, values that overflow or
// underflow) goes through sscanf just as the query does.
#pragma once

#include <cstdint>

namespace veltrask
{

// The value TinyXML's QueryIntAttribute / QueryFloatAttribute / QueryDoubleAttribute would
// give for this attribute text, and where its scan stopped.
struct ScannedInt
{
    bool bOk;
    int iValue;
    const char* pEnd;
    bool bOutOfRange;
};
struct ScannedFloat
{
    bool bOk;
    float fValue;
    const char* pEnd;
};
struct ScannedDouble
{
    bool bOk;
    double dValue;
    const char* pEnd;
};
ScannedInt ScanInt(const char* szText);
ScannedFloat ScanFloat(const char* szText);
ScannedDouble ScanDouble(const char* szText);
// bOk false: not a number (the query would fail and leave the target unchanged).
// pEnd: first character after what was read (== end of text when nothing trails).
// bOutOfRange: the digits denote a value outside the 32-bit signed range.

// The plain decimal form: a text that is all
// [+-](digits[.[digits]] | .digits)[(e|E)[+-]digits] and nothing else, read directly. Inline:
// the converter asks it of every number it reads, and most callers want only the form.
struct PlainDecimal
{
    const char* pEnd = nullptr; // the end of the text; null: not of that form
    int iDigits = 0;            // digits before the exponent, leading zeros included
    int iWholeDigits = 0;       // of them before the point
    bool bPoint = false;
    bool bExponent = false;
    bool bNegative = false;
    uint64_t uiSignificand = 0; // the first 19 significant digits as an integer
    int iSignificantDigits = 0; // significant digits in all
    int iExponent = 0;          // the power of ten uiSignificand is multiplied by
};

namespace plaindecimal
{
inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits at p into the significand (bFraction: after the point); past them.
inline const char* ReadDigits(const char* p, bool bFraction, PlainDecimal& plain)
{
    uint64_t uiSignificand = plain.uiSignificand;
    int iSignificant = plain.iSignificantDigits;
    int iExponent = plain.iExponent;
    for (; IsDigit(*p); ++p)
    {
        if (iSignificant < 19)
        {
            uiSignificand = uiSignificand * 10 + uint64_t(*p - '0');
            iSignificant += uiSignificand != 0;
            iExponent -= bFraction;
        }
        else // beyond 19 digits only their number counts
        {
            ++iSignificant;
            iExponent += !bFraction;
        }
    }
    plain.uiSignificand = uiSignificand;
    plain.iSignificantDigits = iSignificant;
    plain.iExponent = iExponent;
    return p;
}

// An exponent after its 'e' or 'E' at p: [+-]digits, added to iExponent. Null when p holds
// none, else past it.
inline const char* ReadExponent(const char* p, int& iExponent)
{
    bool bNegative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (!IsDigit(*p))
        return nullptr;
    int iWritten = 0;
    for (; IsDigit(*p); ++p)
        if (iWritten < 100000)
            iWritten = iWritten * 10 + (*p - '0');
    iExponent += bNegative ? -iWritten : iWritten;
    return p;
}
} // namespace plaindecimal

inline PlainDecimal ReadPlainDecimal(const char* p)
{
    PlainDecimal plain;
    plain.bNegative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    const char* pWhole = p;
    p = plaindecimal::ReadDigits(p, false, plain);
    plain.iWholeDigits = int(p - pWhole);
    plain.iDigits = plain.iWholeDigits;
    if (*p == '.')
    {
        plain.bPoint = true;
        const char* pFraction = ++p;
        p = plaindecimal::ReadDigits(p, true, plain);
        plain.iDigits += int(p - pFraction);
    }
    if (plain.iDigits == 0)
        return PlainDecimal();
    if (*p == 'e' || *p == 'E')
    {
        plain.bExponent = true;
        p = plaindecimal::ReadExponent(p + 1, plain.iExponent);
    }
    if (!p || *p != '\0')
        return PlainDecimal();
    plain.pEnd = p;
    return plain;
}

// Whether the text is a plain decimal without an exponent (bPointAllowed false: without a
// point either) and with at most iMaxWholeDigits digits before the point, as
// ReadPlainDecimal would find it, but without reading the value: for callers that want only
// the form, a few instructions a character.
inline bool IsPlainFixedForm(const char* p, long lMaxWholeDigits, bool bPointAllowed)
{
    if (*p == '+' || *p == '-')
        ++p;
    const char* pWhole = p;
    while (plaindecimal::IsDigit(*p))
        ++p;
    if (p - pWhole > lMaxWholeDigits)
        return false;
    bool bDigits = p != pWhole;
    if (*p == '.')
    {
        if (!bPointAllowed)
            return false;
        const char* pFraction = ++p;
        while (plaindecimal::IsDigit(*p))
            ++p;
        bDigits = bDigits || p != pFraction;
    }
    return bDigits && *p == '\0';
}

// The value of a plain decimal (pEnd set) when one exact operation gives it correctly
// rounded (into dValue); false when it takes a full reader.
bool ExactPlainValue(const PlainDecimal& plain, double& dValue);

// The usual number of a document read in one go: a text that is all [+-]digits[.digits]
// with at most 19 digits, at most 22 of them after the point and a value below 2^53 (one
// exact operation gives it correctly rounded, as ExactPlainValue does). False for every
// other text, which takes ReadPlainDecimal or a full reader.
bool ReadShortDecimal(const char* szText, double& dValue);

} // namespace veltrask
