// Number reading against TinyXML's own queries: over a large generated set of attribute
// texts ScanInt, ScanDouble and ScanFloat must give bit for bit the value of
// QueryIntAttribute, QueryDoubleAttribute and QueryFloatAttribute, succeed and fail on
// the same texts, and stop where sscanf's %n says the query's scan stopped.
#include "veltrask/numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tinyxml.h>
#include <vector>

using namespace veltrask;

namespace
{
// Texts that sit on the borders of the forms the readers tell apart.
const char* const aszEdgeTexts[] = {
    "",
    " ",
    "+",
    "-",
    ".",
    "+.",
    "-.",
    "e",
    "e5",
    ".e1",
    "+-5",
    "-+5",
    "--5",
    "++5",
    "0",
    "-0",
    "+0",
    "00",
    "007",
    "-007",
    "0.0",
    "-0.0",
    "1.",
    ".5",
    "-.5",
    "+.5",
    "1.e3",
    "1e",
    "1e+",
    "1e-",
    "1E5",
    "1e+05",
    "1e-05",
    "1e3x",
    "1e39",
    "70,5",
    "5 ",
    " 5",
    "\t5",
    "\n-5",
    "\v5",
    "\f5",
    "\r5",
    " +5",
    "5\n",
    "5abc",
    "abc",
    "0x",
    "0x10",
    "0X1F",
    "0x1p3",
    "0x1.8p-2",
    "-0x1P+4",
    "0xg",
    "inf",
    "-inf",
    "+INF",
    "Infinity",
    "infinit",
    "nan",
    "-NaN",
    "nan(123)",
    "nan(",
    "nanx",
    "in",
    "na",
    "2147483647",
    "-2147483648",
    "2147483648",
    "-2147483649",
    "4294967295",
    "4294967296",
    "99999999999",
    "-3000000000",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775809",
    "99999999999999999999",
    "123456789012345678901234567890",
    "1e308",
    "1.7976931348623157e308",
    "1.7976931348623159e308",
    "1e309",
    "1e400",
    "-1e400",
    "2.2250738585072014e-308",
    "2.2250738585072011e-308",
    "4.9406564584124654e-324",
    "2.4703282292062328e-324",
    "2.4703282292062327e-324",
    "1e-324",
    "1e-400",
    "3.4028235e38",
    "3.4028236e38",
    "1.17549435e-38",
    "1.4e-45",
    "7e-46",
    "0.1",
    "0.2",
    "0.30000000000000004",
    "12345678901234567890e-10",
    "0.000000000000000000001",
    "1.00000000000000011102230246251565",
    "9007199254740993",
    "9007199254740992.5",
    "000000000000000000000001.5",
    "1234567890123456789",
    "-1234567890.123456789",
    "0.1234567890123456789",
    "00000000000000000001",
    "0000000000000000000.5e3",
    "1234567890123456789e-25",
};

// A deterministic generator (raw engine output, so every library gives the same texts).
class TextGenerator
{
public:
    explicit TextGenerator(uint32_t uiSeed) : m_engine(uiSeed) {}

    std::string Next()
    {
        switch (Pick(8))
        {
        case 0:
            return RandomText();
        case 1:
            return Pick(aszSpecials) + Tail();
        default:
            return Lead() + Sign() + Mantissa() + Exponent() + Tail();
        }
    }

private:
    static constexpr const char* aszLeads[] = {"", "", "", "", " ", "\t", "  ", "\n "};
    static constexpr const char* aszSigns[] = {"", "", "", "-", "+", "-", "+-", "--"};
    static constexpr const char* aszTails[] = {"",  "",  "",    "",     "",   " ", "x",  ",5",
                                               "e", ".", "abc", "1e3x", "\t", "-", "+1", "e+"};
    static constexpr const char* aszSpecials[] = {
        "inf",        "INF",        "-inf",      "+Infinity", "nan",      "NAN", "-nan", "nan(1)",
        "nan()",      "0x1p3",      "0x1.8",     "-0x.8p1",   "0XABCDEF", "0x",  "0x1p", "0x1p+",
        "0x7fffffff", "0x80000000", "0x1p-1074", "0x1p1024",  "infinity", "infx"};

    uint32_t Pick(uint32_t uiCount) { return uint32_t(m_engine() % uiCount); }
    template <size_t n> const char* Pick(const char* const (&aszChoices)[n])
    {
        return aszChoices[Pick(uint32_t(n))];
    }

    std::string Digits(uint32_t uiCount)
    {
        std::string szDigits;
        for (uint32_t i = 0; i < uiCount; ++i)
            szDigits += char('0' + Pick(10));
        return szDigits;
    }

    std::string Lead() { return Pick(aszLeads); }
    std::string Sign() { return Pick(aszSigns); }
    std::string Tail() { return Pick(aszTails); }

    // Up to 25 digits (20-digit mantissas and beyond), with or without a point.
    std::string Mantissa()
    {
        uint32_t uiLength = Pick(4) == 0 ? 15 + Pick(11) : Pick(10);
        std::string szDigits = Digits(uiLength);
        if (Pick(3) == 0)
            szDigits = std::string(Pick(4), '0') + szDigits; // leading zeros
        switch (Pick(4))
        {
        case 0:
            szDigits.insert(Pick(uint32_t(szDigits.size()) + 1), ".");
            break;
        case 1:
            szDigits = "." + szDigits;
            break;
        default:
            break;
        }
        return szDigits;
    }

    // None, a plain one, or one near the ends of float and double (overflow, denormals).
    std::string Exponent()
    {
        static const char* const aszMarks[] = {"e", "E", "e+", "e-", "E-"};
        switch (Pick(6))
        {
        case 0:
        case 1:
            return "";
        case 2:
            return Pick(aszMarks) + Digits(Pick(4));
        default:
        {
            static const int aiNear[] = {38, 39, 45, 46, 307, 308, 309, 320, 323, 324, 325, 400};
            int iExponent = aiNear[Pick(12)] + int(Pick(5)) - 2;
            return std::string(Pick(2) ? "e-" : "e") + std::to_string(iExponent);
        }
        }
    }

    std::string RandomText()
    {
        static const char szAlphabet[] = "0123456789+-.eExXpPinfaINFAN ,\t";
        std::string szText;
        for (uint32_t i = 0, n = Pick(12); i < n; ++i)
            szText += szAlphabet[Pick(sizeof szAlphabet - 1)];
        return szText;
    }

    std::mt19937 m_engine;
};

std::vector<std::string> NumberTexts()
{
    std::vector<std::string> lsTexts(std::begin(aszEdgeTexts), std::end(aszEdgeTexts));
    TextGenerator generator(20261221);
    for (int i = 0; i < 200000; ++i)
        lsTexts.push_back(generator.Next());
    return lsTexts;
}

template <typename T> bool SameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Where sscanf stops with this conversion, or -1 when it converts nothing.
int ScanfEnd(const char* szText, const char* szFormat)
{
    double dValue = 0.0;
    int iValue = 0;
    int iConsumed = -1;
    if (std::strcmp(szFormat, "%d%n") == 0)
        return std::sscanf(szText, szFormat, &iValue, &iConsumed) == 1 ? iConsumed : -1;
    return std::sscanf(szText, szFormat, &dValue, &iConsumed) == 1 ? iConsumed : -1;
}

// Whether the integer that strtoll reads from the start of szText lies outside 32 bits.
bool OutOfIntRange(const char* szText)
{
    errno = 0;
    long long llValue = std::strtoll(szText, nullptr, 10);
    return errno == ERANGE || llValue < INT_MIN || llValue > INT_MAX;
}

class NumberTextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_plsTexts = new std::vector<std::string>(NumberTexts()); }
    static void TearDownTestSuite()
    {
        delete s_plsTexts;
        s_plsTexts = nullptr;
    }
    static std::vector<std::string>* s_plsTexts;
};
std::vector<std::string>* NumberTextTest::s_plsTexts = nullptr;

// The forms the plain reader tells apart, on which the integer reader and the warnings'
// walk skip the scan.
TEST(PlainDecimal, TellsTheFormsApart)
{
    struct Case
    {
        const char* szText;
        bool bPlain;
        int iDigits, iWholeDigits;
        bool bPoint, bExponent;
    };
    const Case cases[] = {
        {"0", true, 1, 1, false, false},     {"-007", true, 3, 3, false, false},
        {"+.5", true, 1, 0, true, false},    {"1.", true, 1, 1, true, false},
        {"12.250", true, 5, 2, true, false}, {"1e5", true, 1, 1, false, true},
        {"-1.5E-3", true, 2, 1, true, true}, {"1234567890", true, 10, 10, false, false},
        {".", false, 0, 0, false, false},    {"", false, 0, 0, false, false},
        {"+", false, 0, 0, false, false},    {"1e", false, 0, 0, false, false},
        {"1e+", false, 0, 0, false, false},  {"1.2.3", false, 0, 0, false, false},
        {" 5", false, 0, 0, false, false},   {"5 ", false, 0, 0, false, false},
        {"0x10", false, 0, 0, false, false}, {"1,5", false, 0, 0, false, false},
        {"inf", false, 0, 0, false, false},  {"--5", false, 0, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szText);
        PlainDecimal plain = ReadPlainDecimal(c.szText);
        ASSERT_EQ(plain.pEnd != nullptr, c.bPlain);
        if (!c.bPlain)
            continue;
        EXPECT_EQ(plain.pEnd, c.szText + std::strlen(c.szText));
        EXPECT_EQ(plain.iDigits, c.iDigits);
        EXPECT_EQ(plain.iWholeDigits, c.iWholeDigits);
        EXPECT_EQ(plain.bPoint, c.bPoint);
        EXPECT_EQ(plain.bExponent, c.bExponent);
        double dValue = 0.0;
        if (ExactPlainValue(plain, dValue))
        {
            EXPECT_EQ(dValue, std::strtod(c.szText, nullptr));
        }
    }
}

// The form check without the value agrees with the plain reader on every text of the set
// and on the borders of the digit limits, for the limits the warnings' walk uses and others.
TEST_F(NumberTextTest, FixedFormAsThePlainReaderFindsIt)
{
    std::vector<std::string> lsTexts = *s_plsTexts;
    for (int iDigits : {8, 9, 10, 29, 30, 31})
        for (const char* szTail : {"", ".", ".5", "e1", " "})
            for (const char* szSign : {"", "-", "+"})
                lsTexts.push_back(szSign + std::string(size_t(iDigits), '7') + szTail);
    int iFailures = 0;
    for (const std::string& szText : lsTexts)
    {
        const PlainDecimal plain = ReadPlainDecimal(szText.c_str());
        for (long lLimit : {0L, 1L, 9L, 30L})
            for (bool bPointAllowed : {false, true})
            {
                const bool bExpected = plain.pEnd && !plain.bExponent &&
                                       plain.iWholeDigits <= lLimit &&
                                       (bPointAllowed || !plain.bPoint);
                if (IsPlainFixedForm(szText.c_str(), lLimit, bPointAllowed) != bExpected &&
                    ++iFailures <= 20)
                    ADD_FAILURE() << "text \"" << szText << "\", at most " << lLimit
                                  << " whole digits, point " << bPointAllowed << ": expected "
                                  << bExpected;
            }
    }
    EXPECT_EQ(iFailures, 0);
}

TEST_F(NumberTextTest, IntegersAsQueryIntAttribute)
{
    int iFailures = 0;
    for (const std::string& szText : *s_plsTexts)
    {
        TiXmlElement element("E");
        element.SetAttribute("v", szText.c_str());
        int iQueried = -12345;
        bool bQueried = element.QueryIntAttribute("v", &iQueried) == TIXML_SUCCESS;
        ScannedInt scanned = ScanInt(szText.c_str());
        int iEnd = ScanfEnd(szText.c_str(), "%d%n");
        bool bSame = scanned.bOk == bQueried && (!bQueried || scanned.iValue == iQueried);
        if (bSame && bQueried)
            bSame = scanned.pEnd == szText.c_str() + iEnd &&
                    scanned.bOutOfRange == OutOfIntRange(szText.c_str());
        if (!bSame && ++iFailures <= 20)
            ADD_FAILURE() << "text \"" << szText << "\": query " << bQueried << " " << iQueried
                          << ", scan " << scanned.bOk << " " << scanned.iValue << " end "
                          << scanned.pEnd - szText.c_str() << " (sscanf " << iEnd << ") range "
                          << scanned.bOutOfRange;
    }
    EXPECT_EQ(iFailures, 0);
}

namespace
{
// TinyXML reads doubles with the C library's sscanf. The Windows C runtime's rounds some
// long decimal texts to a neighbour of the nearest double (".185e48"); the converter's own
// reader gives the nearest, as glibc's sscanf does, so the bytes stay those of Linux (the
// whole corpus is compared with the Linux build under Wine). There the queries' doubles are
// held to one unit in the last place; everywhere else to the bit.
bool SameDouble(double dScanned, double dQueried)
{
    if (SameBits(dScanned, dQueried))
        return true;
#ifdef _WIN32
    return std::nextafter(dQueried, dScanned) == dScanned;
#else
    return false;
#endif
}
} // namespace

TEST_F(NumberTextTest, DoublesAndFloatsAsTheQueries)
{
    int iFailures = 0;
    for (const std::string& szText : *s_plsTexts)
    {
        TiXmlElement element("E");
        element.SetAttribute("v", szText.c_str());
        double dQueried = -12345.0;
        bool bDouble = element.QueryDoubleAttribute("v", &dQueried) == TIXML_SUCCESS;
        float fQueried = -12345.0f;
        bool bFloat = element.QueryFloatAttribute("v", &fQueried) == TIXML_SUCCESS;
        ScannedDouble scannedDouble = ScanDouble(szText.c_str());
        ScannedFloat scannedFloat = ScanFloat(szText.c_str());
        int iEnd = ScanfEnd(szText.c_str(), "%lf%n");
        const char* pEnd = iEnd >= 0 ? szText.c_str() + iEnd : nullptr;

        bool bSame = scannedDouble.bOk == bDouble && scannedFloat.bOk == bFloat;
        if (bSame && bDouble)
            bSame = SameDouble(scannedDouble.dValue, dQueried) && scannedDouble.pEnd == pEnd;
        // The short reader, which the warnings' walk uses alone, reads only what the query
        // reads whole, to the same value.
        double dShort = -12345.0;
        if (bSame && ReadShortDecimal(szText.c_str(), dShort))
            bSame = bDouble && SameDouble(dShort, dQueried) && *pEnd == '\0';
        if (bSame && bFloat)
            bSame = SameBits(scannedFloat.fValue, fQueried) && scannedFloat.pEnd == pEnd;
        if (!bSame && ++iFailures <= 20)
            ADD_FAILURE() << "text \"" << szText << "\": query " << bDouble << " " << dQueried
                          << " / " << bFloat << " " << fQueried << ", scan " << scannedDouble.bOk
                          << " " << scannedDouble.dValue << " / " << scannedFloat.bOk << " "
                          << scannedFloat.fValue << " end " << scannedDouble.pEnd - szText.c_str()
                          << " (sscanf " << iEnd << ")";
    }
    EXPECT_EQ(iFailures, 0);
}

// The generated set reaches both the plain forms and the others, and texts that fail.
TEST_F(NumberTextTest, SetCoversEveryKindOfText)
{
    int iPlainWhole = 0, iTrailing = 0, iFailing = 0, iOutOfRange = 0, iInfinite = 0, iDenormal = 0;
    for (const std::string& szText : *s_plsTexts)
    {
        ScannedDouble scanned = ScanDouble(szText.c_str());
        ScannedInt scannedInt = ScanInt(szText.c_str());
        if (!scanned.bOk)
            ++iFailing;
        else if (*scanned.pEnd == '\0')
            ++iPlainWhole;
        else
            ++iTrailing;
        iOutOfRange += scannedInt.bOk && scannedInt.bOutOfRange;
        iInfinite += scanned.bOk && std::isinf(scanned.dValue);
        iDenormal += scanned.bOk && std::fpclassify(scanned.dValue) == FP_SUBNORMAL;
    }
    EXPECT_GT(iPlainWhole, 10000);
    EXPECT_GT(iTrailing, 10000);
    EXPECT_GT(iFailing, 1000);
    EXPECT_GT(iOutOfRange, 1000);
    EXPECT_GT(iInfinite, 100);
    EXPECT_GT(iDenormal, 100);
}
} // namespace
