// Building a document's view, one builder per parser: TinyXML's tree as it is
// (xmlbuild_tinyxml.cpp), pugixml's tree with the compatibility pass that vouches for it
// (xmlbuild_pugixml.cpp).
#pragma once

#include "veltrask/xmlview.h"

#include <cstdint>
#include <memory>
#include <string>

namespace veltrask
{

class XmlViewBuilder
{
public:
    static std::unique_ptr<XmlDocumentView> FromTinyXml(const XmlText& szText,
                                                        XmlLoadResult& result);
    // Null with szReason set when the text must go to TinyXML instead (also when an element
    // lies deeper or holds more attributes than the limits); szText is then unchanged when
    // bKeepText, or empty.
    static std::unique_ptr<XmlDocumentView> FromPugixml(XmlText& szText, bool bKeepText,
                                                        std::string& szReason,
                                                        size_t uiDepthLimit = SIZE_MAX,
                                                        size_t uiAttributeLimit = SIZE_MAX,
                                                        unsigned uiHelpers = 0);
};

} // namespace veltrask
