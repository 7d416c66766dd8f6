// Number reading with the parser's own rules, and where each scan stopped.
#pragma once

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
// bOk false: not a number (the query would fail and leave the target unchanged).
// pEnd: first character after what was read (== end of text when nothing trails).
// bOutOfRange: the digits denote a value outside the 32-bit signed range.
ScannedInt ScanInt(const char* szText);
ScannedFloat ScanFloat(const char* szText);
ScannedDouble ScanDouble(const char* szText);
