#include "veltrask/xmlnames.h"

#include <cstring>

namespace veltrask
{

namespace
{
constexpr const char* aszNameTexts[xmlNameCount] = {"",
#define VT_XML_NAME_TEXT(id, text) text,
                                                    VT_XML_NAMES(VT_XML_NAME_TEXT)
#undef VT_XML_NAME_TEXT
};

// The listed names by their first four bytes (built by the compiler, so that it is ready for
// the tables other files build before main), chained: a look-up reads up to four bytes, then
// compares the one or two names of its bucket until the first difference.
class NameIndex
{
public:
    constexpr NameIndex()
    {
        for (unsigned i = 1; i < xmlNameCount; ++i)
        {
            const unsigned uiBucket = Bucket(aszNameTexts[i]);
            m_auiNext[i] = m_auiHead[uiBucket];
            m_auiHead[uiBucket] = uint8_t(i);
        }
    }
    XmlName Find(const char* szName) const
    {
        for (uint8_t i = m_auiHead[Bucket(szName)]; i != 0; i = m_auiNext[i])
        {
            const char* szKnown = aszNameTexts[i];
            const char* p = szName;
            while (*szKnown == *p && *p != '\0')
            {
                ++szKnown;
                ++p;
            }
            if (*szKnown == *p)
                return XmlName(i);
        }
        return xmlNameNone;
    }

private:
    static constexpr unsigned uiBuckets = 512;
    // Reads no byte past the name's NUL.
    static constexpr unsigned Bucket(const char* sz)
    {
        unsigned uiHash = uint8_t(sz[0]);
        for (int i = 1; i < 4 && sz[i - 1] != '\0'; ++i)
            uiHash = uiHash * 37u + uint8_t(sz[i]);
        return (uiHash ^ (uiHash >> 7)) % uiBuckets;
    }
    uint8_t m_auiHead[uiBuckets] = {};
    uint8_t m_auiNext[xmlNameCount] = {};
};

constexpr NameIndex nameIndex;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The listed names as two words each (the bytes up to and with the NUL, zeros after) with the
// masks of those bytes, chained by a hash of the bytes of the first word before the NUL. The
// longest name has 14 bytes, so two words hold every name and its NUL.
class WordIndex
{
public:
    constexpr WordIndex()
    {
        for (unsigned i = 1; i < xmlNameCount; ++i)
        {
            const char* sz = aszNameTexts[i];
            unsigned uiLength = 0;
            while (sz[uiLength])
                ++uiLength;
            for (unsigned j = 0; j <= uiLength && j < 16; ++j)
            {
                const uint64_t uiByte = uint64_t(uint8_t(sz[j])) << (8 * (j % 8));
                m_aNames[i].auiWord[j / 8] |= uiByte;
                m_aNames[i].auiMask[j / 8] |= uint64_t(0xff) << (8 * (j % 8));
            }
            const unsigned uiBucket = Bucket(m_aNames[i].auiWord[0]);
            m_auiNext[i] = m_auiHead[uiBucket];
            m_auiHead[uiBucket] = uint8_t(i);
        }
    }
    XmlName Find(const char* szName) const
    {
        uint64_t auiWord[2];
        std::memcpy(auiWord, szName, sizeof auiWord);
        // The bytes of the first word before its first NUL (all eight when it has none).
        const uint64_t uiZeros =
            (auiWord[0] - 0x0101010101010101ULL) & ~auiWord[0] & 0x8080808080808080ULL;
        const uint64_t uiBefore = uiZeros ? ((uiZeros & (~uiZeros + 1)) >> 7) - 1 : ~uint64_t(0);
        for (uint8_t i = m_auiHead[Bucket(auiWord[0] & uiBefore)]; i != 0; i = m_auiNext[i])
        {
            const Name& name = m_aNames[i];
            if ((((auiWord[0] ^ name.auiWord[0]) & name.auiMask[0]) |
                 ((auiWord[1] ^ name.auiWord[1]) & name.auiMask[1])) == 0)
                return XmlName(i);
        }
        return xmlNameNone;
    }

private:
    static constexpr unsigned uiBuckets = 512;
    static constexpr unsigned Bucket(uint64_t uiWord)
    {
        return unsigned((uiWord * 0x9e3779b97f4a7c15ULL) >> 55);
    }
    struct Name
    {
        uint64_t auiWord[2] = {};
        uint64_t auiMask[2] = {};
    };
    Name m_aNames[xmlNameCount] = {};
    uint8_t m_auiHead[uiBuckets] = {};
    uint8_t m_auiNext[xmlNameCount] = {};
};

constexpr WordIndex wordIndex;
#endif
} // namespace

const char* XmlNameText(XmlName eName)
{
    return eName < xmlNameCount ? aszNameTexts[eName] : "";
}

XmlName FindXmlName(const char* szName)
{
    return nameIndex.Find(szName);
}

XmlName FindXmlNameInText(const char* szName)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return wordIndex.Find(szName);
#else
    return nameIndex.Find(szName);
#endif
}

XmlNameSlots::XmlNameSlots(const XmlName* aeNames, size_t uiCount) : m_uiCount(uiCount)
{
    std::memset(m_auiSlot, uiNoSlot, sizeof m_auiSlot);
    // The first of repeated names keeps its slot; xmlNameNone never has one.
    for (size_t i = uiCount; i-- > 0;)
        if (aeNames[i] != xmlNameNone)
            m_auiSlot[aeNames[i]] = uint8_t(i);
}

} // namespace veltrask
