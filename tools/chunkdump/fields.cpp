// Decoded fields: the checked reader over the cursor's current chunk, field lookup, and the
// formatting of values shared by the renderers.
#include "decodeinternal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace veltrask
{

// --- formatting ---

std::string FormatFloat(float fValue)
{
    uint32_t uiBits;
    std::memcpy(&uiBits, &fValue, sizeof uiBits);
    char buffer[32];
    // Only the pattern 0x7FC00000 prints as a bare "nan". A NaN with another payload or with the
    // sign bit set shows its bits, so two different NaNs in a file stay distinguishable in the
    // dump.
    if (std::isnan(fValue))
    {
        if (uiBits == 0x7FC00000u)
            return "nan";
        std::snprintf(buffer, sizeof buffer, "nan(0x%08x)", uiBits);
        return buffer;
    }
    if (std::isinf(fValue))
        return fValue > 0 ? "inf" : "-inf";
    // The fewest significant digits that read back to the same bits (nine always do),
    // then written without an exponent when the number is neither tiny nor huge.
    int iPrecision = 1;
    // The bits are compared, not the values, so -0.0 keeps its sign. For 0.1f the first try,
    // "1e-01", already reads back the same and the loop stops at one digit. When eight digits fail
    // too, the loop ends with iPrecision at 9, a text it has not printed yet, hence the snprintf
    // after it.
    for (; iPrecision < 9; ++iPrecision)
    {
        std::snprintf(buffer, sizeof buffer, "%.*e", iPrecision - 1, double(fValue));
        float fBack = std::strtof(buffer, nullptr);
        uint32_t uiBack;
        std::memcpy(&uiBack, &fBack, sizeof uiBack);
        if (uiBack == uiBits)
            break;
    }
    std::snprintf(buffer, sizeof buffer, "%.*e", iPrecision - 1, double(fValue));
    std::string szScientific = buffer;
    size_t uiE = szScientific.find('e');
    int iExponent = std::atoi(szScientific.c_str() + uiE + 1);
    // Exponents -5 to 9 are written out plainly: 1e-05 becomes 0.00001, while 1e+10 stays as it
    // is.
    if (iExponent < -5 || iExponent >= 10)
        return szScientific;
    bool bNegative = szScientific[0] == '-';
    std::string szDigits;
    // The digits are gathered without sign and point, so "-1.25e+02" leaves "125"; the sign is put
    // back at the return.
    for (size_t i = bNegative ? 1 : 0; i < uiE; ++i)
        if (szScientific[i] != '.')
            szDigits += szScientific[i];
    std::string szText;
    // 2.5e-03 has exponent -3 and digits "25": two zeros go after the point, giving 0.0025.
    if (iExponent < 0)
        szText = "0." + std::string(size_t(-iExponent - 1), '0') + szDigits;
    else
    {
        // Exponent 2 means three digits before the point: "15" is filled up to 150, and "12345" is
        // split into 123.45.
        size_t uiIntegral = size_t(iExponent) + 1;
        if (szDigits.size() <= uiIntegral)
            szText = szDigits + std::string(uiIntegral - szDigits.size(), '0');
        else
            szText = szDigits.substr(0, uiIntegral) + "." + szDigits.substr(uiIntegral);
    }
    return (bNegative ? "-" : "") + szText;
}

// Takes the most significant byte first, so 0x5343454E reads "SCEN". One unsuitable byte turns the
// whole token into hex. '/' and '[' count as unsuitable because paths use them as separators, as
// in "CHNK/SCEN[1]". Bytes from 0x80 up fail the range test whether char is signed or not.
std::string TokenText(uint32_t uiToken)
{
    std::string szText;
    for (int iShift = 24; iShift >= 0; iShift -= 8)
    {
        char c = char((uiToken >> iShift) & 0xFF);
        if (c < 0x21 || c > 0x7E || c == '/' || c == '[' || c == '\'')
        {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "0x%08X", uiToken);
            return buffer;
        }
        szText += c;
    }
    return szText;
}

std::string QuoteText(const std::string& szText)
{
    std::string szQuoted = "\"";
    for (char c : szText)
    {
        // Where char is signed, a byte such as 0xE9 would be negative and print as ffffffe9; the
        // unsigned copy gives \xe9. Escaping goes byte by byte, so a multi-byte UTF-8 character
        // becomes several escapes.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
        {
            szQuoted += '\\';
            szQuoted += c;
        }
        else if (u < 0x20 || u > 0x7E)
        {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", u);
            szQuoted += buffer;
        }
        else
            szQuoted += c;
    }
    return szQuoted + "\"";
}

std::string DumpProblem::Text() const
{
    return "offset " + std::to_string(uiOffset) + ", " + szPath + ": " + szMessage;
}

// A linear search in which the first entry with the code wins. Code() relies on the null result to
// tell an unknown value.
const char* CodeNameOf(const CodeName* pNames, size_t uiNames, uint32_t uiCode)
{
    for (size_t i = 0; i < uiNames; ++i)
        if (pNames[i].uiCode == uiCode)
            return pNames[i].szTitle;
    return nullptr;
}

// --- lookup ---

float DumpField::AsFloat() const
{
    // Undoes the memcpy in FieldReader::Float(): uiBits holds the float's bit pattern, not a
    // converted number.
    float fValue;
    std::memcpy(&fValue, &uiBits, sizeof fValue);
    return fValue;
}

namespace
{
// Walks one level of children per '/' in the path. A part like "[2]" picks by position, any other
// part picks the first field of that name, so "leaves/[0]/node" is the node of the first leaf. The
// result points into the given fields and is valid only while those vectors stay unchanged.
const DumpField* FindIn(const std::vector<DumpField>& lsFields, const std::string& szPath)
{
    const std::vector<DumpField>* pLevel = &lsFields;
    const DumpField* pFound = nullptr;
    size_t uiStart = 0;
    // With <= an empty path still gets one pass, which looks for a field with an empty name.
    while (uiStart <= szPath.size())
    {
        size_t uiSlash = szPath.find('/', uiStart);
        std::string szPart = szPath.substr(
            uiStart, uiSlash == std::string::npos ? std::string::npos : uiSlash - uiStart);
        pFound = nullptr;
        if (szPart.size() > 2 && szPart.front() == '[' && szPart.back() == ']')
        {
            size_t uiIndex = std::strtoul(szPart.c_str() + 1, nullptr, 10);
            if (uiIndex < pLevel->size())
                pFound = &(*pLevel)[uiIndex];
        }
        else
        {
            for (const DumpField& field : *pLevel)
                if (field.szName == szPart)
                {
                    pFound = &field;
                    break;
                }
        }
        // A part that is not found ends the search with null at whatever level it occurs; the last
        // part returns its match.
        if (!pFound || uiSlash == std::string::npos)
            return pFound;
        pLevel = &pFound->lsChildren;
        uiStart = uiSlash + 1;
    }
    return pFound;
}
} // namespace

const DumpField* DumpField::Find(const std::string& szPath) const
{
    return FindIn(lsChildren, szPath);
}

const DumpField* DumpChunk::Find(const std::string& szPath) const
{
    return FindIn(lsFields, szPath);
}

std::vector<const DumpChunk*> DumpChunk::Children(uint32_t uiWanted) const
{
    // Looks at direct children only and keeps their order. The pointers refer to elements of
    // lsChildren, so adding or removing children can invalidate them.
    std::vector<const DumpChunk*> lsFound;
    for (const DumpChunk& child : lsChildren)
        if (child.uiToken == uiWanted)
            lsFound.push_back(&child);
    return lsFound;
}

DumpField MakeGroup(const std::string& szName, uint64_t uiOffset)
{
    DumpField group;
    group.szName = szName;
    group.eKind = DumpField::Kind::Group;
    group.uiOffset = uiOffset;
    return group;
}

// --- the reader ---

FieldReader::FieldReader(ChunkCursor& cursor, const std::string& szPath,
                         std::vector<DumpProblem>& lsProblems)
    : m_cursor(cursor), m_szPath(szPath), m_lsProblems(lsProblems)
{
}

std::string FieldReader::Prefix() const
{
    return m_szRecord.empty() ? std::string() : m_szRecord + ": ";
}

void FieldReader::Fail(const std::string& szMessage)
{
    // Only the first failure is recorded, since later ones would merely follow from it. The flag
    // set below makes Need() and CountFits() return false, which is how the later reads are
    // stopped.
    if (m_bFailed)
        return;
    m_bFailed = true;
    AddProblem(m_lsProblems, Offset(), m_szPath, Prefix() + szMessage);
}

void FieldReader::Note(uint64_t uiOffset, const std::string& szMessage)
{
    AddProblem(m_lsProblems, uiOffset, m_szPath, Prefix() + szMessage);
}

bool FieldReader::CountFits(uint64_t uiCount, uint64_t uiItemSize, const char* szWhat)
{
    if (m_bFailed)
        return false;
    // Lets a decoder reject an absurd count before looping over it. The product is formed in 64
    // bits, so a 32-bit count times a 32-bit item size cannot wrap.
    if (uiCount * uiItemSize <= Left())
        return true;
    Fail("'" + std::string(szWhat) + "' " + std::to_string(uiCount) + " needs at least " +
         std::to_string(uiCount * uiItemSize) + " bytes but " + std::to_string(Left()) +
         " are left");
    return false;
}

// Runs before the cursor is touched, so a refused read consumes nothing and adds no field. A null
// or empty name, as list items have, appears as "value" in the message.
bool FieldReader::Need(uint32_t uiBytes, const char* szName)
{
    if (m_bFailed)
        return false;
    if (Left() >= uiBytes)
        return true;
    Fail("'" + std::string(szName && *szName ? szName : "value") + "' needs " +
         std::to_string(uiBytes) + " bytes but " + std::to_string(Left()) + " are left");
    return false;
}

namespace
{
DumpField Scalar(const char* szName, DumpField::Kind eKind, uint32_t uiBits, uint64_t uiOffset)
{
    DumpField field;
    // List items come with a null name, from which a std::string must not be built.
    field.szName = szName ? szName : "";
    field.eKind = eKind;
    field.uiBits = uiBits;
    field.uiOffset = uiOffset;
    return field;
}
} // namespace

bool FieldReader::UInt(std::vector<DumpField>& lsOut, const char* szName, uint32_t* pValue)
{
    if (!Need(4, szName))
        return false;
    // Taken before the read, because reading moves the cursor past the value.
    uint64_t uiOffset = Offset();
    uint32_t uiValue = 0;
    m_cursor.ReadUInt(uiValue); // Need() made sure that it fits
    lsOut.push_back(Scalar(szName, DumpField::Kind::UInt, uiValue, uiOffset));
    // Reached only on success: after a refused read the caller's variable keeps its old content,
    // so the return value has to be checked.
    if (pValue)
        *pValue = uiValue;
    return true;
}

bool FieldReader::Int(std::vector<DumpField>& lsOut, const char* szName, int32_t* pValue)
{
    if (!Need(4, szName))
        return false;
    uint64_t uiOffset = Offset();
    int32_t iValue = 0;
    m_cursor.ReadInt(iValue);
    // The cast keeps the two's complement pattern: -1 is stored as 0xFFFFFFFF, and eKind tells how
    // to read it back.
    lsOut.push_back(Scalar(szName, DumpField::Kind::Int, uint32_t(iValue), uiOffset));
    if (pValue)
        *pValue = iValue;
    return true;
}

bool FieldReader::Float(std::vector<DumpField>& lsOut, const char* szName, float* pValue)
{
    if (!Need(4, szName))
        return false;
    uint64_t uiOffset = Offset();
    float fValue = 0;
    m_cursor.ReadFloat(fValue);
    uint32_t uiBits;
    std::memcpy(&uiBits, &fValue, sizeof uiBits);
    lsOut.push_back(Scalar(szName, DumpField::Kind::Float, uiBits, uiOffset));
    if (pValue)
        *pValue = fValue;
    return true;
}

bool FieldReader::String(std::vector<DumpField>& lsOut, const char* szName, std::string* pValue)
{
    // Fewer than four bytes left is reported here as a short value; the cursor's own faults, a
    // missing NUL or cut-off padding, are told apart below.
    if (!Need(4, szName))
        return false;
    uint64_t uiOffset = Offset();
    std::string szValue;
    bool bPadOk = true;
    uint64_t uiBadPad = 0;
    if (!m_cursor.ReadString(szValue, &bPadOk, &uiBadPad))
    {
        const ChunkProblem& problem = m_cursor.Problem();
        if (problem.eFault == ChunkFault::unterminated)
            Fail("string '" + std::string(szName) +
                 "' has no terminating NUL before the chunk's end");
        else
            Fail("string '" + std::string(szName) + "' needs " + std::to_string(problem.uiNeeded) +
                 " bytes with its padding but " + std::to_string(problem.uiLeft) + " are left");
        return false;
    }
    // Wrong padding does not harm the text, so it is noted at the pad byte's own offset and the
    // string is still kept.
    if (!bPadOk)
    {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "0x%02x", m_cursor.ByteAt(uiBadPad));
        Note(uiBadPad, "pad byte " + std::string(buffer) + " of '" + szName + "' is not '0'");
    }
    DumpField field = Scalar(szName, DumpField::Kind::String, 0, uiOffset);
    field.szText = szValue;
    lsOut.push_back(std::move(field));
    if (pValue)
        *pValue = szValue;
    return true;
}

bool FieldReader::Code(std::vector<DumpField>& lsOut, const char* szName, const CodeName* pNames,
                       size_t uiNames, uint32_t* pValue, bool bQuiet)
{
    if (!Need(4, szName))
        return false;
    uint64_t uiOffset = Offset();
    uint32_t uiValue = 0;
    m_cursor.ReadUInt(uiValue);
    DumpField field = Scalar(szName, DumpField::Kind::Code, uiValue, uiOffset);
    const char* szCodeName = CodeNameOf(pNames, uiNames, uiValue);
    // The raw number stays in uiBits and also reaches pValue, so callers must be ready for a code
    // outside the table. bQuiet drops the note but not the "unknown" text.
    field.szText = szCodeName ? szCodeName : "unknown";
    lsOut.push_back(std::move(field));
    if (!szCodeName && !bQuiet)
        Note(uiOffset,
             "'" + std::string(szName) + "' " + std::to_string(uiValue) + " is not a known value");
    if (pValue)
        *pValue = uiValue;
    return true;
}

bool FieldReader::Floats(std::vector<DumpField>& lsOut, const char* szName, int iCount,
                         float* pValues)
{
    // The whole list is checked at once, 12 bytes for three floats, so it is added complete or not
    // at all and the Float() calls below find their bytes. iCount must not be negative, and
    // pValues, when given, needs room for iCount floats.
    if (!Need(uint32_t(iCount) * 4, szName))
        return false;
    DumpField list = MakeGroup(szName, Offset());
    list.eKind = DumpField::Kind::List;
    for (int i = 0; i < iCount; ++i)
        Float(list.lsChildren, nullptr, pValues ? &pValues[i] : nullptr);
    lsOut.push_back(std::move(list));
    return true;
}

bool FieldReader::Matrix(std::vector<DumpField>& lsOut, const char* szName)
{
    // Twelve floats of four bytes; checking them together prevents a matrix with missing rows.
    if (!Need(48, szName))
        return false;
    DumpField matrix = MakeGroup(szName, Offset());
    matrix.eKind = DumpField::Kind::List;
    // Each row is a list of its own with its own offset. Below the matrix, "[1]/[2]" finds the
    // third value of the second row, 24 bytes after the matrix's start.
    for (int iRow = 0; iRow < 3; ++iRow)
        Floats(matrix.lsChildren, "", 4);
    for (DumpField& row : matrix.lsChildren)
        row.szName.clear();
    lsOut.push_back(std::move(matrix));
    return true;
}

} // namespace veltrask
