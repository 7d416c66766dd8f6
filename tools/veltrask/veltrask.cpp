/*
 * Converts one XML document, or the XML files of the current directory, into chunk files and turns
 * failures into exit statuses. RunVeltrask picks the mode from the argument count, and both modes
 * go through ConvertFileReporting, which runs ConvertFile and catches what it throws. ConvertFile
 * loads the document and lets its top-level elements decide between a scene file and an object
 * file. One ConversionContext serves the whole run, so each conversion first sets its own input
 * path there.
 */
#include "veltrask.h"

#include "load.h"
#include "strutil.h"
#include "xmlread.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace
{
// Writes a bare version number followed by a single entity chunk, with no header chunk around
// them. The type and static checks come first, so an entity they reject leaves nothing written by
// this function.
void WriteObjectFile(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pEntity)
{
    // Stays in force when the type attribute is missing. Any word other than model or effect,
    // "light" included, fails the requirement.
    uint32_t uiEntityType = entityTypeModel;
    if (const char* szType = pEntity->Attribute("type"))
    {
        if (EqualsNoCase(szType, "model"))
            uiEntityType = entityTypeModel;
        else if (EqualsNoCase(szType, "effect"))
            uiEntityType = entityTypeEffect;
        else
            VT_REQUIRE_AT(ctx, pEntity, false, "false");
    }

    const char* szEntityStatic = pEntity->Attribute("static");
    VT_REQUIRE_AT(ctx, pEntity, szEntityStatic, "szEntityStatic");
    if (!EqualsNoCase(szEntityStatic, "false"))
        VT_FAIL_WITH_MESSAGE(
            ctx, pEntity,
            Format("Single Objects are only allowed to be dynamic! error in : %s \n",
                   ctx.InputPath().c_str()));

    chunkFile.WriteFloat(fFormatVersion);
    chunkFile.BeginChunk(tokenEntity);
    chunkFile.WriteUInt(uiEntityType);
    chunkFile.WriteUInt(1); // an object is always dynamic
    // The body goes inside the open entity chunk, after the two numbers; only the model and effect
    // types can get this far.
    if (uiEntityType == entityTypeModel)
        WriteModelEntity(ctx, chunkFile, pEntity);
    else
        WriteEffectEntity(ctx, chunkFile, pEntity);
    chunkFile.EndChunk();
}

bool EndsWith(const std::string& szText, const char* szEnding)
{
    size_t n = std::char_traits<char>::length(szEnding);
    // The size test must come first: for a text shorter than the ending, size() - n would wrap
    // around to a huge position.
    return szText.size() >= n && szText.compare(szText.size() - n, n, szEnding) == 0;
}

int ConvertDirectory(ConversionContext& ctx, std::ostream& out)
{
    // The listing is taken once, before anything is converted, so outputs written
    // during the run are never enumerated; sorted bytewise for a repeatable order.
    std::vector<std::string> lsNames;
    // With an error code, opening and advancing the iterator report failure through ec instead of
    // throwing; ConvertFileReporting's handlers do not cover this listing.
    std::error_code ec;
    std::filesystem::directory_iterator it(".", ec);
    if (ec)
    {
        out << "ERROR: Unable to access directory or no files in directory!\n";
        return exitStatusOk;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        if (ec)
            break;
        lsNames.push_back(it->path().filename().string());
    }
    std::sort(lsNames.begin(), lsNames.end());

    for (const std::string& szName : lsNames)
    {
        out << "Try to convert: " << szName << "\n";
        // Matches anywhere in the name and with exact case, so "three.xml.bak" is converted while
        // "THREE.XML" is passed over.
        if (szName.find(".xml") == std::string::npos)
            continue;
        // This tool's own outputs ("three.xml.bak" gives "three.xml.scene").
        if (EndsWith(szName, ".scene") || EndsWith(szName, ".object"))
            continue;
        int iStatus = ConvertFileReporting(ctx, szName, OutputBaseName(szName));
        // The first failing file ends the run with its status; names sorted after it are not
        // tried.
        if (iStatus != exitStatusOk)
            return iStatus;
        out << "Converted: " << szName << "\n";
    }
    return exitStatusOk;
}
} // namespace

std::string OutputBaseName(const std::string& szInputPath)
{
    std::string::size_type uiDot = szInputPath.rfind('.');
    std::string::size_type uiSlash = szInputPath.rfind('/');
    // A dot before the last slash belongs to a directory: "v1.2/level" comes back whole, while
    // "v1.2/level.xml" gives "v1.2/level".
    if (uiDot == std::string::npos || (uiSlash != std::string::npos && uiDot < uiSlash))
        return szInputPath;
    return szInputPath.substr(0, uiDot);
}

void ConvertFile(ConversionContext& ctx, const std::string& szInputPath,
                 const std::string& szOutputBase)
{
    // Set before loading, because later messages such as the one in WriteObjectFile take the path
    // from the context.
    ctx.SetInputPath(szInputPath);
    TiXmlDocument doc(szInputPath.c_str());
    LoadDocument(ctx, szInputPath, doc);

    const TiXmlElement* pScene = doc.FirstChildElement("SCENE");
    const TiXmlElement* pEntity = doc.FirstChildElement("ENTITY");
    // SCENE wins when both elements exist, and an ENTITY standing before the first SCENE is then
    // ignored.
    if (pScene)
    {
        ChunkFile chunkFile;
        chunkFile.Open(szOutputBase + ".scene", false);
        // Every top-level element from the first SCENE on; comments and other
        // non-element nodes between them are passed over.
        for (const TiXmlNode* pNode = pScene; pNode; pNode = pNode->NextSibling())
        {
            // The element's name is not checked here, so a top-level element of another name after
            // the first SCENE is also handled as a scene and must carry a valid scene type.
            if (pNode->ToElement())
                WriteScene(ctx, chunkFile, pNode);
        }
        chunkFile.Close();
    }
    else if (pEntity)
    {
        ChunkFile chunkFile;
        chunkFile.Open(szOutputBase + ".object", false);
        WriteObjectFile(ctx, chunkFile, pEntity);
        chunkFile.Close();
    }
    else
    {
        // The messages go out before the throw because the InvalidInput handler in
        // ConvertFileReporting adds no text of its own.
        ctx.Out() << "Could not find the scene node or entity node.";
        ctx.Out().flush();
        ctx.Err() << szInputPath << ": in document\n";
        throw InvalidInput("no SCENE or ENTITY element");
    }
}

// Gives the callers a status in place of the exceptions caught here. A failed requirement has its
// own status; bad input, file errors and exhausted memory share another.
int ConvertFileReporting(ConversionContext& ctx, const std::string& szInputPath,
                         const std::string& szOutputBase)
{
    try
    {
        ConvertFile(ctx, szInputPath, szOutputBase);
        return exitStatusOk;
    }
    catch (const RequirementFailure& failure)
    {
        ctx.Out() << failure.Detail();
        ctx.Out().flush();
        ctx.Err() << failure.Report();
        ctx.Err().flush();
        return exitStatusRequirement;
    }
    catch (const InvalidInput&)
    {
        ctx.Out().flush();
        return exitStatusInvalidInput;
    }
    catch (const IoFailure& failure)
    {
        ctx.Out() << "ERROR: " << failure.what() << "\n";
        ctx.Out().flush();
        return exitStatusInvalidInput;
    }
    catch (const std::bad_alloc&)
    {
        ctx.Out() << "ERROR: Out of memory while converting " << szInputPath << "\n";
        ctx.Out().flush();
        return exitStatusInvalidInput;
    }
}

int RunVeltrask(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    ConversionContext ctx(out, err);
    int iStatus = exitStatusOk;
    // argv[0] is the program name, so a count of 2 means one path was given. More arguments only
    // print the usage text and keep the ok status.
    if (argc == 2)
        iStatus = ConvertFileReporting(ctx, argv[1], OutputBaseName(argv[1]));
    else if (argc == 1)
        iStatus = ConvertDirectory(ctx, out);
    else
        out << "You have to specify a file to convert like: \n"
            << "Veltrask c:\\SampleDir\\SampleScene.xml \n"
            << "Or without parameter to convert all files in current directory : \n"
            << "Veltrask \n";
    out.flush();
    return iStatus;
}
