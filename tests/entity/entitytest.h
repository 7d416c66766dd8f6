// Helpers of the entity tests: entity documents, the expected common block, and writer
// calls on a parsed element with the driver's translation of failures.
#pragma once

#include "chunkexpect.h"
#include "testfiles.h"
#include "veltrask/veltrask.h"

#include <string>
#include <vector>

namespace veltrask
{

// An ENTITY element named "unit" with an identity rotation, unit scaling, the given
// translation and extra attributes and children.
std::string EntityXml(const std::string& szAttributes, const std::string& szChildren,
                      const char* szTranslation = "0 0 0", const char* szName = "unit");
// An entity of an entity set, named szName, with its type and static attribute.
std::string SetEntityXml(const char* szName, const char* szType, const char* szStatic,
                         const std::string& szChildren = "");
// A CUSTOM_BBOX element.
std::string BoxXml(float fMinX, float fMinY, float fMinZ, float fMaxX, float fMaxY, float fMaxZ);
// A complete object document around EntityXml with type and static="false".
std::string ObjectXml(const char* szType, const std::string& szChildren);

// What the common block of such an entity writes.
struct CommonBlock
{
    std::string szName = "unit";
    float fTranslation[3] = {0.0f, 0.0f, 0.0f};
    float fBox[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}; // min x y z, max x y z
    uint32_t uiVisibility = 1;
    uint32_t uiRenderFlags = 0x09;
    bool bLink = false;
    std::string szLinkScene, szLinkObject, szLinkSub;
};
ExpectedChunks CommonBlockBytes(const CommonBlock& common = CommonBlock());

// The blocks after the common block of entities without optional elements.
ExpectedChunks DefaultModelTail();
ExpectedChunks DefaultPointLightTail(); // range -1.0, disposable 1
ExpectedChunks DefaultEffectTail();

// One 'ENTY' chunk of an entity of an entity set without optional elements (the
// common block may carry a box).
void AppendSetEntity(ExpectedChunks& e, const char* szName, uint32_t uiType, uint32_t uiFlag,
                     const CommonBlock& common = CommonBlock());

// An object file: version, then one 'ENTY' with the type, flag 1 and the block.
ExpectedChunks ObjectFile(uint32_t uiEntityType, const ExpectedChunks& block);
// A chunk file holding one 'ENTY' chunk with the block and nothing before it (direct calls).
ExpectedChunks EntityChunkFile(const ExpectedChunks& block);

// A test name from a case label: letters and digits kept, everything else '_'.
std::string CaseName(const char* szLabel);

typedef void (*EntityBlockWriter)(ConversionContext&, ChunkFile&, XmlNode);

struct WriterRun
{
    int iStatus = -1; // 0, 1 (invalid document) or 3 (failed requirement check)
    std::string szOut;
    std::string szErr; // location lines and the report of a failed check
    std::vector<uint8_t> bytes;
};

// Parses szXml, opens a chunk file, begins 'ENTY', calls the writer on the root element,
// ends the chunk and closes the file. Failures become a status, as the driver does.
// With pCtx the writer runs on that context (whose streams then hold the messages).
WriterRun RunEntityWriter(EntityBlockWriter pWriter, const std::string& szXml,
                          ConversionContext* pCtx = nullptr);

} // namespace veltrask
