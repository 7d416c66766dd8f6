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
// [+-](digits[.[digits]] | .digits)[(e|E)[+-]digits] and nothing else, read directly.
struct PlainDecimal
{
    const char* pEnd = nullptr; // the end of the text; null: not of that form
    int iDigits = 0;            // digits before the exponent, leading zeros included
    int iWholeDigits = 0;       // of them before the point
    bool bPoint = false;
    bool bExponent = false;
    bool bExact = false; // dValue holds the correctly rounded value
    double dValue = 0.0;
};
PlainDecimal ReadPlainDecimal(const char* szText);

} // namespace veltrask
