// Differential target for the XML reader: every input is parsed by TinyXML and by the fast
// backend (pugixml with the compatibility pass, or its fallback), and both views must be
// the same: load outcome and failure description, node kinds, values, attributes, rows and
// columns. A difference aborts with a description of the first one.
//
// TinyXML recurses once per nesting level; inputs that might nest deeper than 1000 levels
// are skipped (an upper bound on the depth, counted without parsing), so that the target
// tests the reader rather than the stack.
#include "veltrask/xmlview.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace veltrask;

namespace
{
const int iMaxDepth = 1000;

// An upper bound on the element nesting TinyXML reaches: every '<' that may open an
// element counts one level; an end tag closes one unless it sits inside a quoted value or
// right after a byte that may start a multi-byte sequence (which may swallow its '<').
bool MayNestTooDeep(const std::string& szText)
{
    int iDepth = 0;
    char cQuote = 0;
    bool bInTag = false;
    const size_t n = szText.size();
    for (size_t i = 0; i < n; ++i)
    {
        char c = szText[i];
        if (bInTag)
        {
            if (cQuote)
            {
                if (c == cQuote)
                    cQuote = 0;
            }
            else if (c == '"' || c == '\'')
                cQuote = c;
            else if (c == '>')
                bInTag = false;
            continue;
        }
        if (c != '<')
            continue;
        bool bSwallowed = false;
        for (size_t k = 1; k <= 3 && k <= i; ++k)
            bSwallowed = bSwallowed || (unsigned char)szText[i - k] >= 0xc0;
        if (i + 1 < n && szText[i + 1] == '/')
        {
            if (!bSwallowed && iDepth > 0)
                --iDepth;
            continue;
        }
        if (++iDepth > iMaxDepth)
            return true;
        bInTag = true;
        cQuote = 0;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)
{
    std::string szText(reinterpret_cast<const char*>(pData), uiSize);
    PrepareLikeLoadFile(szText);
    if (MayNestTooDeep(szText))
        return 0;

    XmlLoadResult tinyResult;
    std::unique_ptr<XmlDocumentView> pTiny = ParseXmlView(szText, XmlBackend::tinyxml, tinyResult);
    XmlLoadResult fastResult;
    // The fast backend asks for the text again when it falls back, as the converter's
    // reader does.
    std::unique_ptr<XmlDocumentView> pFast =
        ParseXmlView(szText, XmlBackend::fast, fastResult, [&] { return XmlText(szText); });
    std::string szDifference = CompareXmlViews(pTiny.get(), tinyResult, pFast.get(), fastResult);
    if (!szDifference.empty())
    {
        std::fprintf(stderr, "views differ (fast %s%s): %s\n",
                     fastResult.bFellBack ? "fell back: " : "vouched",
                     fastResult.szFallbackReason.c_str(), szDifference.c_str());
        std::abort();
    }
    return 0;
}
