// Warnings: a table of small documents with one mistake each. Each shows its warning
// lines exactly (code, line and column), converts with exit status 0, and writes the same
// bytes as the document without the mistake, or, where the mistake itself is stored, the
// bytes written out field by field.
#include "entitytest.h"

#include <cmath>
#include <functional>

using namespace veltrask;

namespace
{
// Holds no line break, so elements placed after it stay on the same line and the expected
// positions remain easy to count.
const char* const szOneLineTransformation =
    "<TRANSFORMATION><TRANSLATION x=\"0\" y=\"0\" z=\"0\"/><ROTATION x=\"0\" y=\"0\" z=\"0\"/>"
    "<SCALING x=\"1\" y=\"1\" z=\"1\"/></TRANSFORMATION>";

// A scene named "s": the declaration on line 1, SCENE on line 2, the body from line 3.
std::string SceneXml(const char* szType, const std::string& szBody)
{
    return std::string("<?xml version=\"1.0\"?>\n<SCENE name=\"s\" type=\"") + szType + "\">\n" +
           szBody + "</SCENE>\n";
}

// A CAMERASET line with one perspective camera "cam" on the next line.
std::string CameraSetXml(const std::string& szSettings)
{
    return "<CAMERASET>\n<CAMERA name=\"cam\"><SETTINGS " + szSettings + "/>" +
           szOneLineTransformation + "</CAMERA>\n</CAMERASET>\n";
}

// These settings cause no warning and match CameraScene(60, 1, 1000, ...). The twins of several
// camera cases use them, so changing a number here changes what those cases compare.
const char* const szGoodSettings = "fov=\"60\" ratio=\"1.5\" near=\"1\" far=\"1000\"";

// Appends a complete HEAD chunk and hands back the same e for chaining. The chunk type is 1 for
// the background scenes below and 2 for the static chunk of a main scene. Splines, null objects
// and effects are fixed at 0.
ExpectedChunks& Head(ExpectedChunks& e, int32_t iChunkType, int32_t iCameras, int32_t iFogs,
                     int32_t iEntities, int32_t iLights)
{
    return e.Begin("HEAD")
        .Float(1.3f, "format version")
        .String("s", "scene name")
        .Int(iChunkType, "scene chunk type")
        .Int(iCameras, "camera count")
        .Int(iFogs, "fog count")
        .Int(0, "spline count")
        .Int(0, "null object count")
        .Int(iEntities, "entity count")
        .Int(iLights, "light count")
        .Int(0, "effect count")
        .End();
}

// A background scene holding one perspective camera "cam" with an identity matrix.
ExpectedChunks CameraScene(float fFov, float fNear, float fFar, const char* szDefaultCamera)
{
    // The ratio is not a parameter: it is written as 1.5, so the XML of a case using this function
    // must say ratio="1.5" too.
    ExpectedChunks e = ExpectedChunks::File();
    e.Begin("SCEN");
    Head(e, 1, 1, 0, 0, 0);
    e.Begin("CAMS").String("cam", "name").UInt(1, "camera type");
    e.Floats({fFov, 1.5f, fNear, fFar}, "settings");
    // Three rows of four floats, the last of each row being the translation; this is what
    // szOneLineTransformation gives with zero translation and rotation and a scaling of 1.
    e.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, "matrix");
    e.UInt(0, "position binding").UInt(0, "target binding").UInt(0, "up binding").End();
    e.Empty("NOCL");
    e.Begin("DFLT");
    // A null name means that the scene sets no default camera: the flag is 0 and no string
    // follows. A name is written after a flag of 1, even if no camera bears it.
    if (szDefaultCamera)
        e.UInt(1, "default camera present").String(szDefaultCamera, "default camera name");
    else
        e.UInt(0, "default camera present");
    e.UInt(0, "default fog present").End();
    // The first End closes SCEN, the second the file chunk opened by ExpectedChunks::File().
    e.End().End();
    return e;
}

// A model object document whose common block has this custom box.
ExpectedChunks BoxedModel(std::initializer_list<float> box)
{
    // The box lists minimum x, y, z and then maximum x, y, z. std::copy does not check the length,
    // so the list must not be longer than fBox.
    CommonBlock common;
    std::copy(box.begin(), box.end(), common.fBox);
    ExpectedChunks block = CommonBlockBytes(common);
    block.Append(DefaultModelTail());
    return ObjectFile(entityTypeModel, block);
}

// A row gives either szTwin or expected. With an empty szTwin the test calls expected, so that row
// must not leave it as nullptr. A twin is enough when the mistake has no effect on the bytes;
// expected is for mistakes that the output stores.
struct WarningCase
{
    const char* szLabel;
    std::string szXml;
    std::string szWarnings; // standard error, exactly, with the input named doc.xml
    std::string szTwin;     // the document without the mistake: the same bytes, no warning
    std::function<ExpectedChunks()> expected; // the bytes, where no twin can show them
    // Has a default so that rows expecting nothing on standard output can end after expected.
    std::string szOut = "";                   // standard output
};

void PrintTo(const WarningCase& c, std::ostream* os)
{
    *os << c.szLabel;
}

std::string Model(const std::string& szChildren)
{
    return ObjectXml("model", szChildren);
}

// A child of the model document stands on line 8, column 1.
const std::string szLine8 = "doc.xml:8:1: warning: ";

// The rows are built with szLine8 when the program starts. Objects of one source file are
// initialised in the order of their definition, so szLine8 has to stay above this table.
const WarningCase warningCases[] = {
    // --- unknown-element ---
    {"misspelled custom box", Model("<CUSTOM_BOX minx=\"-1\" maxx=\"1\"/>"),
     szLine8 + "unknown element \"CUSTOM_BOX\" in ENTITY, did you mean \"CUSTOM_BBOX\"? "
               "[-Wunknown-element]\n",
     Model(""), nullptr},
    {"custom box spelled in other case", Model("<Custom_BBox minx=\"-1\" maxx=\"1\"/>"),
     szLine8 + "unknown element \"Custom_BBox\" in ENTITY, did you mean \"CUSTOM_BBOX\"? "
               "[-Wunknown-element]\n",
     Model(""), nullptr},
    {"letters of MODEL swapped", Model("<MODLE filename=\"a.mdl\"/>"),
     szLine8 + "unknown element \"MODLE\" in ENTITY, did you mean \"MODEL\"? [-Wunknown-element]\n",
     Model(""), nullptr},
    {"nothing close to a known element", Model("<SHADOWS/>"),
     szLine8 + "unknown element \"SHADOWS\" in ENTITY [-Wunknown-element]\n", Model(""), nullptr},
    {"light colour in an object document", Model("<COLOR r=\"10\"/>"),
     szLine8 + "unknown element \"COLOR\" in ENTITY [-Wunknown-element]\n", Model(""), nullptr},
    {"light colour on a model of an entity set",
     SceneXml("main", "<ENTITYSET>\n" + SetEntityXml("m", "model", "false", "<COLOR r=\"10\"/>") +
                          "</ENTITYSET>\n"),
     "doc.xml:10:1: warning: element \"COLOR\" is not read: ENTITY has type \"model\" "
     "[-Wunknown-element]\n",
     SceneXml("main", "<ENTITYSET>\n" + SetEntityXml("m", "model", "false") + "</ENTITYSET>\n"),
     nullptr},
    {"model file on an effect", ObjectXml("effect", "<MODEL filename=\"a.mdl\"/>"),
     szLine8 + "element \"MODEL\" is not read: ENTITY has type \"effect\" [-Wunknown-element]\n",
     ObjectXml("effect", ""), nullptr},
    {"misspelled set", SceneXml("background", "<FOGSETT/>\n"),
     "doc.xml:3:1: warning: unknown element \"FOGSETT\" in SCENE, did you mean \"FOGSET\"? "
     "[-Wunknown-element]\n",
     SceneXml("background", ""), nullptr},
    {"misspelled set item",
     SceneXml("background", "<FOGSET>\n<FOGG name=\"f\" index=\"0\"/>\n</FOGSET>\n"),
     "doc.xml:4:1: warning: unknown element \"FOGG\" in FOGSET, did you mean \"FOG\"? "
     "[-Wunknown-element]\n",
     SceneXml("background", "<FOGSET>\n</FOGSET>\n"), nullptr},
    {"misspelled entity of an entity set",
     SceneXml("background", "<ENTITYSET>\n<ENTITTY name=\"e\"/>\n</ENTITYSET>\n"),
     "doc.xml:4:1: warning: unknown element \"ENTITTY\" in ENTITYSET, did you mean \"ENTITY\"? "
     "[-Wunknown-element]\n",
     SceneXml("background", "<ENTITYSET>\n</ENTITYSET>\n"), nullptr},
    {"misspelled element before the first scene",
     "<SCNE/>\n<SCENE name=\"s\" type=\"background\"/>\n",
     "doc.xml:1:1: warning: unknown element \"SCNE\" at the top level, did you mean \"SCENE\"? "
     "[-Wunknown-element]\n",
     "<SCENE name=\"s\" type=\"background\"/>\n", nullptr},
    {"entity before the first scene",
     "<ENTITY name=\"e\" static=\"false\"/>\n<SCENE name=\"s\" type=\"background\"/>\n",
     "doc.xml:1:1: warning: element \"ENTITY\" is not read: only the first SCENE and what "
     "follows it are converted [-Wunknown-element]\n",
     "<SCENE name=\"s\" type=\"background\"/>\n", nullptr},
    {"second entity of an object document", Model("") + "<ENTITY name=\"more\"/>\n",
     "doc.xml:10:1: warning: element \"ENTITY\" is not read: an object document converts its "
     "first ENTITY only [-Wunknown-element]\n",
     Model(""), nullptr},
    {"misspelled scene after the first scene",
     "<SCENE name=\"s\" type=\"background\"/>\n<SCENEE name=\"t\" type=\"foreground\"/>\n",
     "doc.xml:2:1: warning: unknown element \"SCENEE\" at the top level, did you mean "
     "\"SCENE\"?; it is converted as a SCENE [-Wunknown-element]\n",
     "<SCENE name=\"s\" type=\"background\"/>\n<SCENE name=\"t\" type=\"foreground\"/>\n", nullptr},
    {"misnamed submesh level",
     Model("<LOD_SUBMESH meshCount=\"2\"><LODLEVEL index=\"0\" start=\"1\" end=\"2\"/>"
           "<LEVEL index=\"1\" start=\"3\" end=\"4\"/></LOD_SUBMESH>"),
     "doc.xml:8:67: warning: unknown element \"LEVEL\" in LOD_SUBMESH; it is read as a "
     "LODLEVEL all the same [-Wunknown-element]\n",
     Model("<LOD_SUBMESH meshCount=\"2\"><LODLEVEL index=\"0\" start=\"1\" end=\"2\"/>"
           "<LODLEVEL index=\"1\" start=\"3\" end=\"4\"/></LOD_SUBMESH>"),
     nullptr},

    // --- unknown-attribute ---
    {"misspelled attribute", Model("<ANIMATION filename=\"a.ani\" sped=\"2\"/>"),
     szLine8 + "unknown attribute \"sped\" of ANIMATION, did you mean \"speed\"? "
               "[-Wunknown-attribute]\n",
     Model("<ANIMATION filename=\"a.ani\"/>"), nullptr},
    {"attribute spelled in other case", Model("<VISIBILITY Value=\"0\"/>"),
     szLine8 + "unknown attribute \"Value\" of VISIBILITY, did you mean \"value\"? "
               "[-Wunknown-attribute]\n",
     Model("<VISIBILITY/>"), nullptr},
    {"orthographic setting of a perspective camera",
     SceneXml("background", CameraSetXml(std::string(szGoodSettings) + " top=\"5\"")),
     "doc.xml:4:20: warning: attribute \"top\" of SETTINGS is not read: CAMERA has type "
     "\"persp\" (the default) [-Wunknown-attribute]\n",
     SceneXml("background", CameraSetXml(szGoodSettings)), nullptr},

    // --- number-suffix ---
    {"float with trailing text",
     SceneXml("background", CameraSetXml("fov=\"60\" ratio=\"1.5\" near=\"1\" far=\"1e3x\"")),
     "doc.xml:4:20: warning: \"far\" = \"1e3x\" is read as 1000; the text \"x\" after the "
     "number is ignored [-Wnumber-suffix]\n",
     SceneXml("background", CameraSetXml("fov=\"60\" ratio=\"1.5\" near=\"1\" far=\"1e3\"")),
     nullptr},
    {"float with a decimal comma",
     SceneXml("background", CameraSetXml("fov=\"60,5\" ratio=\"1.5\" near=\"1\" far=\"1000\"")),
     "doc.xml:4:20: warning: \"fov\" = \"60,5\" is read as 60; the text \",5\" after the number "
     "is ignored [-Wnumber-suffix]\n",
     SceneXml("background", CameraSetXml(szGoodSettings)), nullptr},
    {"integer with a fraction", Model("<VISIBILITY value=\"1.5\"/>"),
     szLine8 + "\"value\" = \"1.5\" is read as 1; the text \".5\" after the number is ignored "
               "[-Wnumber-suffix]\n",
     Model("<VISIBILITY value=\"1\"/>"), nullptr},
    {"optional number that is no number", Model("<CUSTOM_BBOX maxy=\"high\"/>"),
     szLine8 + "\"maxy\" = \"high\" is not a number and is ignored (default: 0) "
               "[-Wnumber-suffix]\n",
     Model("<CUSTOM_BBOX/>"), nullptr},

    // --- duplicate-element ---
    {"second translation",
     "<?xml version=\"1.0\"?>\n<ENTITY name=\"unit\" type=\"model\" static=\"false\">\n"
     "<TRANSFORMATION><TRANSLATION x=\"0\" y=\"0\" z=\"0\"/><TRANSLATION x=\"5\" y=\"0\" "
     "z=\"0\"/><ROTATION x=\"0\" y=\"0\" z=\"0\"/><SCALING x=\"1\" y=\"1\" z=\"1\"/>"
     "</TRANSFORMATION>\n</ENTITY>\n",
     "doc.xml:3:49: warning: second TRANSLATION in TRANSFORMATION is not read: only the first "
     "one is [-Wduplicate-element]\n",
     "<?xml version=\"1.0\"?>\n<ENTITY name=\"unit\" type=\"model\" static=\"false\">\n" +
         std::string(szOneLineTransformation) + "\n</ENTITY>\n",
     nullptr},
    {"second entity set",
     SceneXml("background", "<ENTITYSET/>\n<ENTITYSET>\n" + SetEntityXml("e", "effect", "false") +
                                "</ENTITYSET>\n"),
     "doc.xml:4:1: warning: second ENTITYSET in SCENE is not read: only the first one is "
     "[-Wduplicate-element]\n",
     SceneXml("background", "<ENTITYSET/>\n"), nullptr},
    {"third level of detail",
     Model("<LOD_MDL count=\"3\"><LODLEVEL filename=\"a\"/><LODLEVEL filename=\"b\"/>"
           "<LODLEVEL filename=\"c\"/></LOD_MDL>"),
     "doc.xml:8:68: warning: third LODLEVEL in LOD_MDL is not read: only the first two levels "
     "are [-Wduplicate-element]\n",
     Model("<LOD_MDL count=\"3\"><LODLEVEL filename=\"a\"/><LODLEVEL filename=\"b\"/></LOD_MDL>"),
     nullptr},

    // --- entity-not-stored ---
    {"light of a background scene",
     SceneXml("background",
              "<ENTITYSET>\n" + SetEntityXml("sun", "dirlight", "false") + "</ENTITYSET>\n"),
     "doc.xml:4:1: warning: dirlight \"sun\" is not stored: the chunk of a background scene "
     "holds no lights (only the dynamic chunk of a main scene does) [-Wentity-not-stored]\n",
     "",
     []
     {
         ExpectedChunks e = ExpectedChunks::File();
         e.Begin("SCEN");
         // The header counts one entity and one light although the OBJS chunk after it is empty:
         // the counts describe the scene's set, not what was stored.
         Head(e, 1, 0, 0, 1, 1);
         e.Empty("OBJS").Empty("NOCL");
         e.Begin("DFLT").UInt(0).UInt(0).End();
         return e.End().End();
     }},
    {"static light of a main scene without dynamic entities",
     SceneXml("main",
              "<ENTITYSET>\n" + SetEntityXml("lamp", "pointlight", "true") + "</ENTITYSET>\n"),
     "doc.xml:4:1: warning: pointlight \"lamp\" is not stored: the scene has no dynamic entity, "
     "so its dynamic chunk, which holds the lights, writes no entity set (entity count 0) "
     "[-Wentity-not-stored]\n",
     "",
     []
     {
         // Only the static chunk: an empty entity set and the tree over no model.
         ExpectedChunks e = ExpectedChunks::File();
         e.Begin("SCEN");
         // The static chunk counts the lamp as an entity but reports 0 lights, even though the
         // lamp is a light.
         Head(e, 2, 0, 0, 1, 0);
         e.Empty("OBJS");
         // The maximum comes first. With no model to grow them, the bounds keep their start
         // values, -10000 for the maximum and 10000 for the minimum.
         e.Begin("BSTR").Floats({-10000, -10000, -10000, 10000, 10000, 10000}, "box");
         // Node count, leaf count, index count and table size are all 0, and so BSPD has no
         // content.
         e.UInt(0).UInt(0).UInt(0).UInt(0).Empty("BSPD").End();
         e.Begin("DFLT").UInt(0).UInt(0).End();
         return e.End().End();
     }},

    {"static effect of a main scene without dynamic entities",
     SceneXml("main", "<ENTITYSET>\n" + SetEntityXml("hall", "model", "true") +
                          SetEntityXml("smoke", "effect", "true") + "</ENTITYSET>\n"),
     "doc.xml:12:1: warning: effect \"smoke\" is not stored: the scene has no dynamic entity, "
     "so its dynamic chunk, which holds the effects, writes no entity set (entity count 0) "
     "[-Wentity-not-stored]\n",
     "",
     []
     {
         // The static chunk counts both entities but holds the model only.
         ExpectedChunks e = ExpectedChunks::File();
         e.Begin("SCEN");
         Head(e, 2, 0, 0, 2, 0);
         e.Begin("OBJS");
         AppendSetEntity(e, "hall", entityTypeModel, 0);
         e.End();
         // The model has no custom box, so its box is all zeros and the bounds shrink to the
         // origin.
         e.Begin("BSTR").Floats({0, 0, 0, 0, 0, 0}, "box");
         // No nodes, one leaf, one index and a table of 12 bytes: 8 for the leaf's object count
         // and first index, 4 for the entity index. The table itself then holds count 1, first
         // index 0 and entity 0, the model.
         e.UInt(0).UInt(1).UInt(1).UInt(12).Begin("BSPD").UInt(1).UInt(0).UInt(0).End().End();
         e.Begin("DFLT").UInt(0).UInt(0).End();
         return e.End().End();
     }},

    // --- default-not-found ---
    {"default fog without fog set",
     SceneXml("background", "<SETTINGS>\n<FOG name=\"misty\"/>\n</SETTINGS>\n"),
     "doc.xml:4:1: warning: default fog \"misty\" names no fog of the scene "
     "[-Wdefault-not-found]\n",
     "",
     []
     {
         ExpectedChunks e = ExpectedChunks::File();
         e.Begin("SCEN");
         Head(e, 1, 0, 0, 0, 0);
         // No OBJS chunk comes before NOCL here, because the scene has no ENTITYSET; an empty set
         // would still write one.
         e.Empty("NOCL");
         // The camera flag is 0, the fog flag is 1 and the name follows. The unmatched name is
         // stored as given, which is why no twin can show these bytes.
         e.Begin("DFLT").UInt(0).UInt(1).String("misty").End();
         return e.End().End();
     }},
    {"misspelled default camera",
     SceneXml("background",
              CameraSetXml(szGoodSettings) + "<SETTINGS>\n<CAMERA name=\"cma\"/>\n</SETTINGS>\n"),
     "doc.xml:7:1: warning: default camera \"cma\" names no camera of the scene, did you mean "
     "\"cam\"? [-Wdefault-not-found]\n",
     "", [] { return CameraScene(60, 1, 1000, "cma"); }},

    // --- suspicious-value ---
    {"custom box minimum above maximum",
     Model("<CUSTOM_BBOX minx=\"5\" maxx=\"3\" minz=\"2\" maxz=\"1\"/>"),
     szLine8 + "custom box minimum lies above its maximum on x (5 > 3), z (2 > 1) "
               "[-Wsuspicious-value]\n",
     "",
     [] {
         // The corners are stored as written, without swapping: minimum (5, 0, 2) and maximum (3,
         // 0, 1).
         return BoxedModel({5, 0, 2, 3, 0, 1});
     }},
    {"infinite box corner", Model("<CUSTOM_BBOX maxx=\"1e39\"/>"),
     szLine8 + "\"maxx\" = \"1e39\" is read as inf, which is not a finite number "
               "[-Wsuspicious-value]\n",
     "",
     [] {
         // The largest float is about 3.4e38, so 1e39 turns into infinity. Index 3 of the box is
         // the maximum x.
         return BoxedModel({0, 0, 0, INFINITY, 0, 0});
     }},
    {"box corner that is not a number", Model("<CUSTOM_BBOX maxy=\"nan\"/>"),
     szLine8 + "\"maxy\" = \"nan\" is read as nan, which is not a finite number "
               "[-Wsuspicious-value]\n",
     "",
     [] {
         // Index 4 is the maximum y. The comparison is made on bytes, so a NaN can match here
         // although it is unequal to itself as a number.
         return BoxedModel({0, 0, 0, 0, NAN, 0});
     }},
    {"more submeshes than any model has", Model("<LOD_SUBMESH meshCount=\"1000001\"/>"),
     szLine8 + "\"meshCount\" = \"1000001\" is read as 1000001, more than any model has (at "
               "most 1000000 expected) [-Wsuspicious-value]\n",
     Model("<LOD_SUBMESH meshCount=\"1000000\"/>"), nullptr},
    {"camera near behind far",
     SceneXml("background", CameraSetXml("fov=\"60\" ratio=\"1.5\" near=\"10\" far=\"5\"")),
     "doc.xml:4:20: warning: camera near 10 is not below far 5 [-Wsuspicious-value]\n", "",
     [] { return CameraScene(60, 10, 5, nullptr); }},
    {"field of view of 180 degrees",
     SceneXml("background", CameraSetXml("fov=\"180\" ratio=\"1.5\" near=\"1\" far=\"1000\"")),
     "doc.xml:4:20: warning: perspective field of view 180 lies outside (0, 180) "
     "[-Wsuspicious-value]\n",
     "", [] { return CameraScene(180, 1, 1000, nullptr); }},

    // --- tree-unreached (an inverted box is also suspicious) ---
    {"static model in no leaf",
     SceneXml("main",
              "<ENTITYSET>\n" +
                  SetEntityXml("pier", "model", "true", "<CUSTOM_BBOX minx=\"5\" maxx=\"3\"/>") +
                  "</ENTITYSET>\n"),
     "doc.xml:10:1: warning: custom box minimum lies above its maximum on x (5 > 3) "
     "[-Wsuspicious-value]\n"
     "doc.xml:4:1: warning: static model \"pier\" lies in no leaf of the stored tree, so the "
     "tree never finds it [-Wtree-unreached]\n",
     "",
     []
     {
         CommonBlock common;
         common.fBox[0] = 5;
         common.fBox[3] = 3;
         ExpectedChunks e = ExpectedChunks::File();
         e.Begin("SCEN");
         Head(e, 2, 0, 0, 1, 0);
         e.Begin("OBJS");
         // The model is stored in OBJS with its inverted box although the tree does not refer to
         // it.
         AppendSetEntity(e, "pier", entityTypeModel, 0, common);
         e.End();
         // The bounds grown from the one box are inverted too: it overlaps nothing.
         e.Begin("BSTR").Floats({3, 0, 0, 5, 0, 0}, "box");
         // No leaf was made, so the tree has no indices and an empty table; compare the single
         // leaf of the hall case.
         e.UInt(0).UInt(0).UInt(0).UInt(0).Empty("BSPD").End();
         e.Begin("DFLT").UInt(0).UInt(0).End();
         return e.End().End();
     }},
};

// The diagnostics with the temporary input path replaced by doc.xml.
std::string Normalised(const Conversion& result, const std::string& szText)
{
    // Needs a non-empty input path: an empty search text is found at each position and the loop
    // would not end.
    std::string szResult = szText;
    for (size_t uiAt = 0; (uiAt = szResult.find(result.szInputPath, uiAt)) != std::string::npos;)
    {
        szResult.replace(uiAt, result.szInputPath.size(), "doc.xml");
        // Steps over the seven characters of "doc.xml" just inserted, so the search goes on behind
        // the replacement.
        uiAt += 7;
    }
    return szResult;
}

// Warning lines as --werror shows them: "error:" and [-Werror=<code>] (or [-Werror]).
std::string AsErrors(const std::string& szWarnings)
{
    // Turns the warnings expected of a normal run into those of a strict run, so the table need
    // not list both. Text after the last newline is dropped, so each expected warning has to end
    // with one.
    std::string szResult;
    size_t uiStart = 0;
    for (size_t uiEnd; (uiEnd = szWarnings.find('\n', uiStart)) != std::string::npos;
         uiStart = uiEnd + 1)
    {
        std::string szLine = szWarnings.substr(uiStart, uiEnd - uiStart);
        const size_t uiWord = szLine.find(": warning: ");
        // A line that is no warning passes through unchanged.
        if (uiWord != std::string::npos)
        {
            // 11 is the length of ": warning: " with both colons and both blanks.
            szLine.replace(uiWord, 11, ": error: ");
            // Searched from the end because the code closes the line, while the message before it
            // may quote text from the document. For example [-Wnumber-suffix] becomes
            // [-Werror=number-suffix].
            const size_t uiCode = szLine.rfind(" [-W");
            if (uiCode != std::string::npos && szLine.back() == ']')
                szLine.replace(uiCode, 4, " [-Werror=");
            else
                szLine += " [-Werror]";
        }
        szResult += szLine + "\n";
    }
    return szResult;
}

// The lines of szLines ("doc.xml:<line>:<column>: ...") in document order, as the options
// mode writes them: by line and column, lines without a place last, else as given.
std::string InDocumentOrder(const std::string& szLines)
{
    // The line and column serve as sort keys only; szText keeps the whole line, so the output is
    // put together from unchanged text.
    struct Line
    {
        int iLine, iColumn;
        std::string szText;
    };
    std::vector<Line> lsLines;
    std::istringstream stream(szLines);
    for (std::string szText; std::getline(stream, szText);)
    {
        Line line{0, 0, szText};
        // The first conversion skips the file name up to its colon without storing it, so the name
        // must not contain a colon, as doc.xml does not. If the pattern does not match, both
        // numbers stay 0.
        std::sscanf(szText.c_str(), "%*[^:]:%d:%d:", &line.iLine, &line.iColumn);
        lsLines.push_back(line);
    }
    // The sort has to be stable: warnings at the same line and column must keep the order in which
    // the table gives them.
    std::stable_sort(lsLines.begin(), lsLines.end(),
                     [](const Line& a, const Line& b)
                     {
                         // When just one of the two has a place, that one comes first. Two lines
                         // without a place compare as equal below and keep their order.
                         if ((a.iLine == 0) != (b.iLine == 0))
                             return b.iLine == 0;
                         // Numbers are compared, not text, so 4:1 comes before 10:1; as strings
                         // they would be the other way round.
                         return a.iLine != b.iLine ? a.iLine < b.iLine : a.iColumn < b.iColumn;
                     });
    std::string szResult;
    for (const Line& line : lsLines)
        szResult += line.szText + "\n";
    return szResult;
}

class WarningTest : public ::testing::TestWithParam<WarningCase>
{
};

// Converts each document twice, first plainly for the exact warnings and bytes, then under
// --werror for the failure. A row with a twin adds a third conversion, that of the twin.
TEST_P(WarningTest, WarnsAndWritesTheSameBytes)
{
    const WarningCase& c = GetParam();
    Conversion result = ConvertXml(c.szXml);
    EXPECT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    // The input path differs from run to run, so it is replaced before the exact comparison.
    EXPECT_EQ(Normalised(result, result.szOut), c.szOut);
    EXPECT_EQ(Normalised(result, result.szErr), c.szWarnings);
    if (!c.szTwin.empty())
    {
        Conversion twin = ConvertXml(c.szTwin);
        ASSERT_EQ(twin.iStatus, 0) << twin.szOut << twin.szErr;
        // The twin has to be free of warnings, or it would not be the document without the
        // mistake.
        EXPECT_EQ(twin.szErr.find("warning"), std::string::npos) << twin.szErr;
        // Two empty outputs would compare as equal, so the twin must have produced bytes for the
        // comparison to mean anything.
        ASSERT_FALSE(twin.bytes.empty());
        EXPECT_TRUE(SameChunkBytes(twin.bytes, result.bytes));
    }
    else
        EXPECT_TRUE(SameChunkBytes(c.expected(), result.bytes));

    // Under --werror each warning is the same line as an error, and the document fails.
    Conversion strict = ConvertXmlWithOptions(c.szXml, {"--werror", "-q"});
    EXPECT_EQ(strict.iStatus, 1);
    // A warning raised to an error also keeps the output file from being written.
    EXPECT_FALSE(strict.bOutputExists);
    EXPECT_EQ(strict.szOut, "");
    // The table gives the warnings in the order of a plain run; this run sorts them by position,
    // so they are sorted first and then reworded.
    EXPECT_EQ(Normalised(strict, strict.szErr), AsErrors(InDocumentOrder(c.szWarnings)));
}

// CaseName makes the test name from the label, so a new row needs a label that leads to a name not
// yet taken.
INSTANTIATE_TEST_SUITE_P(Cases, WarningTest, ::testing::ValuesIn(warningCases),
                         [](const ::testing::TestParamInfo<WarningCase>& info)
                         { return CaseName(info.param.szLabel); });

// Both counts a model block reads are judged alike: above a million they are no model's.
TEST(Warnings, CountsNoModelHas)
{
    struct Case
    {
        std::string szChild;
        std::string szWarnings;
    };
    // The value appears twice, as the quoted attribute text and as the number read from it. This
    // works only for plain decimal text, where both look the same. szLine8 needs no capture
    // because it is not a local variable.
    auto Suspicious = [](const char* szName, const char* szValue)
    {
        return szLine8 + "\"" + szName + "\" = \"" + szValue + "\" is read as " + szValue +
               ", more than any model has (at most 1000000 expected) [-Wsuspicious-value]\n";
    };
    // 1000000 is the last count without a warning and 1000001 the first with one. 2147483647 is
    // the largest 32-bit int: it is still in range, so it warns and does not fail the document.
    const Case cases[] = {
        {"<LOD_MDL count=\"1000000\"/>", ""},
        {"<LOD_MDL count=\"1000001\"/>", Suspicious("count", "1000001")},
        {"<LOD_MDL count=\"2147483647\"/>", Suspicious("count", "2147483647")},
        {"<LOD_SUBMESH meshCount=\"2147483647\"/>", Suspicious("meshCount", "2147483647")},
    };
    for (const Case& c : cases)
    {
        // Names the child in a failure message, as the rows have no labels.
        SCOPED_TRACE(c.szChild);
        Conversion result = ConvertXml(Model(c.szChild));
        EXPECT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
        EXPECT_EQ(Normalised(result, result.szErr), c.szWarnings);
    }
}

// What an XML editor needs to find the schema is no mistake.
TEST(Warnings, NoneForTheSchemaReference)
{
    // The deliberate mistake naem stands beside the xsi attributes: it shows that the attributes
    // of this element are checked, so the silence about xsi is not merely a check that did not
    // run.
    Conversion result =
        ConvertXml("<SCENE name=\"s\" type=\"background\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "xsi:noNamespaceSchemaLocation=\"veltrask.xsd\" xsi:typo=\"1\" naem=\"x\"/>");
    EXPECT_EQ(result.iStatus, 0);
    // Covers xsi:typo as well: an unknown name with this prefix is not reported either.
    EXPECT_EQ(result.szErr.find("xsi"), std::string::npos) << result.szErr;
    // Looks for a part of the text only, since the rest of the line depends on the input path.
    EXPECT_NE(result.szErr.find("unknown attribute \"naem\" of SCENE, did you mean \"name\"?"),
              std::string::npos)
        << result.szErr;
}

// Every shipped document converts without a single warning.
TEST(Warnings, NoneForTheExamplesAndFixtures)
{
    for (const std::string& szPath :
         {ExamplePath("harbour.xml"), ExamplePath("crate.xml"), ExamplePath("sparks.xml"),
          FixturePath("chunkdump/allrecords.xml")})
    {
        SCOPED_TRACE(szPath);
        // The text is read and handed to ConvertXml, so the document is converted from a copy and
        // not at its own path.
        Conversion result = ConvertXml(ReadFileText(szPath));
        EXPECT_EQ(result.iStatus, 0);
        // Stricter than a search for "warning": nothing at all may appear on the error stream.
        EXPECT_EQ(result.szErr, "");
    }
}
} // namespace
