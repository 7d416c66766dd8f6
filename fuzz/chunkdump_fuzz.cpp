// Feeds arbitrary bytes to everything chunkdump does with a file: decoding, the text and
// JSON dumps, the pictures in all three planes, and the verifier. Any crash, sanitizer
// report, leak or timeout is a finding; the decoder must turn every input into a dump.
#include "chunkdump.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)
{
    DumpFile file = DecodeChunkFile(pData, uiSize);
    std::ostringstream out;
    RenderText(file, out);
    RenderJson(file, out);
    std::string szError;
    for (SvgPlane ePlane : {SvgPlane::XZ, SvgPlane::XY, SvgPlane::YZ})
        RenderSvg(file, -1, ePlane, out, szError);
    VerifyChunkFile(pData, uiSize);
    return 0;
}
