// Expected chunk files, built field by field, and a comparison that names the chunk and
// the field where the actual bytes differ.
//
//   ExpectedChunks expected = ExpectedChunks::File();       // magic + root 'CHNK'
//   expected.Begin("ENTY").UInt(1, "entity type").UInt(1, "dynamic flag").End();
//   expected.End();                                          // the root
//   EXPECT_TRUE(SameChunkBytes(expected, ReadFileBytes(path)));
//
// The builder is an independent statement of the container layout (it does not use
// ChunkFile), so it checks the writer rather than restating it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace veltrask
{

class ExpectedChunks
{
public:
    ExpectedChunks() = default;
    // A whole file: the magic and the begun root chunk; End() the root last.
    static ExpectedChunks File();

    ExpectedChunks& Begin(const char* szToken); // four characters
    ExpectedChunks& End();
    ExpectedChunks& Empty(const char* szToken) { return Begin(szToken).End(); }

    ExpectedChunks& UInt(uint32_t uiValue, const char* szLabel = nullptr);
    ExpectedChunks& Int(int32_t iValue, const char* szLabel = nullptr);
    ExpectedChunks& Float(float fValue, const char* szLabel = nullptr);
    ExpectedChunks& String(const std::string& szValue, const char* szLabel = nullptr);
    ExpectedChunks& Floats(std::initializer_list<float> values, const char* szLabel = nullptr);
    // Another builder's content (for example a block shared by several expectations).
    ExpectedChunks& Append(const ExpectedChunks& other);

    // The bytes; every begun chunk must have been ended.
    std::vector<uint8_t> Bytes() const;
    // Where an offset lies: "CHNK/SCEN[1]/HEAD, field 'scene name' (string)".
    std::string Describe(size_t uiOffset) const;

private:
    enum class Kind
    {
        Header,
        EndToken,
        UInt,
        Int,
        Float,
        String
    };
    struct Field
    {
        size_t uiOffset;
        size_t uiSize;
        Kind eKind;
        std::string szLabel;
        std::string szPath; // the enclosing chunk
    };
    struct Open
    {
        std::string szToken;
        size_t uiStart;
        std::string szPath;
    };

    void Put32(uint32_t uiValue);
    void AddField(size_t uiSize, Kind eKind, const char* szLabel);
    std::string CurrentPath() const;

    std::vector<uint8_t> m_bytes;
    std::vector<Field> m_fields;
    std::vector<Open> m_open;
    // Sibling counters per open level, to name repeated chunks ("ENTY[2]"), and the
    // number of unlabelled values per chunk path, to name them "value #n".
    std::vector<std::map<std::string, size_t>> m_siblings{1};
    std::map<std::string, size_t> m_valueCounts;
};

// Compares whole outputs; on a mismatch the message names the chunk and field of the
// first differing byte, both values decoded, and the sizes when they differ.
::testing::AssertionResult SameChunkBytes(const ExpectedChunks& expected,
                                          const std::vector<uint8_t>& actual);
// For golden files without a builder: names the chunk path found by walking the
// headers of the expected bytes.
::testing::AssertionResult SameChunkBytes(const std::vector<uint8_t>& expected,
                                          const std::vector<uint8_t>& actual);

// The chunk path of an offset in a chunk file, found by walking chunk headers.
std::string DescribeChunkOffset(const std::vector<uint8_t>& bytes, size_t uiOffset);

// Big-endian bytes of values, for small literal expectations.
std::vector<uint8_t> BigEndian(std::initializer_list<uint32_t> values);
uint32_t FloatBits(float fValue);

} // namespace veltrask
