#include "veltrask/slices.h"
#include "veltrask/tinyxmlrules.h"
#include "xmlbuild.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrask
{

namespace
{
static_assert(XmlText::uiPadding >= 15, "room to read a name of the text a word at a time");

// From this size of text on, the pass frees each element of pugixml's tree with everything
// below it once they are in the records, so that the tree shrinks as the records grow (the
// records take about half its room): the conversion then needs little more memory than the
// parse. Smaller trees are freed whole after the pass, which is cheaper.
const size_t uiFreeAsReadSize = size_t(1) << 20;

const unsigned int uiPugiOptions = pugi::parse_cdata | pugi::parse_comments |
                                   pugi::parse_declaration | pugi::parse_pi | pugi::parse_doctype |
                                   pugi::parse_fragment | pugi::parse_trim_pcdata;

bool StartsWithByteOrderMark(const char* sz, bool bUtf8)
{
    // A name that does not start with 0xEF has no mark, and its length need not be known.
    return bUtf8 && (unsigned char)sz[0] == 0xefU &&
           xmlcompat::IsByteOrderMark(sz, sz + std::strlen(sz));
}

// A raw value needs the decoder when it holds a reference or, in UTF-8 mode, bytes of
// multi-byte sequences (which might run past its end).
bool NeedsDecoding(const char* sz, size_t uiLength, bool bUtf8)
{
    for (size_t i = 0; i < uiLength; ++i)
    {
        unsigned char c = (unsigned char)sz[i];
        if (c == '&' || (bUtf8 && c >= 0x80))
            return true;
    }
    return false;
}

// Text needs the decoder also when its whitespace is not already condensed: white space
// other than a single space between other characters.
bool TextNeedsDecoding(const char* sz, size_t uiLength, bool bUtf8)
{
    if (uiLength == 0 || sz[0] == ' ' || sz[uiLength - 1] == ' ')
        return true;
    for (size_t i = 0; i < uiLength; ++i)
    {
        unsigned char c = (unsigned char)sz[i];
        if (c == '&' || (bUtf8 && c >= 0x80) ||
            (c == ' ' ? sz[i + 1] == ' ' : xmlcompat::IsTinyWhiteSpace(char(c))))
            return true;
    }
    return false;
}

// What one pass over a text finds in it.
struct TextSurvey
{
    bool bNul = false;
    bool bReturn = false;    // '\r'
    bool bAmpersand = false; // '&'
    bool bHighBytes = false; // a byte 0x80 or above
};

// Surveys pText[uiBegin, uiEnd), appends the offset of each '\n' to lsNewlines and that of
// the '<' of each "<?" to lsQuestions (one whose '<' is the byte before uiBegin too).
TextSurvey SurveyText(const char* pText, size_t uiBegin, size_t uiEnd,
                      std::vector<uint32_t>& lsNewlines, std::vector<size_t>& lsQuestions)
{
    TextSurvey survey;
    // Room for a line every 32 bytes (the pages of what stays unused are never touched):
    // the offsets of most documents are written without growing the table, each growth
    // being a copy into new pages.
    lsNewlines.reserve(lsNewlines.size() + (uiEnd - uiBegin) / 32);
    size_t i = uiBegin;
#if defined(__SSE2__)
    // 64 bytes at a time, in runs of 4 KiB: the offsets found in a run are kept on the stack
    // and then appended, so that no call inside the loop over the blocks (a vector growing)
    // makes the compiler keep the findings in memory rather than in registers.
    constexpr size_t uiRun = 4096;
    uint32_t auiNewlines[uiRun];
    size_t auiQuestions[uiRun / 2]; // a "<?" takes two bytes
    const __m128i vZero = _mm_setzero_si128();
    const __m128i vNewline = _mm_set1_epi8('\n');
    const __m128i vReturn = _mm_set1_epi8('\r');
    const __m128i vAmpersand = _mm_set1_epi8('&');
    const __m128i vQuestion = _mm_set1_epi8('?');
    __m128i vNul = vZero, vReturns = vZero, vAmpersands = vZero, vHigh = vZero;
    // One bit per byte of the 64 in av: whether it equals the byte of vByte.
    auto fnMask = [](const __m128i* av, __m128i vByte)
    {
        return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(av[0], vByte)))) |
               uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(av[1], vByte)))) << 16 |
               uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(av[2], vByte)))) << 32 |
               uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(av[3], vByte)))) << 48;
    };
    while (i + 64 <= uiEnd)
    {
        const size_t uiRunEnd = std::min(uiEnd, i + uiRun);
        size_t uiNewlines = 0, uiQuestions = 0;
        for (; i + 64 <= uiRunEnd; i += 64)
        {
            __m128i av[4];
            for (int j = 0; j < 4; ++j)
            {
                av[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pText + i) + j);
                vNul = _mm_or_si128(vNul, _mm_cmpeq_epi8(av[j], vZero));
                vReturns = _mm_or_si128(vReturns, _mm_cmpeq_epi8(av[j], vReturn));
                vAmpersands = _mm_or_si128(vAmpersands, _mm_cmpeq_epi8(av[j], vAmpersand));
                vHigh = _mm_or_si128(vHigh, av[j]);
            }
            for (uint64_t uiMask = fnMask(av, vNewline); uiMask; uiMask &= uiMask - 1)
                auiNewlines[uiNewlines++] = uint32_t(i + unsigned(__builtin_ctzll(uiMask)));
            for (uint64_t uiMask = fnMask(av, vQuestion); uiMask; uiMask &= uiMask - 1)
            {
                const size_t uiAt = i + unsigned(__builtin_ctzll(uiMask));
                if (uiAt > 0 && pText[uiAt - 1] == '<')
                    auiQuestions[uiQuestions++] = uiAt - 1;
            }
        }
        lsNewlines.insert(lsNewlines.end(), auiNewlines, auiNewlines + uiNewlines);
        lsQuestions.insert(lsQuestions.end(), auiQuestions, auiQuestions + uiQuestions);
    }
    survey.bNul = _mm_movemask_epi8(vNul) != 0;
    survey.bReturn = _mm_movemask_epi8(vReturns) != 0;
    survey.bAmpersand = _mm_movemask_epi8(vAmpersands) != 0;
    survey.bHighBytes = _mm_movemask_epi8(vHigh) != 0;
#endif
    for (; i < uiEnd; ++i)
    {
        unsigned char c = (unsigned char)pText[i];
        if (c == '\n')
            lsNewlines.push_back(uint32_t(i));
        if (c == '?' && i > 0 && pText[i - 1] == '<')
            lsQuestions.push_back(i - 1);
        survey.bNul = survey.bNul || c == 0;
        survey.bReturn = survey.bReturn || c == '\r';
        survey.bAmpersand = survey.bAmpersand || c == '&';
        survey.bHighBytes = survey.bHighBytes || c >= 0x80;
    }
    return survey;
}

// Texts from this size on are surveyed in slices on helper threads, one slice per MiB at most.
const size_t uiSliceSurveySize = size_t(4) << 20;

// SurveyText over the whole text, in slices on up to uiHelpers more threads where it is
// large: the same offsets, in text order, and the same findings.
TextSurvey SurveyTextInSlices(const char* pText, size_t uiSize, unsigned uiHelpers,
                              std::vector<uint32_t>& lsNewlines, std::vector<size_t>& lsQuestions)
{
    const size_t uiSlices =
        uiSize < uiSliceSurveySize ? 1 : std::min<size_t>(uiHelpers + 1, uiSize >> 20);
    if (uiSlices <= 1)
        return SurveyText(pText, 0, uiSize, lsNewlines, lsQuestions);
    struct Slice
    {
        TextSurvey survey;
        std::vector<uint32_t> lsNewlines;
        std::vector<size_t> lsQuestions;
        bool bDone = false;
    };
    std::vector<Slice> lsSlices(uiSlices);
    auto fnSurvey = [&](size_t uiSlice)
    {
        Slice& slice = lsSlices[uiSlice];
        try
        {
            slice.survey =
                SurveyText(pText, uiSize * uiSlice / uiSlices, uiSize * (uiSlice + 1) / uiSlices,
                           slice.lsNewlines, slice.lsQuestions);
            slice.bDone = true;
        }
        catch (...)
        {
            // Out of memory, say: surveyed again whole below, where the failure is told.
        }
    };
    RunSlices(uiSlices, fnSurvey);
    if (!std::all_of(lsSlices.begin(), lsSlices.end(),
                     [](const Slice& slice) { return slice.bDone; }))
    {
        lsSlices.clear();
        return SurveyText(pText, 0, uiSize, lsNewlines, lsQuestions);
    }
    TextSurvey survey;
    size_t uiNewlines = 0;
    for (const Slice& slice : lsSlices)
        uiNewlines += slice.lsNewlines.size();
    lsNewlines.reserve(lsNewlines.size() + uiNewlines);
    for (const Slice& slice : lsSlices)
    {
        survey.bNul = survey.bNul || slice.survey.bNul;
        survey.bReturn = survey.bReturn || slice.survey.bReturn;
        survey.bAmpersand = survey.bAmpersand || slice.survey.bAmpersand;
        survey.bHighBytes = survey.bHighBytes || slice.survey.bHighBytes;
        lsNewlines.insert(lsNewlines.end(), slice.lsNewlines.begin(), slice.lsNewlines.end());
        lsQuestions.insert(lsQuestions.end(), slice.lsQuestions.begin(), slice.lsQuestions.end());
    }
    return survey;
}

// Records written one after another into blocks that never move. A block is small enough
// (about 100 KiB) for the allocator to carve it out of the tree's freed pages, which are in
// memory already, rather than of new pages that each cost a fault: the records take the
// room the tree gives up.
template <typename Record, size_t uiPerBlock> class RecordBlocks
{
public:
    explicit RecordBlocks(std::vector<std::unique_ptr<Record[]>>& lsBlocks) : m_lsBlocks(lsBlocks)
    {
    }
    Record* End() const { return m_pEnd; }
    // Room for one more record. When a block starts, the last records from pKeep on move
    // into it first, and pKeep follows them.
    Record* Append(Record*& pKeep)
    {
        if (m_pEnd == m_pLimit)
            NewBlock(pKeep);
        return m_pEnd++;
    }
    Record* Append()
    {
        Record* pKeep = m_pEnd;
        return Append(pKeep);
    }

private:
    void NewBlock(Record*& pKeep)
    {
        const size_t uiKept = size_t(m_pEnd - pKeep);
        const size_t uiSize = std::max(uiPerBlock, 2 * uiKept);
        // Not value-initialised: each record is written whole before it is read.
        m_lsBlocks.emplace_back(new Record[uiSize]);
        Record* pBlock = m_lsBlocks.back().get();
        std::copy(pKeep, m_pEnd, pBlock);
        pKeep = pBlock;
        m_pEnd = pBlock + uiKept;
        m_pLimit = pBlock + uiSize;
    }

    std::vector<std::unique_ptr<Record[]>>& m_lsBlocks;
    Record* m_pEnd = nullptr;
    Record* m_pLimit = nullptr;
};

// What the pass writes into the view: a record per node TinyXML keeps and per attribute, and
// the values it decoded.
struct ViewRecords
{
    RecordBlocks<XmlFastNode, 2048> nodes;
    RecordBlocks<XmlFastAttribute, 4096> attributes;
    std::deque<std::string>& lsStrings;
    std::vector<std::vector<const XmlFastNode*>>& lsChildTables;
};

// TinyXML keeps "!DOCTYPE ..." of a DOCTYPE: the bytes after '<' up to the first '>'.
const char* DoctypeRaw(const char* szValue)
{
    const char* p = szValue;
    while (xmlcompat::IsParserSpace(p[-1]))
        --p;
    return p - 8;
}

// The compatibility pass: reads the text as TinyXML would start reading it (its encoding,
// its declaration), then checks each node of pugixml's tree against what TinyXML would
// build from the same bytes and records in the view what differs (decoded values, text
// nodes TinyXML drops) and writes the view's records. Each step returns null, or why the
// document must go to TinyXML.
class PugixmlPass
{
public:
    PugixmlPass(ViewRecords records, size_t uiDepthLimit, size_t uiAttributeLimit)
        : m_records(std::move(records)), m_uiDepthLimit(uiDepthLimit),
          m_uiAttributeLimit(uiAttributeLimit)
    {
    }

    // Before the parse: the text's bytes, encoding and declaration; lsNewlines receives the
    // offset of every '\n'.
    const char* ReadSource(std::string_view source, std::vector<uint32_t>& lsNewlines,
                           unsigned uiHelpers);
    bool Utf8() const { return m_bUtf8; }
    // Whether every byte of the text is below 0x80.
    bool Ascii() const { return m_bAscii; }
    // The declaration's values as read before the parse.
    void DeclarationValues(std::string& szVersion, std::string& szEncoding,
                           std::string& szStandalone) const
    {
        szVersion = m_szVersion;
        szEncoding = m_szEncoding;
        szStandalone = m_szStandalone;
    }
    // After the parse: every node of the tree over the parsed text, in document order; a
    // large tree is emptied as it is read.
    const char* CheckTree(pugi::xml_document& doc, const XmlText& szParsed);

private:
    const char* CheckNode(pugi::xml_node node, pugi::xml_node_type eType, size_t uiDepth);
    const char* Element(pugi::xml_node node, size_t uiDepth);
    // The element's attributes into the records, from pFirst on (which follows them when
    // a new block starts).
    const char* Attributes(pugi::xml_node node, XmlFastAttribute*& pFirst);
    bool HasDuplicateAttribute(const XmlFastAttribute* aAttributes, size_t uiCount);
    const char* Text(pugi::xml_node node, bool bTopLevel);
    const char* Cdata(pugi::xml_node node, bool bTopLevel);
    const char* Comment(pugi::xml_node node);
    const char* Doctype(pugi::xml_node node);
    const char* Declaration(pugi::xml_node node, bool bTopLevel);
    const char* Instruction(pugi::xml_node node);

    bool InText(const char* p) const { return p >= m_pBegin && p <= m_pEnd; }
    // The value the view gives for a raw value whose decoding is in m_szDecoded: the decoded
    // text where it differs, kept by the view, else the raw one.
    const char* KeepDecoded(const char* szRaw, size_t uiLength);
    // The record of the node just checked (m_node) under the open element lsParents.back().
    void AddRecord();
    // The list of children of the element just opened (the document's first), and at its
    // end the element's table when it has many.
    void OpenChildList();
    void CloseChildList();

    ViewRecords m_records;
    const size_t m_uiDepthLimit;
    const size_t m_uiAttributeLimit;
    bool m_bUtf8 = false;
    bool m_bAscii = false;
    bool m_bCheckValues = false; // attribute values may need decoding
    bool m_bDeclaration = false;
    size_t m_uiDeclarationOffset = 0;
    std::string m_szVersion, m_szEncoding, m_szStandalone;
    bool m_bFirstTopLevel = true;
    const char* m_pBegin = nullptr; // the parsed text
    const char* m_pEnd = nullptr;
    std::string m_szDecoded;
    // What TinyXML keeps of each "<?" other than the declaration, read before the parse
    // overwrites bytes of it: the bytes after the '<' up to the first '>', by the offset of
    // the '<', in text order (also those inside comments or values, never asked for).
    std::vector<std::pair<size_t, std::string>> m_lsInstructions;
    size_t m_uiNextInstruction = 0;
    std::unordered_set<std::string_view> m_setNames;
    // The node each check fills in (all but the links), whether TinyXML drops it, the
    // document's record, and per open element its record and the record of its last child
    // so far (null: none).
    XmlFastNode m_node{};
    bool m_bHidden = false;
    XmlFastNode* m_pDocument = nullptr;
    std::vector<XmlFastNode*> m_lsParents, m_lsLastChildren;
    // Per open element, how many children it has so far and, from the uiChildTableMinimum-th
    // on, the table of all of them, which the view keeps when the element closes. The levels
    // are reused from element to element; m_pChildren is the innermost open one's.
    struct OpenChildren
    {
        size_t uiCount = 0;
        std::vector<const XmlFastNode*> lsTable;
    };
    std::vector<OpenChildren> m_lsChildren;
    OpenChildren* m_pChildren = nullptr;
};

const char* PugixmlPass::ReadSource(std::string_view source, std::vector<uint32_t>& lsNewlines,
                                    unsigned uiHelpers)
{
    const size_t n = source.size();
    std::vector<size_t> lsQuestions;
    const TextSurvey survey =
        SurveyTextInSlices(source.data(), n, uiHelpers, lsNewlines, lsQuestions);
    if (survey.bNul)
        return "NUL inside the text";
    if (survey.bReturn)
        return "carriage return in the text";
    if (xmlcompat::EndsWithOpenBracket(source))
        return "text ends with '<'";
    const bool bByteOrderMark = xmlcompat::StartsWithUtf8Mark(source.data(), source.data() + n);
    if (!xmlcompat::ReadDeclaration(source, &m_bDeclaration, &m_uiDeclarationOffset, m_szVersion,
                                    m_szEncoding, m_szStandalone))
        return "unusual declaration";
    m_bUtf8 = xmlcompat::EncodingIsUtf8(bByteOrderMark, m_bDeclaration, m_szEncoding.c_str());
    for (size_t i = 0; i < lsQuestions.size(); ++i)
    {
        const size_t uiAt = lsQuestions[i];
        if (m_bDeclaration && uiAt == m_uiDeclarationOffset)
            continue;
        // Each instruction's '>' is looked for only up to the next "<?": one that has none
        // of its own before it is no ordinary document (TinyXML's node would run on over
        // the next ones), and the search stays linear in the text.
        const size_t uiLimit = i + 1 < lsQuestions.size() ? lsQuestions[i + 1] : n;
        size_t uiClose = source.substr(0, uiLimit).find('>', uiAt);
        if (uiClose == std::string_view::npos)
            return "processing instruction without its own '>'";
        m_lsInstructions.emplace_back(uiAt,
                                      std::string(source.substr(uiAt + 1, uiClose - uiAt - 1)));
    }
    // Attribute values need decoding only where there are references or, in UTF-8 mode,
    // multi-byte sequences; most documents have neither anywhere.
    m_bCheckValues = survey.bAmpersand || (m_bUtf8 && survey.bHighBytes);
    m_bAscii = !survey.bHighBytes;
    return nullptr;
}

const char* PugixmlPass::CheckTree(pugi::xml_document& doc, const XmlText& szParsed)
{
    const bool bFreeAsRead = szParsed.size() >= uiFreeAsReadSize;
    m_pBegin = szParsed.c_str();
    m_pEnd = m_pBegin + szParsed.size();
    m_pDocument = m_records.nodes.Append();
    *m_pDocument = XmlFastNode{};
    m_pDocument->szValue = "";
    m_pDocument->pPlace = m_pBegin;
    m_pDocument->eKind = XmlNodeKind::document;
    m_pDocument->eName = xmlNameNone;
    m_lsParents.assign(1, m_pDocument);
    m_lsLastChildren.assign(1, nullptr);
    OpenChildList();
    size_t uiDepth = 0;
    for (pugi::xml_node node = doc.first_child(); node;)
    {
        m_node = XmlFastNode{};
        m_bHidden = false;
        const pugi::xml_node_type eType = node.type();
        if (const char* szWhy = CheckNode(node, eType, uiDepth))
            return szWhy;
        if (!m_bHidden)
            AddRecord();
        if (uiDepth == 0 && m_bFirstTopLevel)
        {
            if (m_bDeclaration && eType != pugi::node_declaration)
                return "declaration not read as the first node";
            m_bFirstTopLevel = false;
        }

        const pugi::xml_node child =
            eType == pugi::node_element ? node.first_child() : pugi::xml_node();
        if (child)
        {
            ++uiDepth;
            m_lsParents.push_back(m_lsLastChildren.back());
            m_lsLastChildren.push_back(nullptr);
            OpenChildList();
            node = child;
            continue;
        }
        // The node and everything below it are in the records now. An element left after
        // its children goes from the tree with all of them.
        bool bLeft = false;
        for (;;)
        {
            const pugi::xml_node next = node.next_sibling();
            pugi::xml_node parent;
            if (bLeft || !next)
                parent = node.parent();
            if (bLeft && bFreeAsRead)
                parent.remove_child(node);
            if (next)
            {
                node = next;
                break;
            }
            if (parent == doc)
            {
                CloseChildList();
                node = pugi::xml_node();
                break;
            }
            node = parent;
            bLeft = true;
            --uiDepth;
            CloseChildList();
            m_lsParents.pop_back();
            m_lsLastChildren.pop_back();
        }
    }
    return nullptr;
}

const char* PugixmlPass::CheckNode(pugi::xml_node node, pugi::xml_node_type eType, size_t uiDepth)
{
    const bool bTopLevel = uiDepth == 0;
    switch (eType)
    {
    case pugi::node_element:
        return Element(node, uiDepth);
    case pugi::node_pcdata:
        return Text(node, bTopLevel);
    case pugi::node_cdata:
        return Cdata(node, bTopLevel);
    case pugi::node_comment:
        return Comment(node);
    case pugi::node_doctype:
        return Doctype(node);
    case pugi::node_declaration:
        return Declaration(node, bTopLevel);
    case pugi::node_pi:
        return Instruction(node);
    default:
        return "unexpected node type";
    }
}

const char* PugixmlPass::KeepDecoded(const char* szRaw, size_t uiLength)
{
    if (m_szDecoded.size() == uiLength && std::memcmp(m_szDecoded.data(), szRaw, uiLength) == 0)
        return szRaw;
    m_records.lsStrings.push_back(std::move(m_szDecoded));
    return m_records.lsStrings.back().c_str();
}

void PugixmlPass::AddRecord()
{
    XmlFastNode* pParent = m_lsParents.back();
    m_node.pParent = pParent == m_pDocument ? nullptr : pParent;
    XmlFastNode* pRecord = m_records.nodes.Append();
    *pRecord = m_node;
    XmlFastNode*& pLast = m_lsLastChildren.back();
    if (pLast)
        pLast->pNextSibling = pRecord;
    else
        pParent->pFirstChild = pRecord;
    pLast = pRecord;
    if (++m_pChildren->uiCount < uiChildTableMinimum)
        return;
    std::vector<const XmlFastNode*>& lsTable = m_pChildren->lsTable;
    if (lsTable.empty())
    {
        // The element has many children: its table starts with those linked so far.
        lsTable.reserve(2 * uiChildTableMinimum);
        for (const XmlFastNode* pChild = pParent->pFirstChild; pChild;
             pChild = pChild->pNextSibling)
            lsTable.push_back(pChild);
    }
    else
        lsTable.push_back(pRecord);
}

void PugixmlPass::OpenChildList()
{
    const size_t uiLevel = m_lsLastChildren.size() - 1;
    if (m_lsChildren.size() <= uiLevel)
        m_lsChildren.resize(uiLevel + 1);
    m_pChildren = &m_lsChildren[uiLevel];
    m_pChildren->uiCount = 0;
}

void PugixmlPass::CloseChildList()
{
    const size_t uiLevel = m_lsLastChildren.size() - 1;
    OpenChildren& children = m_lsChildren[uiLevel];
    if (!children.lsTable.empty())
    {
        m_records.lsChildTables.push_back(std::move(children.lsTable));
        children.lsTable = std::vector<const XmlFastNode*>();
        m_lsParents.back()->uiChildTable = uint32_t(m_records.lsChildTables.size());
    }
    m_pChildren = uiLevel > 0 ? &m_lsChildren[uiLevel - 1] : nullptr;
}

const char* PugixmlPass::Element(pugi::xml_node node, size_t uiDepth)
{
    const char* szName = node.name();
    if (!InText(szName) || szName == m_pBegin)
        return "element name outside the text";
    if (szName[0] == ':' || StartsWithByteOrderMark(szName, m_bUtf8))
        return "element name TinyXML reads differently";
    if (uiDepth + 1 > m_uiDepthLimit)
        return "element deeper than the limit";
    m_node.szValue = szName;
    m_node.pPlace = szName - 1;
    m_node.eKind = XmlNodeKind::element;
    m_node.eName = FindXmlNameInText(szName); // in the text: its padding follows
    XmlFastAttribute* pFirst = m_records.attributes.End();
    if (const char* szWhy = Attributes(node, pFirst))
        return szWhy;
    const size_t uiCount = size_t(m_records.attributes.End() - pFirst);
    if (uiCount > m_uiAttributeLimit)
        return "more attributes on an element than the limit";
    if (HasDuplicateAttribute(pFirst, uiCount))
        return "duplicate attribute";
    return nullptr;
}

// The names and values of an element's attributes, into the records.
const char* PugixmlPass::Attributes(pugi::xml_node node, XmlFastAttribute*& pFirst)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    {
        const char* szAttributeName = a.name();
        const char* szValue = a.value();
        if (szAttributeName[0] == ':' || StartsWithByteOrderMark(szAttributeName, m_bUtf8))
            return "attribute name TinyXML reads differently";
        if (!InText(szAttributeName))
            return "attribute name outside the text";
        XmlFastAttribute& record = *m_records.attributes.Append(pFirst);
        record = {szAttributeName, szValue, FindXmlNameInText(szAttributeName), false};
        if (!m_bCheckValues)
            continue;
        size_t uiLength = std::strlen(szValue);
        if (!NeedsDecoding(szValue, uiLength, m_bUtf8))
            continue;
        if (!InText(szValue))
            return "attribute value outside the text";
        if (!xmlcompat::DecodeValue(std::string_view(szValue, uiLength), false, m_bUtf8,
                                    m_szDecoded))
            return "attribute value TinyXML reads past or fails on";
        record.szValue = KeepDecoded(szValue, uiLength);
    }
    if (m_records.attributes.End() != pFirst)
    {
        m_records.attributes.End()[-1].bLast = true;
        m_node.pFirstAttribute = pFirst;
    }
    return nullptr;
}

// Whether a name occurs twice among an element's attribute records (TinyXML fails on that).
// Listed names are told apart by their numbers, one bit each; only unlisted names, which
// never equal a listed one, are compared as texts, among themselves.
bool PugixmlPass::HasDuplicateAttribute(const XmlFastAttribute* aAttributes, size_t uiCount)
{
    if (uiCount <= 1)
        return false;
    static_assert(xmlNameCount <= 256, "a bit for every name number");
    uint64_t auiSeen[4] = {};
    size_t uiUnlisted = 0;
    for (size_t i = 0; i < uiCount; ++i)
    {
        const unsigned uiName = aAttributes[i].eName;
        if (uiName == xmlNameNone)
        {
            ++uiUnlisted;
            continue;
        }
        const uint64_t uiBit = uint64_t(1) << (uiName % 64);
        if (auiSeen[uiName / 64] & uiBit)
            return true;
        auiSeen[uiName / 64] |= uiBit;
    }
    if (uiUnlisted <= 1)
        return false;
    if (uiUnlisted <= 16)
    {
        for (size_t i = 1; i < uiCount; ++i)
            for (size_t j = 0; j < i; ++j)
                if (aAttributes[i].eName == xmlNameNone && aAttributes[j].eName == xmlNameNone &&
                    std::strcmp(aAttributes[i].szName, aAttributes[j].szName) == 0)
                    return true;
        return false;
    }
    m_setNames.clear();
    for (size_t i = 0; i < uiCount; ++i)
        if (aAttributes[i].eName == xmlNameNone && !m_setNames.insert(aAttributes[i].szName).second)
            return true;
    return false;
}

const char* PugixmlPass::Text(pugi::xml_node node, bool bTopLevel)
{
    if (bTopLevel)
        return "text outside elements";
    const char* szValue = node.value();
    if (!InText(szValue))
        return "text outside the text";
    size_t uiLength = std::strlen(szValue);
    m_node.szValue = szValue;
    m_node.pPlace = xmlcompat::SkipTinyWhiteSpace(szValue, szValue + uiLength, m_bUtf8);
    m_node.eKind = XmlNodeKind::text;
    if (!TextNeedsDecoding(szValue, uiLength, m_bUtf8))
        return nullptr;
    if (!xmlcompat::DecodeValue(std::string_view(szValue, uiLength), true, m_bUtf8, m_szDecoded))
        return "text TinyXML reads past or fails on";
    if (xmlcompat::IsBlankText(m_szDecoded))
        m_bHidden = true; // TinyXML drops it
    else
        m_node.szValue = KeepDecoded(szValue, uiLength);
    return nullptr;
}

const char* PugixmlPass::Cdata(pugi::xml_node node, bool bTopLevel)
{
    if (bTopLevel)
        return "CDATA outside elements";
    const char* szValue = node.value();
    if (!InText(szValue) || size_t(szValue - m_pBegin) < xmlcompat::svCdataOpen.size())
        return "CDATA outside the text";
    m_node.szValue = szValue;
    m_node.pPlace = szValue - xmlcompat::svCdataOpen.size();
    m_node.eKind = XmlNodeKind::text;
    m_node.bCData = true;
    return nullptr;
}

const char* PugixmlPass::Comment(pugi::xml_node node)
{
    const char* szValue = node.value();
    if (!InText(szValue) || size_t(szValue - m_pBegin) < xmlcompat::svCommentOpen.size())
        return "comment outside the text";
    m_node.szValue = szValue;
    m_node.pPlace = szValue - xmlcompat::svCommentOpen.size();
    m_node.eKind = XmlNodeKind::comment;
    return nullptr;
}

const char* PugixmlPass::Doctype(pugi::xml_node node)
{
    const char* szValue = node.value();
    if (!InText(szValue))
        return "DOCTYPE outside the text";
    const char* p = szValue;
    while (p > m_pBegin && xmlcompat::IsParserSpace(p[-1]))
        --p;
    if (p - m_pBegin < 9 || std::memcmp(p - 8, "!DOCTYPE", 8) != 0)
        return "DOCTYPE not as expected";
    if (std::strchr(p - 8, '>'))
        return "'>' inside DOCTYPE";
    m_node.szValue = DoctypeRaw(szValue);
    m_node.pPlace = m_node.szValue - 1;
    m_node.eKind = XmlNodeKind::unknown;
    return nullptr;
}

const char* PugixmlPass::Declaration(pugi::xml_node node, bool bTopLevel)
{
    if (!bTopLevel || !m_bFirstTopLevel || !m_bDeclaration)
        return "declaration not at the start";
    const char* szName = node.name();
    if (!InText(szName) || size_t(szName - m_pBegin) != m_uiDeclarationOffset + 2)
        return "declaration not where it was read";
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    {
        if (!InText(a.value()))
            return "declaration value outside the text";
    }
    if (std::strcmp(node.attribute("version").value(), m_szVersion.c_str()) != 0 ||
        std::strcmp(node.attribute("encoding").value(), m_szEncoding.c_str()) != 0 ||
        std::strcmp(node.attribute("standalone").value(), m_szStandalone.c_str()) != 0)
        return "declaration values not as read";
    m_node.szValue = "";
    m_node.pPlace = szName - 2;
    m_node.eKind = XmlNodeKind::declaration;
    return nullptr;
}

// A processing instruction: TinyXML keeps it as an unknown node of the bytes after its '<'
// up to the first '>', which is its "?>" here, and reads one starting "<?xml" in any case
// as a declaration.
const char* PugixmlPass::Instruction(pugi::xml_node node)
{
    const char* szName = node.name();
    if (!InText(szName) || size_t(szName - m_pBegin) < 2)
        return "processing instruction outside the text";
    const size_t uiAt = size_t(szName - m_pBegin) - 2;
    while (m_uiNextInstruction < m_lsInstructions.size() &&
           m_lsInstructions[m_uiNextInstruction].first < uiAt)
        ++m_uiNextInstruction;
    if (m_uiNextInstruction == m_lsInstructions.size() ||
        m_lsInstructions[m_uiNextInstruction].first != uiAt)
        return "processing instruction not where it was read";
    std::string& szRaw = m_lsInstructions[m_uiNextInstruction].second;
    if (xmlcompat::StartsWithNoCase(szRaw.data(), szRaw.data() + szRaw.size(), "?xml"))
        return "processing instruction TinyXML reads as a declaration";
    // pugixml ends it at the '?' of its "?>" (after the value, or after the name when there
    // is no value); TinyXML's bytes must end there too.
    const char* szValue = node.value();
    const char* pQuestion =
        InText(szValue) ? szValue + std::strlen(szValue) : szName + std::strlen(szName);
    if (szRaw.size() != size_t(pQuestion - szName) + 2)
        return "'>' inside a processing instruction";
    m_records.lsStrings.push_back(std::move(szRaw));
    m_node.szValue = m_records.lsStrings.back().c_str();
    m_node.pPlace = szName - 2;
    m_node.eKind = XmlNodeKind::unknown;
    return nullptr;
}

} // namespace

std::unique_ptr<XmlDocumentView>
XmlViewBuilder::FromPugixml(XmlText& szSource, bool bKeepText, std::string& szReason,
                            size_t uiDepthLimit, size_t uiAttributeLimit, unsigned uiHelpers)
{
    const size_t n = szSource.size();
    if (n >= 0xffffffffU)
    {
        szReason = "text too long for 32-bit offsets";
        return nullptr;
    }
    std::unique_ptr<XmlDocumentView> pView(new XmlDocumentView());
    pView->m_eBuiltBy = XmlBackend::fast;
    PugixmlPass pass({RecordBlocks<XmlFastNode, 2048>(pView->m_lsNodeBlocks),
                      RecordBlocks<XmlFastAttribute, 4096>(pView->m_lsAttributeBlocks),
                      pView->m_lsStrings, pView->m_lsChildTables},
                     uiDepthLimit, uiAttributeLimit);
    if (const char* szWhy =
            pass.ReadSource(std::string_view(szSource.data(), n), pView->m_lsNewlines, uiHelpers))
    {
        szReason = szWhy;
        return nullptr;
    }
    pView->m_bUtf8 = pass.Utf8();
    pView->m_bOneColumnPerByte = !pass.Utf8() || pass.Ascii();

    // The view keeps the text: the tree points into it. In-place parsing overwrites
    // delimiters; a fallback to TinyXML needs the original, kept as a copy or given
    // again by the caller.
    if (bKeepText)
        pView->m_szText = szSource;
    else
        pView->m_szText = std::move(szSource);
    // pugixml's tree lives only while the pass reads it: the view keeps its own records.
    pugi::xml_document doc;
    // The terminating NUL is part of the size (without it pugixml 1.13 misses an error in
    // the last byte).
    pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(pView->m_szText.data(), n + 1, uiPugiOptions, pugi::encoding_utf8);
    if (!parsed)
    {
        szReason = std::string("pugixml: ") + parsed.description();
        return nullptr;
    }
    const char* szWhy = pass.CheckTree(doc, pView->m_szText);
    pass.DeclarationValues(pView->m_szVersion, pView->m_szEncoding, pView->m_szStandalone);
    if (!szWhy && !pView->FirstChild())
        szWhy = "empty document";
    if (szWhy)
    {
        szReason = szWhy;
        return nullptr;
    }
    return pView;
}

} // namespace veltrask
