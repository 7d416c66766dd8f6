/*
 * Walks two views of an XML document in step, in document order, and returns the first difference
 * as text, or an empty string when there is none. CompareXmlViews settles the load results first,
 * then checks each pair of nodes and goes down to their children, while NextAfterLeaves moves on
 * from childless nodes. Before a link is followed, its presence is compared in both views, so the
 * two positions always correspond. The walks use loops, not recursion, so deep nesting does not
 * use up the call stack.
 */
#include "veltrask/xmlview.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace veltrask
{

namespace
{
const char* KindName(XmlNodeKind eKind)
{
    switch (eKind)
    {
    case XmlNodeKind::document:
        return "document";
    case XmlNodeKind::element:
        return "element";
    case XmlNodeKind::text:
        return "text";
    case XmlNodeKind::comment:
        return "comment";
    case XmlNodeKind::unknown:
        return "unknown";
    case XmlNodeKind::declaration:
        return "declaration";
    }
    // Reached only by a value outside the listed kinds.
    return "?";
}

// Escapes quotes, backslashes and bytes outside printable ASCII as hex, so that invisible
// differences show and a message stays on one line: a, newline gives "a\x0a". The text must not be
// null.
std::string Quoted(const char* sz)
{
    std::string szOut = "\"";
    for (const char* p = sz; *p; ++p)
    {
        // Where char is signed, byte 0xc3 would otherwise reach %02x as a negative int and print
        // as ffffffc3, cut short by the buffer.
        unsigned char c = (unsigned char)*p;
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
        {
            char acHex[8];
            std::snprintf(acHex, sizeof acHex, "\\x%02x", c);
            szOut += acHex;
        }
        else
            szOut += char(c);
    }
    return szOut + "\"";
}

// A node's table of children, where the view keeps one, is its children in order; the fast
// backend keeps one for every element with many children and for no other.
std::string CheckChildTable(XmlNode node)
{
    const XmlChildTable table = node.ChildTable();
    size_t uiCount = 0;
    for (XmlNode child = node.FirstChild(); child; child = child.NextSibling(), ++uiCount)
    {
        // Size 0 means that no table is kept. The bound is tested before the index, so a table
        // shorter than the children is reported, not read past its end.
        if (table.Size() > 0 && (uiCount >= table.Size() || table[uiCount] != child))
            return "child table differs at child " + std::to_string(uiCount);
    }
    if (table.Size() > 0 && table.Size() != uiCount)
        return "child table longer than the children";
    const bool bKept = node.Document()->Backend() == XmlBackend::fast &&
                       node.Kind() == XmlNodeKind::element && uiCount >= uiChildTableMinimum;
    if (bKept != (table.Size() > 0))
        return bKept ? "no child table for " + std::to_string(uiCount) + " children"
                     : "a child table for " + std::to_string(uiCount) + " children";
    return "";
}

// Compares one pair without descending. Messages mostly give only b's side, because the caller
// puts a's kind and value in front.
std::string CompareNodes(XmlNode a, XmlNode b)
{
    for (XmlNode node : {a, b})
    {
        const std::string szTable = CheckChildTable(node);
        if (!szTable.empty())
            return szTable;
    }
    if (a.Kind() != b.Kind())
        return std::string("kind ") + KindName(b.Kind());
    if (std::strcmp(a.Value(), b.Value()) != 0)
        return "value " + Quoted(b.Value());
    if (a.IsCData() != b.IsCData())
        return "CDATA flag differs";
    if (a.NameId() != b.NameId())
        return "name number differs";
    XmlAttribute attributeA = a.FirstAttribute();
    XmlAttribute attributeB = b.FirstAttribute();
    // Runs until both lists end, so a surplus attribute in either is noticed. Attributes are
    // paired by position: the same ones in another order count as a difference.
    for (int j = 0; attributeA || attributeB; ++j)
    {
        if (!attributeA || !attributeB)
            return "attribute " + std::to_string(j) + " missing in one";
        if (std::strcmp(attributeA.Name(), attributeB.Name()) != 0 ||
            std::strcmp(attributeA.Value(), attributeB.Value()) != 0 ||
            attributeA.NameId() != attributeB.NameId())
            return "attribute " + std::to_string(j) + " " + Quoted(attributeA.Name()) + "=" +
                   Quoted(attributeA.Value()) + " vs " + Quoted(attributeB.Name()) + "=" +
                   Quoted(attributeB.Value());
        attributeA = attributeA.Next();
        attributeB = attributeB.Next();
    }
    if (std::strcmp(a.Version(), b.Version()) != 0 ||
        std::strcmp(a.Encoding(), b.Encoding()) != 0 ||
        std::strcmp(a.Standalone(), b.Standalone()) != 0)
        return "declaration values differ";
    if (a.Row() != b.Row() || a.Column() != b.Column())
        return "position " + std::to_string(a.Row()) + ":" + std::to_string(a.Column()) + " vs " +
               std::to_string(b.Row()) + ":" + std::to_string(b.Column());
    return "";
}
} // namespace

// Counts in document order without the document itself: for <a><b/><c/></a><d/> the result is 4.
size_t CountXmlNodes(const XmlDocumentView& view)
{
    size_t uiCount = 0;
    for (XmlNode node = view.FirstChild(); node;)
    {
        ++uiCount;
        if (node.FirstChild())
        {
            node = node.FirstChild();
            continue;
        }
        // Climbs to the nearest node with a next sibling; running out of parents ends the count.
        while (node && !node.NextSibling())
            node = node.Parent();
        if (node)
            node = node.NextSibling();
    }
    return uiCount;
}

namespace
{
// The difference between two load outcomes, or "".
std::string CompareLoadResults(const XmlLoadResult& resultA, const XmlLoadResult& resultB)
{
    // The stop offset in the results is not compared.
    if (resultA.bLoaded != resultB.bLoaded)
        return std::string("load outcome differs: ") + (resultA.bLoaded ? "loaded" : "failed") +
               " vs " + (resultB.bLoaded ? "loaded" : "failed");
    if (resultA.szErrorDescription != resultB.szErrorDescription ||
        resultA.iErrorRow != resultB.iErrorRow || resultA.iErrorColumn != resultB.iErrorColumn)
        return "load error differs: " + resultA.szErrorDescription + " at " +
               std::to_string(resultA.iErrorRow) + ":" + std::to_string(resultA.iErrorColumn) +
               " vs " + resultB.szErrorDescription + " at " + std::to_string(resultB.iErrorRow) +
               ":" + std::to_string(resultB.iErrorColumn);
    return "";
}

std::string Where(XmlNode node, size_t uiAt)
{
    return "node " + std::to_string(uiAt) + " (" + KindName(node.Kind()) + " " +
           Quoted(node.Value()) + "): ";
}

// From a and b, which have no children, to the next nodes in document order in both (null
// at the end); lsIndices: the numbers of the open ancestors. "" or the difference found.
std::string NextAfterLeaves(XmlNode& a, XmlNode& b, size_t uiIndex, std::vector<size_t>& lsIndices)
{
    // The message must carry the number of the node it names. After climbing from c (3) to a (1)
    // in <a><b/><c/></a><d/>, that is 1, while the caller's own count goes on to 4 for d.
    size_t uiAt = uiIndex;
    while (a)
    {
        XmlNode nextA = a.NextSibling();
        XmlNode nextB = b.NextSibling();
        // The negations reduce both handles to present or absent, which is all that has to agree
        // here.
        if (!nextA != !nextB)
            return Where(a, uiAt) + "links differ";
        if (nextA)
        {
            a = nextA;
            b = nextB;
            return "";
        }
        a = a.Parent();
        b = b.Parent();
        if (!a != !b)
            return "parents differ";
        if (a)
        {
            // Relies on one entry per open ancestor and on a top-level node having a null parent;
            // otherwise back() would read an empty vector.
            uiAt = lsIndices.back();
            lsIndices.pop_back();
        }
    }
    return "";
}
} // namespace

std::string CompareXmlViews(const XmlDocumentView* pA, const XmlLoadResult& resultA,
                            const XmlDocumentView* pB, const XmlLoadResult& resultB)
{
    std::string szDifference = CompareLoadResults(resultA, resultB);
    if (!szDifference.empty())
        return szDifference;
    // With at least one pointer null, equality means that both are, as after two identical
    // failures.
    if (!pA || !pB)
        return pA == pB ? "" : "one view is missing";
    XmlNode a = pA->FirstChild();
    XmlNode b = pB->FirstChild();
    if (!a != !b)
        return "one document has no nodes";
    size_t uiIndex = 0;
    std::vector<size_t> lsIndices; // numbers of the open ancestors, for messages
    while (a)
    {
        ++uiIndex;
        szDifference = CompareNodes(a, b);
        if (!szDifference.empty())
            return Where(a, uiIndex) + szDifference;
        XmlNode childA = a.FirstChild();
        XmlNode childB = b.FirstChild();
        if (!childA != !childB)
            return Where(a, uiIndex) + "links differ";
        if (childA)
        {
            // Pushed before descending, so that NextAfterLeaves can recover this node's number
            // when it climbs back.
            lsIndices.push_back(uiIndex);
            a = childA;
            b = childB;
            continue;
        }
        // Advances a and b by reference; null at the end stops the loop. Its message already names
        // the node, and a may have moved to an ancestor, so no prefix is added below.
        szDifference = NextAfterLeaves(a, b, uiIndex, lsIndices);
        if (!szDifference.empty())
            return szDifference;
    }
    return "";
}

} // namespace veltrask
