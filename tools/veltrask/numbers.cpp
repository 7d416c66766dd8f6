/*
 * Reads a number from the start of a text with sscanf and uses %n to learn where the scan stopped,
 * so trailing text shows up in pEnd instead of failing the read.
 */
#include "numbers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ScannedDouble ScanDouble(const char* szText)
{
    ScannedDouble result = {false, 0.0, szText};
    int iRead = 0;
    double dValue = 0.0;
    // %n is not counted in the return value, so 1 means a number was read.
    if (std::sscanf(szText, "%lf%n", &dValue, &iRead) == 1)
    {
        result.bOk = true;
        result.dValue = dValue;
        result.pEnd = szText + iRead;
    }
    return result;
}

ScannedFloat ScanFloat(const char* szText)
{
    // The query reads a double and narrows it.
    ScannedDouble scanned = ScanDouble(szText);
    return {scanned.bOk, scanned.bOk ? float(scanned.dValue) : 0.0f, scanned.pEnd};
}

ScannedInt ScanInt(const char* szText)
{
    ScannedInt result = {false, 0, szText, false};
    int iRead = 0;
    int iValue = 0;
    if (std::sscanf(szText, "%d%n", &iValue, &iRead) == 1)
    {
        result.bOk = true;
        result.iValue = iValue;
        result.pEnd = szText + iRead;
        // strtoll leaves errno alone on success, so a stale ERANGE must be cleared first. The
        // wider reread exposes 2147483648, which no int can hold.
        errno = 0;
        long long llValue = std::strtoll(szText, nullptr, 10);
        result.bOutOfRange = errno == ERANGE || llValue < -2147483648LL || llValue > 2147483647LL;
    }
    return result;
}
