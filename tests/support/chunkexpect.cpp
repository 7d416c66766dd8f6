/*
 * Builds the bytes of an expected chunk file beside a table of its fields, and uses that table to
 * name the place where other bytes first differ. A value call records its field at the current end
 * of the bytes and then writes the value, so the two grow in step. Begin() and End() keep a stack
 * of open chunks that supplies paths, depths and the place of the length to patch; Bytes(), and
 * with it the comparison, throws while a chunk is open. Without a builder, the place is found by
 * walking the chunk headers in the bytes, which gives positions but no labels.
 */
#include "chunkexpect.h"

#include <cstring>
#include <iomanip>
#include <sstream>

namespace veltrask
{

namespace
{
// szToken must hold at least four characters. The uint8_t casts come first because char may be
// signed, and a byte of 0x80 or above would otherwise spread its sign over the higher bytes.
// "CHNK" gives 0x43484E4B.
uint32_t MakeTokenValue(const std::string& szToken)
{
    return (uint32_t(uint8_t(szToken[0])) << 24) | (uint32_t(uint8_t(szToken[1])) << 16) |
           (uint32_t(uint8_t(szToken[2])) << 8) | uint32_t(uint8_t(szToken[3]));
}

uint32_t Load32(const std::vector<uint8_t>& bytes, size_t uiOffset)
{
    // Walk() reads a length before it knows that a whole header is left, and relies on this 0,
    // which fails its test for at least 16.
    if (uiOffset + 4 > bytes.size())
        return 0;
    return (uint32_t(bytes[uiOffset]) << 24) | (uint32_t(bytes[uiOffset + 1]) << 16) |
           (uint32_t(bytes[uiOffset + 2]) << 8) | bytes[uiOffset + 3];
}

std::string TokenName(uint32_t uiToken)
{
    std::string szName;
    for (int iShift = 24; iShift >= 0; iShift -= 8)
    {
        char c = char((uiToken >> iShift) & 0xFF);
        szName += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return szName;
}

bool IsTokenText(uint32_t uiToken)
{
    for (int iShift = 24; iShift >= 0; iShift -= 8)
    {
        char c = char((uiToken >> iShift) & 0xFF);
        // Keeps integers such as 1, with its zero bytes, and floats such as 1.0f, 0x3F800000, from
        // passing as tokens.
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

std::string Word(const std::vector<uint8_t>& bytes, size_t uiOffset)
{
    if (uiOffset + 4 > bytes.size())
        return "<past the end>";
    uint32_t uiValue = Load32(bytes, uiOffset);
    float fValue;
    // The type of the value is unknown here, so the same 32 bits are shown in each reading. Nine
    // digits are enough to tell distinct finite floats apart. 0x3F800000 prints as uint 1065353216
    // and float 1.
    std::memcpy(&fValue, &uiValue, 4);
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(8) << std::setfill('0') << uiValue << std::dec << " (uint "
      << uiValue << ", int " << int32_t(uiValue) << ", float " << std::setprecision(9) << fValue;
    if (IsTokenText(uiValue))
        s << ", '" << TokenName(uiValue) << "'";
    s << ")";
    return s.str();
}

std::string StringAt(const std::vector<uint8_t>& bytes, size_t uiOffset, size_t uiSize)
{
    std::string szText = "\"";
    // A range that reaches past the end of the bytes gives a shorter text, and one that starts
    // there gives empty quotes.
    for (size_t i = uiOffset; i < uiOffset + uiSize && i < bytes.size(); ++i)
    {
        uint8_t c = bytes[i];
        if (c == 0)
            szText += "\\0";
        else if (c >= 0x20 && c < 0x7F)
            szText += char(c);
        else
        {
            std::ostringstream s;
            s << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int(c);
            szText += s.str();
        }
    }
    return szText + "\"";
}

// Walks the payload [uiStart, uiEnd) of a chunk at iDepth looking for the chunk that
// holds uiOffset; returns its path and where in its payload the offset lies.
std::string Walk(const std::vector<uint8_t>& bytes, size_t uiStart, size_t uiEnd, uint32_t uiDepth,
                 const std::string& szPath, size_t uiOffset)
{
    size_t q = uiStart;
    std::vector<std::string> lsSeen;
    // q stands at the start of an unread value or chunk. uiOffset is never below it, since each
    // pass returns when the offset lies in what it would skip.
    while (q + 4 <= uiEnd)
    {
        uint32_t uiToken = Load32(bytes, q);
        uint32_t uiLength = Load32(bytes, q + 4);
        // Values and sub-chunks carry no mark that tells them apart, so a chunk is accepted only
        // when everything fits: the token's characters, the expected depth, a length in whole
        // words that covers at least the 12-byte header and 4-byte end token and stays inside the
        // payload, and the same token at its end. Anything else is stepped over as one 4-byte
        // value.
        bool bChunk = q + 12 <= uiEnd && IsTokenText(uiToken) && Load32(bytes, q + 8) == uiDepth &&
                      uiLength >= 16 && uiLength % 4 == 0 && q + uiLength <= uiEnd &&
                      Load32(bytes, q + uiLength - 4) == uiToken;
        if (!bChunk)
        {
            if (uiOffset < q + 4)
            {
                std::ostringstream s;
                // With a payload from 16 that holds a value, a 20-byte chunk at 20 and a value at
                // 40, offset 42 is payload byte 26 in value #6, from (40 - 16) / 4.
                s << szPath << ", payload byte " << (uiOffset - uiStart) << " (value #"
                  << (q - uiStart) / 4 << " after the header, sub-chunks included)";
                return s.str();
            }
            q += 4;
            continue;
        }
        std::string szName = TokenName(uiToken);
        size_t uiIndex = 0;
        // The first chunk of a name gets no suffix and the second gets [1], as in
        // ExpectedChunks::Begin(), so that both kinds of path agree.
        for (const std::string& szSeen : lsSeen)
            uiIndex += szSeen == szName;
        lsSeen.push_back(szName);
        std::string szChild = szPath + "/" + szName;
        if (uiIndex > 0)
            szChild += "[" + std::to_string(uiIndex) + "]";
        if (uiOffset < q + uiLength)
        {
            if (uiOffset < q + 12)
                return szChild + ", chunk header (" +
                       (uiOffset < q + 4   ? "token"
                        : uiOffset < q + 8 ? "length"
                                           : "depth") +
                       ")";
            if (uiOffset >= q + uiLength - 4)
                return szChild + ", end token";
            return Walk(bytes, q + 12, q + uiLength - 4, uiDepth + 1, szChild, uiOffset);
        }
        q += uiLength;
    }
    // Reached when fewer than four bytes are left. The sub-chunk lengths accepted above are
    // multiples of four, so only the root's payload can end this way.
    return szPath + ", after its last complete value";
}
} // namespace

std::string DescribeChunkOffset(const std::vector<uint8_t>& bytes, size_t uiOffset)
{
    if (uiOffset < 4)
        return "magic";
    // The root starts behind the 4-byte magic: token at 4, length at 8, depth at 12, payload from
    // 16.
    uint32_t uiLength = Load32(bytes, 8);
    if (bytes.size() < 16 || uiLength < 16 || 4 + size_t(uiLength) > bytes.size())
        return "root chunk (unreadable header)";
    if (uiOffset < 16)
        return "CHNK, chunk header";
    // The length counts from offset 4, so the end token starts at uiLength itself. For a length of
    // 36 the payload is [16, 36) and the token fills 36 to 39.
    if (uiOffset >= uiLength)
        return "CHNK, end token or beyond";
    return Walk(bytes, 16, uiLength, 1, "CHNK", uiOffset);
}

std::vector<uint8_t> BigEndian(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint32_t v : values)
        for (int iShift = 24; iShift >= 0; iShift -= 8)
            bytes.push_back(uint8_t(v >> iShift));
    return bytes;
}

uint32_t FloatBits(float fValue)
{
    uint32_t uiBits;
    std::memcpy(&uiBits, &fValue, 4);
    return uiBits;
}

// --- ExpectedChunks ---

ExpectedChunks ExpectedChunks::File()
{
    ExpectedChunks file;
    file.m_bytes = {'C', 'H', 'N', 'K'};
    file.m_fields.push_back({0, 4, Kind::Header, "magic", ""});
    file.Begin("CHNK");
    return file;
}

void ExpectedChunks::Put32(uint32_t uiValue)
{
    for (int iShift = 24; iShift >= 0; iShift -= 8)
        m_bytes.push_back(uint8_t(uiValue >> iShift));
}

std::string ExpectedChunks::CurrentPath() const
{
    return m_open.empty() ? std::string("(outside any chunk)") : m_open.back().szPath;
}

void ExpectedChunks::AddField(size_t uiSize, Kind eKind, const char* szLabel)
{
    // Keyed by path, so counting resumes after a sub-chunk ends. Labelled values advance it as
    // well: UInt(1, "a").UInt(2) names the second one "value #1".
    size_t uiIndex = m_valueCounts[CurrentPath()]++;
    std::string szName = szLabel ? szLabel : "";
    if (szName.empty())
        szName = "value #" + std::to_string(uiIndex);
    // Must run before the value is written, because the current size of m_bytes becomes the
    // field's offset.
    m_fields.push_back({m_bytes.size(), uiSize, eKind, szName, CurrentPath()});
}

ExpectedChunks& ExpectedChunks::Begin(const char* szToken)
{
    std::string szName(szToken, 4);
    // m_siblings has one level more than m_open, so a chunk begun outside any other is counted
    // too. Here back() is still the parent's level; the new chunk's own level is pushed below.
    size_t uiIndex = m_siblings.back()[szName]++;
    std::string szPath = m_open.empty() ? szName : m_open.back().szPath + "/" + szName;
    if (uiIndex > 0)
        szPath += "[" + std::to_string(uiIndex) + "]";

    size_t uiStart = m_bytes.size();
    m_open.push_back({szName, uiStart, szPath});
    m_siblings.emplace_back();
    m_fields.push_back({uiStart, 12, Kind::Header, "chunk header", szPath});
    Put32(MakeTokenValue(szName));
    Put32(0xFFFFFFFFu); // patched by End()
    // The chunk is already on the stack, so the root gets depth 0 and a chunk directly inside it
    // gets 1.
    Put32(uint32_t(m_open.size() - 1));
    return *this;
}

ExpectedChunks& ExpectedChunks::End()
{
    if (m_open.empty())
        throw std::logic_error("ExpectedChunks::End without Begin");
    Open open = m_open.back();
    m_fields.push_back({m_bytes.size(), 4, Kind::EndToken, "end token", open.szPath});
    Put32(MakeTokenValue(open.szToken));
    // The length spans header, payload and end token, so it is known only once the token is
    // written. An empty chunk measures 12 + 4 = 16.
    uint32_t uiLength = uint32_t(m_bytes.size() - open.uiStart);
    for (int i = 0; i < 4; ++i)
        m_bytes[open.uiStart + 4 + i] = uint8_t(uiLength >> (24 - 8 * i));
    m_open.pop_back();
    m_siblings.pop_back();
    return *this;
}

ExpectedChunks& ExpectedChunks::UInt(uint32_t uiValue, const char* szLabel)
{
    AddField(4, Kind::UInt, szLabel);
    Put32(uiValue);
    return *this;
}

ExpectedChunks& ExpectedChunks::Int(int32_t iValue, const char* szLabel)
{
    AddField(4, Kind::Int, szLabel);
    Put32(uint32_t(iValue));
    return *this;
}

ExpectedChunks& ExpectedChunks::Float(float fValue, const char* szLabel)
{
    AddField(4, Kind::Float, szLabel);
    Put32(FloatBits(fValue));
    return *this;
}

ExpectedChunks& ExpectedChunks::Floats(std::initializer_list<float> values, const char* szLabel)
{
    size_t i = 0;
    for (float f : values)
    {
        // A null label is passed on as null, so that AddField() numbers the values itself. The
        // label "pos" gives pos[0], pos[1] and so on.
        std::string szName = szLabel ? std::string(szLabel) + "[" + std::to_string(i++) + "]" : "";
        Float(f, szLabel ? szName.c_str() : nullptr);
    }
    return *this;
}

ExpectedChunks& ExpectedChunks::String(const std::string& szValue, const char* szLabel)
{
    size_t n = szValue.size() + 1;
    // n counts the terminating zero. The field is the next multiple of four above n, never n
    // itself, so one to four '0' characters follow the zero: "crate" has n = 6 and takes 8 bytes
    // with two of them, "abc" has n = 4 and takes 8 with four.
    size_t uiField = n - n % 4 + 4;
    AddField(uiField, Kind::String, szLabel);
    m_bytes.insert(m_bytes.end(), szValue.begin(), szValue.end());
    m_bytes.push_back(0);
    m_bytes.insert(m_bytes.end(), uiField - n, uint8_t('0'));
    return *this;
}

ExpectedChunks& ExpectedChunks::Append(const ExpectedChunks& other)
{
    if (!other.m_open.empty())
        throw std::logic_error("ExpectedChunks::Append of an unfinished builder");
    // Fields keep their labels; chunks inside 'other' are re-based on the current
    // path and depth.
    size_t uiBase = m_bytes.size();
    uint32_t uiDepthShift = uint32_t(m_open.size());
    std::vector<uint8_t> bytes = other.m_bytes;
    for (const Field& field : other.m_fields)
    {
        Field copy = field;
        copy.uiOffset += uiBase;
        copy.szPath = CurrentPath() + (field.szPath.empty() ? "" : "/" + field.szPath);
        if (field.eKind == Kind::Header)
        {
            // The depth is the third word of a header. The unshifted field.uiOffset is the index
            // because bytes holds only the other builder's content. A chunk at the top of 'other'
            // has depth 0 and gets depth 2 when two chunks are open here.
            size_t d = field.uiOffset + 8;
            uint32_t uiDepth = (uint32_t(bytes[d]) << 24 | uint32_t(bytes[d + 1]) << 16 |
                                uint32_t(bytes[d + 2]) << 8 | bytes[d + 3]) +
                               uiDepthShift;
            for (int i = 0; i < 4; ++i)
                bytes[d + i] = uint8_t(uiDepth >> (24 - 8 * i));
        }
        m_fields.push_back(copy);
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> ExpectedChunks::Bytes() const
{
    if (!m_open.empty())
        throw std::logic_error("ExpectedChunks: chunk '" + m_open.back().szToken + "' not ended");
    return m_bytes;
}

std::string ExpectedChunks::Describe(size_t uiOffset) const
{
    const Field* pFound = nullptr;
    for (const Field& field : m_fields)
        if (uiOffset >= field.uiOffset && uiOffset < field.uiOffset + field.uiSize)
            pFound = &field;
    if (!pFound)
        return "beyond the expected content";
    // Indexed by Kind, so the order must follow that enum.
    static const char* const kinds[] = {"header", "end token", "uint", "int", "float", "string"};
    std::string szPath = pFound->szPath.empty() ? "file" : pFound->szPath;
    return szPath + ", field '" + pFound->szLabel + "' (" + kinds[int(pFound->eKind)] + ")";
}

namespace
{
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    // Without a difference in the common part this is the shorter length, so Word() can answer
    // "<past the end>" for the side that stopped.
    return n;
}
} // namespace

::testing::AssertionResult SameChunkBytes(const ExpectedChunks& expected,
                                          const std::vector<uint8_t>& actual)
{
    std::vector<uint8_t> bytes = expected.Bytes();
    if (bytes == actual)
        return ::testing::AssertionSuccess();
    size_t uiDiff = FirstDifference(bytes, actual);
    // The whole word around the byte is decoded, as values start at multiples of four: a
    // difference at 22 shows the word at 20.
    size_t uiWord = uiDiff - uiDiff % 4;
    std::ostringstream s;
    s << "chunk files differ at offset " << uiDiff << ": " << expected.Describe(uiDiff)
      << "\n  expected " << Word(bytes, uiWord) << "  " << StringAt(bytes, uiWord, 16)
      << "\n  actual   " << Word(actual, uiWord) << "  " << StringAt(actual, uiWord, 16)
      << "\n  actual layout there: " << DescribeChunkOffset(actual, uiDiff)
      << "\n  sizes: expected " << bytes.size() << ", actual " << actual.size();
    return ::testing::AssertionFailure() << s.str();
}

::testing::AssertionResult SameChunkBytes(const std::vector<uint8_t>& expected,
                                          const std::vector<uint8_t>& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    size_t uiDiff = FirstDifference(expected, actual);
    size_t uiWord = uiDiff - uiDiff % 4;
    std::ostringstream s;
    s << "chunk files differ at offset " << uiDiff << ": " << DescribeChunkOffset(expected, uiDiff)
      << "\n  expected " << Word(expected, uiWord) << "  " << StringAt(expected, uiWord, 16)
      << "\n  actual   " << Word(actual, uiWord) << "  " << StringAt(actual, uiWord, 16)
      << "\n  sizes: expected " << expected.size() << ", actual " << actual.size();
    return ::testing::AssertionFailure() << s.str();
}

} // namespace veltrask
