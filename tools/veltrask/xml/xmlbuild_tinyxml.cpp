#include "xmlbuild.h"

#include <tinyxml.h>

namespace veltrask
{

std::unique_ptr<XmlDocumentView> XmlViewBuilder::FromTinyXml(const XmlText& szText,
                                                             XmlLoadResult& result)
{
    std::unique_ptr<XmlDocumentView> pView(new XmlDocumentView());
    pView->m_eBuiltBy = XmlBackend::tinyxml;
    pView->m_pTinyDocument = std::make_unique<TiXmlDocument>();
    TiXmlDocument& doc = *pView->m_pTinyDocument;
    doc.SetTabSize(1);
    // TinyXML reads up to three bytes past a UTF-8 lead byte at the very end: the text's
    // padding gives it NULs to read there.
    static_assert(XmlText::uiPadding >= 3, "room for a cut-off UTF-8 sequence");
    const size_t uiLength = szText.size();
    const char* pStop = doc.Parse(szText.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (pStop && *pStop && size_t(pStop - szText.c_str()) < uiLength)
        result.uiStopOffset = size_t(pStop - szText.c_str());
    if (doc.Error())
    {
        result.bLoaded = false;
        result.szErrorDescription = doc.ErrorDesc();
        result.iErrorRow = doc.ErrorRow();
        result.iErrorColumn = doc.ErrorCol();
        return nullptr;
    }
    result.bLoaded = true;
    return pView;
}

} // namespace veltrask
