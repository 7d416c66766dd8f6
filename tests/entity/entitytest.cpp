/*
 * Builds both sides of the entity tests' comparisons: the XML text that goes in and the chunk
 * bytes that should come out. The XML functions nest strings around EntityXml, while the byte
 * functions collect labelled values in ExpectedChunks: the common block first, then a tail chosen
 * by entity type, then the enclosing chunk. RunEntityWriter parses a document, runs a single block
 * writer on its root element and returns status, messages and bytes. The order of calls on
 * ExpectedChunks is the expected file layout, so reordering them changes what the tests demand.
 */
#include "entitytest.h"

#include "veltrask/failure.h"

#include <cctype>
#include <sstream>

namespace veltrask
{

std::string EntityXml(const std::string& szAttributes, const std::string& szChildren,
                      const char* szTranslation, const char* szName)
{
    // Splits the translation at white space and keeps the parts as text, so "1 2.50 3" gives
    // y="2.50" unchanged. With fewer than three parts the remaining attributes come out empty.
    std::istringstream translation(szTranslation);
    std::string x, y, z;
    translation >> x >> y >> z;
    return "<ENTITY name=\"" + std::string(szName) + "\" " + szAttributes +
           ">\n"
           "  <TRANSFORMATION>\n"
           "    <TRANSLATION x=\"" +
           x + "\" y=\"" + y + "\" z=\"" + z +
           "\"/>\n"
           "    <ROTATION x=\"0\" y=\"0\" z=\"0\"/>\n"
           "    <SCALING x=\"1\" y=\"1\" z=\"1\"/>\n"
           "  </TRANSFORMATION>\n" +
           szChildren + "\n</ENTITY>\n";
}

std::string SetEntityXml(const char* szName, const char* szType, const char* szStatic,
                         const std::string& szChildren)
{
    return EntityXml(std::string("type=\"") + szType + "\" static=\"" + szStatic + "\"", szChildren,
                     "0 0 0", szName);
}

std::string BoxXml(float fMinX, float fMinY, float fMinZ, float fMaxX, float fMaxY, float fMaxZ)
{
    // Default stream formatting keeps six significant digits, so 0.1f is written as 0.1 but
    // 1234567 as 1.23457e+06; box values need to fit that to be read back as the same float.
    std::ostringstream s;
    s << "<CUSTOM_BBOX minx=\"" << fMinX << "\" miny=\"" << fMinY << "\" minz=\"" << fMinZ
      << "\" maxx=\"" << fMaxX << "\" maxy=\"" << fMaxY << "\" maxz=\"" << fMaxZ << "\"/>";
    return s.str();
}

std::string ObjectXml(const char* szType, const std::string& szChildren)
{
    return "<?xml version=\"1.0\"?>\n" +
           EntityXml(std::string("type=\"") + szType + "\" static=\"false\"", szChildren);
}

std::string CaseName(const char* szLabel)
{
    std::string szName;
    // The cast matters because isalnum is undefined for negative char values. Each rejected
    // character becomes its own underscore: "colour channel of -1" turns into
    // "colour_channel_of__1".
    for (const char* p = szLabel; *p; ++p)
        szName += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return szName;
}

ExpectedChunks CommonBlockBytes(const CommonBlock& common)
{
    ExpectedChunks block;
    block.String(common.szName, "name");
    block.Floats({1.0f, 1.0f, 1.0f}, "scaling");
    // Identity rotation: each row is three rotation elements and one translation component.
    block.Floats({1.0f, 0.0f, 0.0f, common.fTranslation[0], 0.0f, 1.0f, 0.0f,
                  common.fTranslation[1], 0.0f, 0.0f, 1.0f, common.fTranslation[2]},
                 "matrix");
    block.Floats({common.fBox[0], common.fBox[1], common.fBox[2]}, "box min");
    block.Floats({common.fBox[3], common.fBox[4], common.fBox[5]}, "box max");
    block.UInt(common.uiVisibility, "visibility");
    block.UInt(common.uiRenderFlags, "render flags");
    // The three link strings follow only when the flag is 1; with bLink false, names set in the
    // block are ignored.
    block.Int(common.bLink ? 1 : 0, "link flag");
    if (common.bLink)
    {
        block.String(common.szLinkScene, "link scene name");
        block.String(common.szLinkObject, "link object name");
        block.String(common.szLinkSub, "link sub-name");
    }
    return block;
}

ExpectedChunks DefaultModelTail()
{
    ExpectedChunks block;
    block.String("", "model file").UInt(20, "level word").UInt(1, "level count");
    block.UInt(0, "submesh count");
    block.String("", "animation file").Float(0.0f, "speed").Float(0.0f, "offset");
    block.UInt(0, "colour map count").String("", "colour maps").String("", "light map");
    block.Int(0, "ambient light flag").Int(0, "custom light count");
    block.Int(0, "dynamic light count").Int(0, "custom lights").Int(0, "bone modifier count");
    block.Int(0, "fog index");
    return block;
}

ExpectedChunks DefaultPointLightTail()
{
    ExpectedChunks block;
    block.Float(-1.0f, "range").UInt(1, "disposable");
    return block;
}

ExpectedChunks DefaultEffectTail()
{
    ExpectedChunks block;
    block.String("", "archive file").String("", "texture file").String("", "effect name");
    block.Float(-1.0f, "length").UInt(0, "paused").UInt(1, "looped");
    block.Float(1.0f, "particle scale x").Float(1.0f, "particle scale y");
    return block;
}

void AppendSetEntity(ExpectedChunks& e, const char* szName, uint32_t uiType, uint32_t uiFlag,
                     const CommonBlock& common)
{
    // Works on a copy because common is const; szName replaces whatever name it carries.
    CommonBlock named = common;
    named.szName = szName;
    e.Begin("ENTY").UInt(uiType, "entity type").UInt(uiFlag, "dynamic flag");
    e.Append(CommonBlockBytes(named));
    // An entity type outside these four gets no tail, so its chunk ends after the common block.
    if (uiType == entityTypeModel)
        e.Append(DefaultModelTail());
    else if (uiType == entityTypePointLight || uiType == entityTypeSpotLight)
        e.Append(DefaultPointLightTail()); // a spot light without attenuations writes the same
    else if (uiType == entityTypeEffect)
        e.Append(DefaultEffectTail());
    e.End();
}

ExpectedChunks ObjectFile(uint32_t uiEntityType, const ExpectedChunks& block)
{
    ExpectedChunks file = ExpectedChunks::File();
    file.Float(1.3f, "version").Begin("ENTY");
    file.UInt(uiEntityType, "entity type").UInt(1, "dynamic flag").Append(block);
    // Begin runs once here but End twice: the first closes 'ENTY', the second the root left open
    // by File().
    file.End().End();
    return file;
}

ExpectedChunks EntityChunkFile(const ExpectedChunks& block)
{
    ExpectedChunks file = ExpectedChunks::File();
    file.Begin("ENTY").Append(block).End().End();
    return file;
}

WriterRun RunEntityWriter(EntityBlockWriter pWriter, const std::string& szXml,
                          ConversionContext* pCtx)
{
    WriterRun run;
    std::ostringstream out, err;
    // Built in either case but used only without pCtx. With a caller's context run.szOut stays
    // empty and run.szErr holds at most the report added below, since the writer's messages go to
    // the caller's streams.
    ConversionContext ownCtx(out, err);
    ConversionContext& ctx = pCtx ? *pCtx : ownCtx;
    ctx.Diag().SetInputPath("entity.xml");

    std::string szError;
    std::unique_ptr<XmlDocumentView> pDoc = ParseTestXml(szXml, &szError);
    XmlNode pEntity = pDoc ? pDoc->FirstChildElement() : XmlNode();
    if (!pEntity)
    {
        ADD_FAILURE() << "test document does not parse: " << szError << "\n" << szXml;
        return run;
    }

    TempDir dir;
    std::string szPath = dir.File("entity.bin");
    try
    {
        // Declared inside the try block so that it is destroyed before the file is read back, also
        // when the writer throws.
        ChunkFile chunkFile;
        chunkFile.Open(szPath, false);
        chunkFile.BeginChunk(tokenEntity);
        pWriter(ctx, chunkFile, pEntity);
        chunkFile.EndChunk();
        chunkFile.Close();
        run.iStatus = exitStatusOk;
    }
    catch (const RequirementFailure& failure)
    {
        err << failure.Report();
        run.iStatus = exitStatusRequirement;
    }
    catch (const InvalidInput&)
    {
        run.iStatus = exitStatusInvalidInput;
    }
    run.szOut = out.str();
    run.szErr = err.str();
    // Runs after these failures too, so run.bytes can hold whatever was written before the writer
    // stopped.
    if (FileExists(szPath))
        run.bytes = ReadFileBytes(szPath);
    return run;
}

} // namespace veltrask
