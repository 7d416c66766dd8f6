// A read-only view of a parsed XML document, the same whichever parser built it.
//
// Two backends build the view from one text (the bytes as TinyXML's LoadFile sees them:
// cut at the first NUL, CR LF and lone CR turned into LF):
//   - tinyxml: TinyXML itself; the reference, and the parser the converter always had;
//   - fast:    pugixml parsing the text in place, then a compatibility pass that turns its
//              tree into exactly what TinyXML would have built (entity decoding, text
//              condensing, node kinds, rows and columns). Whenever that pass meets a form
//              it cannot vouch for, the text is parsed again by TinyXML ("fallback"), so
//              the result, including load-failure descriptions, is always TinyXML's.
//
// Nodes are stored in one array in document order; the interface follows TinyXML's
// (FirstChild, NextSibling, FirstChildElement(name), Attribute(name), Value, Row, Column,
// ToElement, ToComment) so that code walking TiXmlNode/TiXmlElement ports by renaming the
// type. Rows and columns are TinyXML's (1-based, tab size 1, UTF-8 sequences one column in
// UTF-8 mode, byte-order marks none) and are computed only when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TiXmlDocument;
class XmlDocumentView;

enum class XmlBackend
{
    tinyxml,
    fast
};

enum class XmlNodeKind : uint8_t
{
    document,
    element,
    text,    // character data, also CDATA sections (IsCData)
    comment,
    unknown, // DOCTYPE, processing instructions and other "<...>" TinyXML does not know
    declaration
};

// Results of the numeric queries, TinyXML's values.
enum XmlQueryResult
{
    xmlQuerySuccess = 0,
    xmlQueryNoAttribute = 1,
    xmlQueryWrongType = 2
};

struct XmlAttribute
{
    const char* szName;
    const char* szValue;
};

class XmlNode
{
public:
    XmlNodeKind Kind() const { return m_eKind; }
    // Element name, text, comment text, raw bytes of an unknown node between '<' and
    // '>', "" for a declaration or the document.
    const char* Value() const { return m_szValue; }
    bool IsCData() const { return m_bCData; }

    const XmlNode* Parent() const { return m_pParent; }
    const XmlNode* FirstChild() const { return m_pFirstChild; }
    const XmlNode* NextSibling() const { return m_pNext; }
    const XmlNode* FirstChildElement() const;
    const XmlNode* FirstChildElement(const char* szName) const;
    const XmlNode* NextSiblingElement() const;
    const XmlNode* NextSiblingElement(const char* szName) const;

    const XmlNode* ToElement() const { return m_eKind == XmlNodeKind::element ? this : nullptr; }
    const XmlNode* ToComment() const { return m_eKind == XmlNodeKind::comment ? this : nullptr; }
    const XmlNode* ToText() const { return m_eKind == XmlNodeKind::text ? this : nullptr; }
    const XmlNode* ToUnknown() const { return m_eKind == XmlNodeKind::unknown ? this : nullptr; }
    const XmlNode* ToDeclaration() const
    {
        return m_eKind == XmlNodeKind::declaration ? this : nullptr;
    }

    // Attributes in document order (elements; a declaration has version, encoding and
    // standalone, always in that order).
    const XmlAttribute* AttributesBegin() const { return m_pAttributes; }
    const XmlAttribute* AttributesEnd() const { return m_pAttributes + m_uiAttributeCount; }
    size_t AttributeCount() const { return m_uiAttributeCount; }
    // Value of the attribute with exactly this name, or null.
    const char* Attribute(const char* szName) const;
    // TinyXML's numeric queries: the target changes only on success.
    int QueryIntAttribute(const char* szName, int* piValue) const;
    int QueryDoubleAttribute(const char* szName, double* pdValue) const;
    int QueryFloatAttribute(const char* szName, float* pfValue) const;

    // TinyXML's position of the node, 1-based.
    int Row() const;
    int Column() const;

private:
    friend class XmlViewBuilder;
    friend class XmlDocumentView;
    const XmlDocumentView& View() const;

    const char* m_szValue = "";
    const XmlNode* m_pParent = nullptr;
    const XmlNode* m_pFirstChild = nullptr;
    const XmlNode* m_pNext = nullptr;
    const XmlAttribute* m_pAttributes = nullptr;
    uint32_t m_uiAttributeCount = 0;
    // The fast backend keeps the byte offset of the node's start (m_iRow < 0) and
    // computes the row and column when asked; the TinyXML backend keeps them.
    int32_t m_iRow = 0;
    uint32_t m_uiPosition = 0; // column, or byte offset when m_iRow < 0
    XmlNodeKind m_eKind = XmlNodeKind::document;
    bool m_bCData = false;
};

// A document's load outcome, TinyXML's words when it failed.
struct XmlLoadResult
{
    bool bLoaded = false;
    std::string szErrorDescription; // TiXmlDocument::ErrorDesc()
    int iErrorRow = 0;              // ErrorRow(), ErrorCol()
    int iErrorColumn = 0;
    bool bFellBack = false;       // the fast backend handed the text to TinyXML
    std::string szFallbackReason; // why (for statistics and debugging)
};

class XmlDocumentView
{
public:
    ~XmlDocumentView();
    XmlDocumentView(const XmlDocumentView&) = delete;
    XmlDocumentView& operator=(const XmlDocumentView&) = delete;

    const XmlNode* Document() const { return &m_lsNodes.front(); }
    const XmlNode* FirstChild() const { return Document()->FirstChild(); }
    const XmlNode* FirstChildElement(const char* szName) const
    {
        return Document()->FirstChildElement(szName);
    }
    XmlBackend Backend() const { return m_eBuiltBy; }
    bool IsUtf8() const { return m_bUtf8; }
    size_t NodeCount() const { return m_lsNodes.size(); }

private:
    friend class XmlViewBuilder;
    friend class XmlNode;
    XmlDocumentView() = default;

    void Position(uint32_t uiOffset, int& iRow, int& iColumn) const;

    std::vector<XmlNode> m_lsNodes; // [0] is the document; then document order
    std::vector<XmlAttribute> m_lsAttributes;
    std::deque<std::string> m_lsStrings; // decoded values that differ from the raw text
    std::string m_szText;                // the parsed text (fast backend, parsed in place)
    std::vector<uint32_t> m_lsNewlines;  // offsets of every '\n' of the original text
    std::unique_ptr<TiXmlDocument> m_pTinyDocument;
    XmlBackend m_eBuiltBy = XmlBackend::tinyxml;
    bool m_bUtf8 = false;

    // Where the last position walk stopped, so that positions asked for in document
    // order cost one pass over the text in all.
    mutable size_t m_uiWalkOffset = 0;
    mutable size_t m_uiWalkNewline = 0;
    mutable int m_iWalkRow = 0;
    mutable int m_iWalkColumn = 0;
};

// Parses szText (the bytes as LoadFile sees them; the fast backend parses them in place
// and the view keeps them). Returns null when the document does not load; result tells
// why in TinyXML's words, and whether the fast backend fell back.
std::unique_ptr<XmlDocumentView> ParseXmlView(std::string szText, XmlBackend eBackend,
                                              XmlLoadResult& result);

// Turns file bytes into the text TinyXML's LoadFile parses: cut at the first NUL, CR LF
// and lone CR turned into LF.
void PrepareLikeLoadFile(std::string& szText);

// Empty when both load outcomes and views are the same (node kinds, values, CDATA flags,
// attribute lists, rows and columns, load failure description and position); otherwise
// a description of the first difference.
std::string CompareXmlViews(const XmlDocumentView* pA, const XmlLoadResult& resultA,
                            const XmlDocumentView* pB, const XmlLoadResult& resultB);

// --- the compatibility rules, one function each (exposed for the tests) ---
namespace xmlcompat
{
// TinyXML's encoding decision: UTF-8 after a byte-order mark, or when the first node is a
// declaration whose encoding is empty or starts with "UTF-8" or "UTF8" (any case).
bool EncodingIsUtf8(bool bByteOrderMark, bool bDeclaration, const char* szEncoding);

// TinyXML's whitespace (isspace in the C locale: space, \t, \n, \v, \f, \r).
bool IsTinyWhiteSpace(unsigned char c);

// pugixml's whitespace: space, \t, \n, \r.
bool IsParserSpace(char c);

// One of the three byte-order-mark triples TinyXML skips as whitespace in UTF-8 mode.
bool IsByteOrderMark(const char* p, const char* pEnd);

// Decodes raw[0, size) as TinyXML reads an attribute value (bCondense false) or a text
// (bCondense true: leading whitespace skipped, runs turned into one space, trailing
// dropped). Returns false when TinyXML would read past the end of the value (an entity
// without its ';' inside, a UTF-8 sequence longer than what is left) or fail on it, or the
// result would hold a NUL byte. *puiSkipped: bytes skipped before the first kept one.
bool DecodeValue(std::string_view raw, bool bCondense, bool bUtf8, std::string& szOut,
                 size_t* puiSkipped = nullptr);

// True when a decoded text is blank by TinyXML's rule (only whitespace; such text nodes
// are dropped).
bool IsBlankText(std::string_view text);

// The strict declaration form the fast backend vouches for, at the start of the text
// (after an optional byte-order mark and whitespace):
//   <?xml ( ws+ (version|encoding|standalone) ws* = ws* ("..."|'...') )* ws* ?>
// with ASCII values free of '&', '<' and '>', each name at most once. Returns false when a
// declaration-like start ("<?xml" in any case) does not have that form. *pbFound: there
// is one; *puiOffset: its '<'; the values go to the three strings.
bool ReadDeclaration(std::string_view text, bool* pbFound, size_t* puiOffset,
                     std::string& szVersion, std::string& szEncoding, std::string& szStandalone);

// True when the text ends with '<' followed only by whitespace.
bool EndsWithOpenBracket(std::string_view text);

// TinyXML's row and column (0-based) of byte uiTarget, walking from uiFrom with the given
// state: newline offsets from lsNewlines (the bytes themselves may have been overwritten),
// UTF-8 sequences one column and byte-order marks none in UTF-8 mode, everything else one.
void WalkPosition(const char* pText, size_t uiSize, const std::vector<uint32_t>& lsNewlines,
                  bool bUtf8, size_t uiTarget, size_t& uiOffset, size_t& uiNewline, int& iRow,
                  int& iColumn);
} // namespace xmlcompat
