// Feeds arbitrary bytes to the converter as a document, converted in-process to a file in a
// private temporary directory that is emptied after each input. Any crash, sanitizer report,
// leak or timeout is a finding.
//
// Before the conversion the load scan is held against the parser itself: the parser's real
// element depth must never exceed what the scan found, and where the parser ends its
// top-level loop (at text, at an unreadable declaration, at an error) must be where the
// scan said it would. A difference is a finding too (the input traps).
//
// Built as veltrask_large_fuzz (VELTRASK_FUZZ_LARGE_DOCUMENTS), it makes every input into a
// document past 1 MiB, from which size on the converter makes its warnings' walk on a thread
// of its own beside the writers. An input holding two bytes 0x01 stands for the bytes before
// the first, those between the two repeated, and those after the second; any other input is
// repeated whole. Such documents take over a hundred times as long as small ones, so they
// have a program of their own and veltrask_fuzz keeps its pace.
#include "veltrask/documentscan.h"
#include "veltrask/load.h"
#include "veltrask/veltrask.h"
#include "workdirectory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <tinyxml.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace veltrask;

namespace
{
#ifndef VELTRASK_FUZZ_LARGE_DOCUMENTS
#define VELTRASK_FUZZ_LARGE_DOCUMENTS 0
#endif
constexpr bool bLargeDocuments = VELTRASK_FUZZ_LARGE_DOCUMENTS != 0;
const char* const szTarget = bLargeDocuments ? "veltrask_large_fuzz" : "veltrask_fuzz";

// The converter walks the warnings of a text of 1 MiB or more beside the writers; the large
// documents are a little longer, whatever preparing the text takes off.
const size_t uiLargeDocument = (size_t(1) << 20) + 4096;
const char cRepeated = '\x01'; // before and after the bytes a large document repeats

// The large document an input stands for, in szDocument. False when there is nothing to
// repeat or the text does not grow past the size (a NUL byte ends it): the input is then
// converted as it is.
bool ExpandDocument(const uint8_t* pData, size_t uiSize, std::string& szDocument)
{
    const std::string_view input(reinterpret_cast<const char*>(pData), uiSize);
    std::string_view before, repeated = input, after;
    const size_t uiOpen = input.find(cRepeated);
    const size_t uiClose =
        uiOpen == std::string_view::npos ? uiOpen : input.find(cRepeated, uiOpen + 1);
    if (uiClose != std::string_view::npos)
    {
        before = input.substr(0, uiOpen);
        repeated = input.substr(uiOpen + 1, uiClose - uiOpen - 1);
        after = input.substr(uiClose + 1);
    }
    if (repeated.empty())
        return false;
    // Each CR LF pair becomes one LF: the text of a copy is at least half its bytes.
    size_t uiCopies = uiLargeDocument / repeated.size() + 1;
    for (int iTry = 0; iTry < 2; ++iTry, uiCopies *= 2)
    {
        szDocument.clear();
        szDocument.reserve(before.size() + uiCopies * repeated.size() + after.size());
        szDocument.append(before);
        for (size_t i = 0; i < uiCopies; ++i)
            szDocument.append(repeated);
        szDocument.append(after);
        if (DocumentText(szDocument.data(), szDocument.size()).Length() >= uiLargeDocument)
            return true;
    }
    return false;
}

// The deepest element nesting of a parsed tree (top-level elements are depth 1).
int ElementDepth(const TiXmlNode* pRoot)
{
    int iDeepest = 0;
    std::vector<std::pair<const TiXmlElement*, int>> lsPending;
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement())
        lsPending.emplace_back(p, 1);
    while (!lsPending.empty())
    {
        std::pair<const TiXmlElement*, int> next = lsPending.back();
        lsPending.pop_back();
        if (next.second > iDeepest)
            iDeepest = next.second;
        for (const TiXmlElement* p = next.first->FirstChildElement(); p;
             p = p->NextSiblingElement())
            lsPending.emplace_back(p, next.second + 1);
    }
    return iDeepest;
}

void CheckScanAgainstParser(const uint8_t* pData, size_t uiSize)
{
    DocumentText text(reinterpret_cast<const char*>(pData), uiSize);
    DocumentShape shape = ScanDocument(text.Text(), iMaxDocumentDepth, iMaxElementAttributes);
    if (shape.iContentDepth > iMaxDocumentDepth || shape.iMostAttributes > iMaxElementAttributes ||
        shape.ulNodeLevels > ulMaxParserLevels)
        return; // refused before the parser sees it
    TiXmlDocument doc;
    const char* pEnd = doc.Parse(text.Text());
    if (ElementDepth(&doc) > shape.iDepth)
        __builtin_trap();
    if (doc.Error())
    {
        // The scan does not look for duplicate attributes, which the parser reports as an
        // element it cannot parse.
        if (shape.eEnd != DocumentEnd::error &&
            doc.ErrorId() != TiXmlBase::TIXML_ERROR_PARSING_ELEMENT)
            __builtin_trap();
        return;
    }
    // Without an error the tree is whole: its depth is the parser's recursion.
    if (ElementDepth(&doc) != shape.iDepth)
        __builtin_trap();
    bool bAtText = pEnd && *pEnd;
    if (bAtText != (shape.eEnd == DocumentEnd::text))
        __builtin_trap();
    if (bAtText && shape.uiEnd != size_t(pEnd - text.Text()))
        __builtin_trap();
    if (shape.eEnd == DocumentEnd::error || (shape.eEnd == DocumentEnd::declaration && pEnd))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)
{
    std::string szLarge;
    if (bLargeDocuments && ExpandDocument(pData, uiSize, szLarge))
    {
        pData = reinterpret_cast<const uint8_t*>(szLarge.data());
        uiSize = szLarge.size();
    }
    CheckScanAgainstParser(pData, uiSize);

    const FuzzDocument document = WriteFuzzDocument(szTarget, pData, uiSize);
    const std::string& szInput = document.szInput;
    const std::string& szBase = document.szBase;

    std::ostringstream out, err;
    {
        ConversionContext ctx(out, err);
        ConvertFileReporting(ctx, szInput, szBase);
    }
    unlink((szBase + ".scene").c_str());
    unlink((szBase + ".object").c_str());
    unlink(szInput.c_str());
    return 0;
}
