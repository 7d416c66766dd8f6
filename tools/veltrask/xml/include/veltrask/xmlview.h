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
//              TinyXML's rules that the pass follows are in veltrask/tinyxmlrules.h.
//
// The view is thin. Built by TinyXML, its nodes are handles on TinyXML's own nodes. Built by
// the fast backend, its nodes and attributes are compact records in document order, written
// by the compatibility pass as it checks pugixml's tree (with the values it had to change
// and without the text nodes TinyXML drops); pugixml's tree is freed then (a large one as
// the pass goes, each element once it and all below it are recorded, so that the records
// take the room it gives up). Each record carries the number of its name
// (veltrask/xmlnames.h), given once, so that readers dispatch on it; the accessors of the
// records are inline.
// The interface follows TinyXML's (FirstChild, NextSibling, FirstChildElement(name),
// Attribute(name), Value, Row, Column, ToElement, ToComment) so that code walking
// "const TiXmlNode*" / "const TiXmlElement*" ports by renaming the type to XmlNode. Rows and
// columns are TinyXML's (1-based, tab size 1, UTF-8 sequences one column in UTF-8 mode, byte-order
// marks none) and are computed only when asked for.
#pragma once

#include "veltrask/xmlnames.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TiXmlDocument;

namespace veltrask
{
class XmlDocumentView;

// A text for parsing in place: its bytes, the terminating NUL and uiPadding more NUL bytes.
// Unlike std::string it leaves its bytes uninitialised when it allocates them, so that a
// file is read straight into it without zeroing the room first.
class XmlText
{
public:
    static constexpr size_t uiPadding = 16; // NUL bytes after the terminating one

    XmlText() = default;
    explicit XmlText(std::string_view text); // a copy
    XmlText(const XmlText& other);
    XmlText& operator=(const XmlText& other);
    XmlText(XmlText&& other) noexcept;
    XmlText& operator=(XmlText&& other) noexcept;

    // Room for uiCapacity bytes of text (uninitialised); the text is empty until SetLength.
    char* Allocate(size_t uiCapacity);
    // The text is the first uiLength bytes of the room (at most its capacity); writes the
    // NUL bytes after it.
    void SetLength(size_t uiLength);

    char* data(); // allocates room for an empty text when there is none
    const char* data() const { return c_str(); }
    const char* c_str() const;
    size_t size() const { return m_uiLength; }
    bool empty() const { return m_uiLength == 0; }

private:
    std::unique_ptr<char[]> m_pBytes;
    size_t m_uiLength = 0;
    size_t m_uiCapacity = 0;
};
enum class XmlBackend
{
    tinyxml,
    fast
};

enum class XmlNodeKind : uint8_t
{
    document,
    element,
    text, // character data, also CDATA sections (IsCData)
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

// The fast backend's records: one per visible node and one per attribute, in document order,
// written in blocks that never move, so that they link by address; the first node record
// is the document's. An element's attributes are together in one block.
struct XmlFastAttribute
{
    const char* szName;
    const char* szValue; // as TinyXML gives it (decoded where that changed it)
    XmlName eName;
    bool bLast; // the element's last attribute
};

struct XmlFastNode
{
    const char* szValue;                     // what XmlNode::Value gives
    const char* pPlace;                      // where TinyXML stamps the node's position
    const XmlFastAttribute* pFirstAttribute; // of an element; null: none
    const XmlFastNode* pParent;              // null at the top level
    const XmlFastNode* pFirstChild;          // null: none
    const XmlFastNode* pNextSibling;         // null: none
    XmlNodeKind eKind;
    XmlName eName; // of an element
    bool bCData;
    uint32_t uiChildTable; // 1 + the view's table of this element's children; 0: none
};

class XmlAttribute
{
public:
    XmlAttribute() = default;
    explicit operator bool() const { return m_pAttribute != nullptr; }
    const XmlAttribute* operator->() const { return this; }
    inline const char* Name() const;
    inline const char* Value() const;
    inline XmlName NameId() const;
    inline XmlAttribute Next() const;
    // The attribute's own bytes, for prefetch hints only.
    const void* Address() const { return m_pAttribute; }

private:
    friend class XmlNode;
    XmlAttribute(const void* pAttribute, const XmlDocumentView* pView)
        : m_pAttribute(pAttribute), m_pView(pView)
    {
    }
    const XmlFastAttribute* Fast() const
    {
        return static_cast<const XmlFastAttribute*>(m_pAttribute);
    }
    bool Tiny() const;
    const char* TinyName() const;
    const char* TinyValue() const;
    XmlAttribute TinyNext() const;

    const void* m_pAttribute = nullptr; // XmlFastAttribute or TiXmlAttribute
    const XmlDocumentView* m_pView = nullptr;
};

class XmlNode;

// The children of an element in document order, as a table: the fast backend keeps one for
// each element with many children (uiChildTableMinimum), so that work on them can be split
// and fetched ahead without walking their links. Empty (Size() 0) for any other element
// and on TinyXML's nodes: walk FirstChild / NextSibling there.
class XmlChildTable
{
public:
    XmlChildTable() = default;
    size_t Size() const { return m_uiSize; }
    inline XmlNode operator[](size_t i) const;

private:
    friend class XmlNode;
    XmlChildTable(const XmlFastNode* const* ppNodes, size_t uiSize, const XmlDocumentView* pView)
        : m_ppNodes(ppNodes), m_uiSize(uiSize), m_pView(pView)
    {
    }
    const XmlFastNode* const* m_ppNodes = nullptr;
    size_t m_uiSize = 0;
    const XmlDocumentView* m_pView = nullptr;
};

// The fewest children for which the fast backend keeps an element's table of children.
constexpr size_t uiChildTableMinimum = 1024;

// A node of the view: a small handle, passed by value. It behaves like a pointer to a
// TinyXML node: it converts to false when there is no node, compares with nullptr, and
// "->" reaches its functions, so that code written for "const TiXmlNode*" reads the same.
class XmlNode
{
public:
    XmlNode() = default;
    XmlNode(std::nullptr_t) {}
    explicit operator bool() const { return m_pNode != nullptr; }
    const XmlNode* operator->() const { return this; }
    bool operator==(const XmlNode& other) const { return m_pNode == other.m_pNode; }
    bool operator!=(const XmlNode& other) const { return m_pNode != other.m_pNode; }

    inline XmlNodeKind Kind() const;
    // Element name, text, comment text, raw bytes of an unknown node between '<' and
    // '>', "" for a declaration.
    inline const char* Value() const;
    // The number of an element's name (xmlNameNone for other nodes and unlisted names).
    inline XmlName NameId() const;
    inline bool IsCData() const;

    inline XmlNode Parent() const; // null at the top level
    inline XmlNode FirstChild() const;
    inline XmlNode NextSibling() const;
    inline XmlNode FirstChildElement() const;
    XmlNode FirstChildElement(const char* szName) const;
    // The same for a listed name (not xmlNameNone).
    inline XmlNode FirstChildElement(XmlName eName) const;
    inline XmlNode NextSiblingElement() const;
    XmlNode NextSiblingElement(const char* szName) const;
    inline XmlNode NextSiblingElement(XmlName eName) const;
    // The first child element of each of uiCount names (null where there is none), as
    // FirstChildElement(name) finds each, in one walk over the children.
    void ChildElements(const char* const* aszNames, size_t uiCount, XmlNode* apChildren) const;
    // The same for listed names: apChildren[i] is the first child of the name of slot i.
    void ChildElements(const XmlNameSlots& slots, XmlNode* apChildren) const;
    // Every child (FirstChild and its next siblings) as a table, where the view keeps one.
    inline XmlChildTable ChildTable() const;

    XmlNode ToElement() const { return Is(XmlNodeKind::element); }
    XmlNode ToComment() const { return Is(XmlNodeKind::comment); }
    XmlNode ToText() const { return Is(XmlNodeKind::text); }
    XmlNode ToUnknown() const { return Is(XmlNodeKind::unknown); }
    XmlNode ToDeclaration() const { return Is(XmlNodeKind::declaration); }

    // Attributes of an element in document order.
    inline XmlAttribute FirstAttribute() const;
    // Value of the attribute with exactly this name, or null.
    const char* Attribute(const char* szName) const;
    inline const char* Attribute(XmlName eName) const;
    // The values of uiCount attributes (null where absent), as Attribute gives each, in one
    // walk over the element's attributes.
    void Attributes(const char* const* aszNames, size_t uiCount, const char** aszValues) const;
    // The same for listed names: aszValues[i] is the value of the name of slot i.
    void Attributes(const XmlNameSlots& slots, const char** aszValues) const;
    // TinyXML's numeric queries: the target changes only on success.
    int QueryIntAttribute(const char* szName, int* piValue) const;
    int QueryDoubleAttribute(const char* szName, double* pdValue) const;
    int QueryFloatAttribute(const char* szName, float* pfValue) const;

    // A declaration's values ("" when absent).
    const char* Version() const;
    const char* Encoding() const;
    const char* Standalone() const;

    // TinyXML's position of the node, 1-based; computed when asked for.
    int Row() const;
    int Column() const;

    // The node's own bytes, for prefetch hints only.
    const void* Address() const { return m_pNode; }
    // The document the node belongs to.
    const XmlDocumentView* Document() const { return m_pView; }

private:
    friend class XmlDocumentView;
    friend class XmlViewBuilder;
    friend class XmlChildTable;
    XmlNode(const void* pNode, const XmlDocumentView* pView) : m_pNode(pNode), m_pView(pView) {}
    XmlNode Is(XmlNodeKind eKind) const { return m_pNode && Kind() == eKind ? *this : XmlNode(); }
    void Position(int& iRow, int& iColumn) const;
    const XmlFastNode* Fast() const { return static_cast<const XmlFastNode*>(m_pNode); }
    inline XmlNode FastNode(const XmlFastNode* pRecord) const;
    // The first element among node and its next siblings; of the fast backend, the first
    // one of the listed name eName.
    static inline XmlNode FirstElementFrom(XmlNode node);
    static inline XmlNode FirstNamedFrom(XmlNode node, XmlName eName);
    bool Tiny() const;
    XmlNodeKind TinyKind() const;
    const char* TinyValue() const;
    bool TinyIsCData() const;
    XmlNode TinyParent() const;
    XmlNode TinyFirstChild() const;
    XmlNode TinyNextSibling() const;
    XmlAttribute TinyFirstAttribute() const;

    const void* m_pNode = nullptr; // XmlFastNode or TiXmlNode
    const XmlDocumentView* m_pView = nullptr;
};

inline bool operator==(const XmlNode& node, std::nullptr_t)
{
    return !node;
}
inline bool operator!=(const XmlNode& node, std::nullptr_t)
{
    return bool(node);
}

// A document's load outcome, TinyXML's words when it failed.
struct XmlLoadResult
{
    bool bLoaded = false;
    std::string szErrorDescription; // TiXmlDocument::ErrorDesc()
    int iErrorRow = 0;              // ErrorRow(), ErrorCol()
    int iErrorColumn = 0;
    // Where TinyXML's loop over the top-level nodes stopped before the end of the text
    // (text outside every element, a declaration it cannot read); npos when it read all.
    size_t uiStopOffset = std::string::npos;
    bool bFellBack = false;       // the fast backend handed the text to TinyXML
    std::string szFallbackReason; // why (for statistics and debugging)
};

class XmlDocumentView
{
public:
    ~XmlDocumentView();
    XmlDocumentView(const XmlDocumentView&) = delete;
    XmlDocumentView& operator=(const XmlDocumentView&) = delete;

    XmlNode FirstChild() const;
    XmlNode FirstChildElement() const;
    XmlNode FirstChildElement(const char* szName) const;
    XmlBackend Backend() const { return m_eBuiltBy; }
    bool IsUtf8() const { return m_bUtf8; }

private:
    friend class XmlViewBuilder;
    friend class XmlNode;
    friend class XmlAttribute;
    XmlDocumentView();

    void Position(size_t uiOffset, int& iRow, int& iColumn) const;

    XmlBackend m_eBuiltBy = XmlBackend::tinyxml;
    bool m_bUtf8 = false;
    // Every byte of the text moves TinyXML's position by one column, and every '\n' to the
    // next row (no multi-byte sequence in UTF-8 mode): a position is then found from the
    // table of newlines alone.
    bool m_bOneColumnPerByte = false;
    std::unique_ptr<TiXmlDocument> m_pTinyDocument;
    XmlText m_szText;                   // the text pugixml parsed in place
    std::vector<uint32_t> m_lsNewlines; // offsets of every '\n' of the original text
    // The fast backend's records, and the values the compatibility pass changed (decoded
    // texts, TinyXML's bytes of processing instructions).
    std::vector<std::unique_ptr<XmlFastNode[]>> m_lsNodeBlocks;
    std::vector<std::unique_ptr<XmlFastAttribute[]>> m_lsAttributeBlocks;
    std::deque<std::string> m_lsStrings;
    // The tables of children of the elements that have many (XmlFastNode::uiChildTable).
    std::vector<std::vector<const XmlFastNode*>> m_lsChildTables;
    std::string m_szVersion, m_szEncoding, m_szStandalone; // of the declaration

    // Where the last position walk stopped, so that positions asked for in document
    // order cost one pass over the text in all.
    mutable size_t m_uiWalkOffset = 0;
    mutable size_t m_uiWalkNewline = 0;
    mutable int m_iWalkRow = 0;
    mutable int m_iWalkColumn = 0;
};

// ---------------------------------------------------------------------------------------
// The accessors: inline on the fast backend's records, out of line on TinyXML's nodes
// ---------------------------------------------------------------------------------------

inline bool XmlAttribute::Tiny() const
{
    return m_pView->Backend() == XmlBackend::tinyxml;
}

inline const char* XmlAttribute::Name() const
{
    return Tiny() ? TinyName() : Fast()->szName;
}

inline const char* XmlAttribute::Value() const
{
    return Tiny() ? TinyValue() : Fast()->szValue;
}

inline XmlName XmlAttribute::NameId() const
{
    return Tiny() ? FindXmlName(TinyName()) : Fast()->eName;
}

inline XmlAttribute XmlAttribute::Next() const
{
    if (Tiny())
        return TinyNext();
    return Fast()->bLast ? XmlAttribute() : XmlAttribute(Fast() + 1, m_pView);
}

inline bool XmlNode::Tiny() const
{
    return m_pView->Backend() == XmlBackend::tinyxml;
}

inline XmlNode XmlNode::FastNode(const XmlFastNode* pRecord) const
{
    return pRecord ? XmlNode(pRecord, m_pView) : XmlNode();
}

inline XmlNodeKind XmlNode::Kind() const
{
    return Tiny() ? TinyKind() : Fast()->eKind;
}

inline const char* XmlNode::Value() const
{
    return Tiny() ? TinyValue() : Fast()->szValue;
}

inline XmlName XmlNode::NameId() const
{
    if (Tiny())
        return TinyKind() == XmlNodeKind::element ? FindXmlName(TinyValue()) : xmlNameNone;
    return Fast()->eName;
}

inline bool XmlNode::IsCData() const
{
    return Tiny() ? TinyIsCData() : Fast()->bCData;
}

inline XmlNode XmlNode::Parent() const
{
    return Tiny() ? TinyParent() : FastNode(Fast()->pParent);
}

inline XmlNode XmlNode::FirstChild() const
{
    return Tiny() ? TinyFirstChild() : FastNode(Fast()->pFirstChild);
}

inline XmlNode XmlNode::NextSibling() const
{
    return Tiny() ? TinyNextSibling() : FastNode(Fast()->pNextSibling);
}

inline XmlChildTable XmlNode::ChildTable() const
{
    if (Tiny() || Fast()->uiChildTable == 0)
        return XmlChildTable();
    const std::vector<const XmlFastNode*>& lsTable =
        m_pView->m_lsChildTables[Fast()->uiChildTable - 1];
    return XmlChildTable(lsTable.data(), lsTable.size(), m_pView);
}

inline XmlNode XmlChildTable::operator[](size_t i) const
{
    return XmlNode(m_ppNodes[i], m_pView);
}

inline XmlNode XmlNode::FirstElementFrom(XmlNode node)
{
    while (node && node.Kind() != XmlNodeKind::element)
        node = node.NextSibling();
    return node;
}

inline XmlNode XmlNode::FirstNamedFrom(XmlNode node, XmlName eName)
{
    while (node && node.Fast()->eName != eName)
        node = node.NextSibling();
    return node;
}

inline XmlNode XmlNode::FirstChildElement() const
{
    return FirstElementFrom(FirstChild());
}

inline XmlNode XmlNode::NextSiblingElement() const
{
    return FirstElementFrom(NextSibling());
}

inline XmlNode XmlNode::FirstChildElement(XmlName eName) const
{
    return Tiny() ? FirstChildElement(XmlNameText(eName)) : FirstNamedFrom(FirstChild(), eName);
}

inline XmlNode XmlNode::NextSiblingElement(XmlName eName) const
{
    return Tiny() ? NextSiblingElement(XmlNameText(eName)) : FirstNamedFrom(NextSibling(), eName);
}

inline XmlAttribute XmlNode::FirstAttribute() const
{
    if (Tiny())
        return TinyFirstAttribute();
    const XmlFastAttribute* pFirst = Fast()->pFirstAttribute;
    return pFirst ? XmlAttribute(pFirst, m_pView) : XmlAttribute();
}

inline const char* XmlNode::Attribute(XmlName eName) const
{
    if (Tiny())
        return Attribute(XmlNameText(eName));
    const XmlFastAttribute* a = Fast()->pFirstAttribute;
    if (!a)
        return nullptr;
    for (;; ++a)
    {
        if (a->eName == eName)
            return a->szValue;
        if (a->bLast)
            return nullptr;
    }
}

// Gives the same text again (the fast backend parses in place; when it must hand the
// document to TinyXML after all, it asks for the original bytes).
using XmlTextSource = std::function<XmlText()>;

// Parses szText (the bytes as LoadFile sees them; the fast backend parses them in place
// and the view keeps them). Returns null when the document does not load; result tells
// why in TinyXML's words, and whether the fast backend fell back. Without fnReload the
// fast backend keeps a copy of the text until it has vouched for the tree.
std::unique_ptr<XmlDocumentView> ParseXmlView(XmlText szText, XmlBackend eBackend,
                                              XmlLoadResult& result,
                                              const XmlTextSource& fnReload = {});
// The same for a text given as a string (copied).
std::unique_ptr<XmlDocumentView> ParseXmlView(const std::string& szText, XmlBackend eBackend,
                                              XmlLoadResult& result,
                                              const XmlTextSource& fnReload = {});

// TinyXML alone, reading szText (the text is not kept by the view).
std::unique_ptr<XmlDocumentView> ParseTinyXmlView(const XmlText& szText, XmlLoadResult& result);

// The fast backend alone, within limits: the view when pugixml and the compatibility pass
// vouch for szText and no element lies deeper than uiDepthLimit (top-level elements are
// depth 1) or holds more than uiAttributeLimit attributes; otherwise null, with szReason
// set. No TinyXML parse is made: a caller that must check the text before TinyXML reads it
// does so, then parses it with ParseXmlView. The text is parsed in place and kept by the
// view (it is gone when null is returned). A large text is surveyed in slices on up to
// uiHelpers more threads.
std::unique_ptr<XmlDocumentView> ParseFastXmlView(XmlText szText, size_t uiDepthLimit,
                                                  size_t uiAttributeLimit, std::string& szReason,
                                                  unsigned uiHelpers = 0);

// Turns file bytes into the text TinyXML's LoadFile parses: cut at the first NUL, CR LF
// and lone CR turned into LF.
void PrepareLikeLoadFile(std::string& szText);

// Empty when both load outcomes and views are the same (tree shape, node kinds, values,
// CDATA flags, attribute lists, declaration values, rows and columns, load failure
// description and position); otherwise a description of the first difference, naming the
// node by its number in document order (1 is the first).
std::string CompareXmlViews(const XmlDocumentView* pA, const XmlLoadResult& resultA,
                            const XmlDocumentView* pB, const XmlLoadResult& resultB);

// Nodes of the view in all (for statistics and tests).
size_t CountXmlNodes(const XmlDocumentView& view);

} // namespace veltrask
