// Feeds arbitrary bytes to the converter as a document, converted in-process to a file in a
// private temporary directory that is emptied after each input. Any crash, sanitizer report,
// leak or timeout is a finding.
//
// Before the conversion the load scan is held against the parser itself: the parser's real
// element depth must never exceed what the scan found, and where the parser ends its
// top-level loop (at text, at an unreadable declaration, at an error) must be where the
// scan said it would. A difference is a finding too (the input traps).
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
#include <tinyxml.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace veltrask;

namespace
{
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
    if (shape.iContentDepth > iMaxDocumentDepth || shape.iMostAttributes > iMaxElementAttributes)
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
    CheckScanAgainstParser(pData, uiSize);

    const FuzzDocument document = WriteFuzzDocument("veltrask_fuzz", pData, uiSize);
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
