/*
 * Keeps a text in an owned buffer in which the bytes after its length are NULs, so a parser that
 * looks a little past the end still reads zeros. Construction and copying allocate first and then
 * fix the length, which writes those NULs; moving hands over the buffer and leaves the source
 * without one, a state that data() and c_str() both handle.
 */
#include "veltrask/tinyxmlrules.h"
#include "veltrask/xmlview.h"

#include <cstring>

namespace veltrask
{

XmlText::XmlText(std::string_view text)
{
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty())
        std::memcpy(Allocate(text.size()), text.data(), text.size());
    else
        Allocate(0);
    SetLength(text.size());
}

XmlText::XmlText(const XmlText& other) : XmlText(std::string_view(other.c_str(), other.size())) {}

XmlText& XmlText::operator=(const XmlText& other)
{
    // Assigning from a temporary picks the move assignment below, so the copy is complete before
    // the old buffer is released.
    if (this != &other)
        *this = XmlText(other);
    return *this;
}

XmlText::XmlText(XmlText&& other) noexcept
    : m_pBytes(std::move(other.m_pBytes)), m_uiLength(other.m_uiLength),
      m_uiCapacity(other.m_uiCapacity)
{
    other.m_uiLength = 0;
    other.m_uiCapacity = 0;
}

XmlText& XmlText::operator=(XmlText&& other) noexcept
{
    m_pBytes = std::move(other.m_pBytes);
    m_uiLength = other.m_uiLength;
    m_uiCapacity = other.m_uiCapacity;
    other.m_uiLength = 0;
    other.m_uiCapacity = 0;
    return *this;
}

char* XmlText::Allocate(size_t uiCapacity)
{
    // new char[] default-initialises: the bytes are not zeroed.
    m_pBytes.reset(new char[uiCapacity + 1 + uiPadding]);
    m_uiCapacity = uiCapacity;
    SetLength(0);
    return m_pBytes.get();
}

void XmlText::SetLength(size_t uiLength)
{
    m_uiLength = uiLength;
    // At uiLength == m_uiCapacity this fill ends on the last allocated byte, so uiLength must not
    // exceed the capacity.
    std::memset(m_pBytes.get() + uiLength, 0, 1 + uiPadding);
}

char* XmlText::data()
{
    if (!m_pBytes)
        Allocate(0);
    return m_pBytes.get();
}

const char* XmlText::c_str() const
{
    // Stands in for a moved-from text, with the same run of NULs as a real buffer.
    static const char acNothing[1 + uiPadding] = {};
    return m_pBytes ? m_pBytes.get() : acNothing;
}

void PrepareLikeLoadFile(std::string& szText)
{
    szText.resize(xmlcompat::PrepareAsLoadFile(szText.data(), szText.size()));
}

} // namespace veltrask
