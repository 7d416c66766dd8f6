// Plain words before every requirement check on the input: a table with one document per
// check, the exact error line it prints, and the check whose report follows that line.
#include "entitytest.h"

using namespace veltrask;

namespace
{
// A complete transformation for documents that must fail elsewhere. It is one line of 122
// characters, and the column expected in the binding cases counts on that length, so an edit here
// moves it.
const char* const szT =
    "<TRANSFORMATION><TRANSLATION x=\"0\" y=\"0\" z=\"0\"/><ROTATION x=\"0\" y=\"0\" z=\"0\"/>"
    "<SCALING x=\"1\" y=\"1\" z=\"1\"/></TRANSFORMATION>";

// SCENE on line 2, the body from line 3.
std::string Scene(const char* szType, const std::string& szBody)
{
    return std::string("<?xml version=\"1.0\"?>\n<SCENE name=\"s\" type=\"") + szType + "\">\n" +
           szBody + "</SCENE>\n";
}

// A set element on line 3 with one item line on line 4.
std::string Set(const char* szSet, const std::string& szItem)
{
    return std::string("<") + szSet + ">\n" + szItem + "\n</" + szSet + ">\n";
}

// A main scene with one entity: ENTITY on line 4, its children from line 10.
std::string MainEntity(const char* szType, const std::string& szChildren,
                       const char* szStatic = "false")
{
    return Scene("main", Set("ENTITYSET", SetEntityXml("e", szType, szStatic, szChildren)));
}

std::string Model(const std::string& szChildren)
{
    return ObjectXml("model", szChildren); // ENTITY "unit" on line 2, children on line 8
}

std::string Camera(const std::string& szCamera)
{
    return Scene("background", Set("CAMERASET", szCamera));
}

// Complete settings, so that a camera row fails for the thing its label names. The 47 characters
// are part of the column expected for bindings.
const char* const szPersp = "<SETTINGS fov=\"60\" ratio=\"1\" near=\"1\" far=\"9\"/>";

std::string Binding(const std::string& szPos)
{
    return Camera(std::string("<CAMERA name=\"cam\">") + szPersp + szT + "<BINDING>" + szPos +
                  "</BINDING></CAMERA>");
}

std::string Fog(const std::string& szFog)
{
    return Scene("background", Set("FOGSET", szFog));
}

std::string FogSettings(const char* szAttributes)
{
    return Fog(std::string("<FOG name=\"f\" index=\"0\"><SETTINGS ") + szAttributes + "/></FOG>");
}

// Four of the five render flags, with ismirror left out. Used alone, the string makes the missing
// ismirror the fault; with ismirror="yes" added, that value is the fault. The four given here must
// stay valid, or one of them could be reported instead.
const char* const szFlags = "default=\"true\" shadowcaster=\"false\" shadowreceiver=\"false\" "
                            "mirrorvis=\"true\"";

// Six static models whose boxes are all inverted on x: the root splits and neither half
// overlaps any of them.
std::string InvertedTreeScene()
{
    std::string szEntities;
    // static="true" is what brings the models into the tree. The boxes give no y or z, which then
    // count as 0, and this is why the error shows the box (5, 0, 0)-(3, 0, 0).
    for (int i = 0; i < 6; ++i)
        szEntities += SetEntityXml(("m" + std::to_string(i)).c_str(), "model", "true",
                                   "<CUSTOM_BBOX minx=\"5\" maxx=\"3\"/>");
    return Scene("main", "<ENTITYSET>\n" + szEntities + "</ENTITYSET>\n");
}

// Each row ties a document to two outputs of the same failure: the plain-words line and the report
// of the check. Both are compared as text, so a change of wording or of a checked expression must
// be made here as well.
struct PlainCase
{
    const char* szLabel;
    std::string szXml;
    // Compared with the complete line, from the file name to the element in brackets, so position,
    // wording, suggestion and element must all agree.
    std::string szError;     // the error line, with the input named doc.xml
    // The check's source text, spaces included. Several checks share a text such as "false" or
    // "szName", so this alone does not identify a check; szError tells them apart.
    const char* szCondition; // the requirement check reported after it
};

// Prints the label in place of the struct's bytes when a case fails; GoogleTest looks it up in the
// namespace of PlainCase.
void PrintTo(const PlainCase& c, std::ostream* os)
{
    *os << c.szLabel;
}

const std::string E2 = "doc.xml:2:1: error: ";
// For the item of a set, built by Set inside Scene. The prefixes must be defined above plainCases,
// which joins them into its strings during start-up: objects in one source file are initialised in
// the order they are written.
const std::string E4 = "doc.xml:4:1: error: ";
// For the first child in a document from ObjectXml, whether called directly or through Model.
const std::string E8 = "doc.xml:8:1: error: ";
const std::string E10 = "doc.xml:10:1: error: ";

// Each document must reach its check with nothing else failing first. The order of the checks
// helps: an entity with static="yes" needs no TRANSFORMATION, because the flag is reported before
// the missing element. A suggestion is expected for a near match and none for a distant one:
// "modle" gives "model" and "Main " gives "main", while "lamp" gives nothing. A missing attribute
// with a fixed set of values has them listed in the message; one that takes free text is just
// called required.
const PlainCase plainCases[] = {
    // --- object documents ---
    {"object type",
     "<ENTITY name=\"unit\" type=\"modle\" static=\"false\">" + std::string(szT) + "</ENTITY>",
     "doc.xml:1:1: error: object type \"modle\" is neither \"model\" nor \"effect\", did you "
     "mean \"model\"? [ENTITY \"unit\"]",
     "false"},
    {"object without static", "<ENTITY name=\"unit\">" + std::string(szT) + "</ENTITY>",
     "doc.xml:1:1: error: ENTITY has no \"static\" attribute; it must be \"false\" "
     "[ENTITY \"unit\"]",
     "szEntityStatic"},
    {"static object", "<ENTITY name=\"unit\" static=\"true\">" + std::string(szT) + "</ENTITY>",
     "doc.xml:1:1: error: static flag of an object \"true\" is not \"false\" [ENTITY \"unit\"]",
     "false"},

    // --- scenes ---
    {"scene without type", "<SCENE name=\"s\"/>",
     "doc.xml:1:1: error: SCENE has no \"type\" attribute; it must be one of \"background\", "
     "\"main\" or \"foreground\" [SCENE \"s\"]",
     "szSceneType"},
    {"scene type with a blank", "<SCENE name=\"s\" type=\"Main \"/>",
     "doc.xml:1:1: error: scene type \"Main \" is not one of \"background\", \"main\" or "
     "\"foreground\", did you mean \"main\"? [SCENE \"s\"]",
     "(eXmlSceneType>0) && (eXmlSceneType < xmlSceneTypeCount)"},
    {"scene without name", "<SCENE type=\"background\"/>",
     "doc.xml:1:1: error: SCENE has no \"name\" attribute, which is required [SCENE]",
     "szSceneName"},
    {"entity without static",
     Scene("main", Set("ENTITYSET", "<ENTITY name=\"e\" type=\"model\"/>")),
     E4 + "ENTITY has no \"static\" attribute; it must be \"true\" or \"false\" [ENTITY \"e\"]",
     "szEntityStatic"},
    {"static entity outside a main scene",
     Scene("background", Set("ENTITYSET", "<ENTITY name=\"e\" type=\"model\" static=\"true\"/>")),
     E4 + "static=\"true\" is allowed only in a main scene, and this scene's type is "
          "\"background\"; a static entity needs type \"main\" [ENTITY \"e\"]",
     "false"},
    {"static flag yes",
     Scene("main", Set("ENTITYSET", "<ENTITY name=\"e\" type=\"model\" static=\"yes\"/>")),
     E4 + "static flag \"yes\" is neither \"true\" nor \"false\" [ENTITY \"e\"]", "false"},
    {"entity without type",
     Scene("main", Set("ENTITYSET", "<ENTITY name=\"e\" static=\"false\"/>")),
     E4 + "ENTITY has no \"type\" attribute; it must be one of \"model\", \"amblight\", "
          "\"dirlight\", \"pointlight\", \"spotlight\" or \"effect\" [ENTITY \"e\"]",
     "szEntityType"},
    {"entity type",
     Scene("main", Set("ENTITYSET", "<ENTITY name=\"e\" type=\"lamp\" static=\"false\"/>")),
     E4 + "entity type \"lamp\" is not one of \"model\", \"amblight\", \"dirlight\", "
          "\"pointlight\", \"spotlight\" or \"effect\" [ENTITY \"e\"]",
     "false"},
    {"default camera without name", Scene("background", Set("SETTINGS", "<CAMERA/>")),
     E4 + "CAMERA has no \"name\" attribute, which is required [CAMERA]", "szName"},
    {"default fog without name", Scene("background", Set("SETTINGS", "<FOG/>")),
     E4 + "FOG has no \"name\" attribute, which is required [FOG]", "szName"},

    // --- entity common block ---
    {"entity without name",
     "<ENTITY type=\"model\" static=\"false\">" + std::string(szT) + "</ENTITY>",
     "doc.xml:1:1: error: ENTITY has no \"name\" attribute, which is required [ENTITY]",
     "szEntityName"},
    {"entity without transformation", "<ENTITY name=\"unit\" static=\"false\"/>",
     "doc.xml:1:1: error: ENTITY has no TRANSFORMATION element, which is required "
     "[ENTITY \"unit\"]",
     "pChildNode"},
    {"render flags without default", Model("<RENDERFLAGS/>"),
     E8 + "RENDERFLAGS has no \"default\" attribute; it must be \"true\" or \"false\" "
          "[RENDERFLAGS]",
     "szDefaultRender"},
    {"render flags without ismirror", Model(std::string("<RENDERFLAGS ") + szFlags + "/>"),
     E8 + "RENDERFLAGS has no \"ismirror\" attribute; it must be \"true\" or \"false\" "
          "[RENDERFLAGS]",
     "szIsMirror"},
    {"render flag yes", Model(std::string("<RENDERFLAGS ") + szFlags + " ismirror=\"yes\"/>"),
     E8 + "render flag \"ismirror\" \"yes\" is neither \"true\" nor \"false\" [RENDERFLAGS]",
     "false"},
    {"object link without parent", Model("<OBJECT_LINK scenename=\"s\"/>"),
     E8 + "OBJECT_LINK has no \"parentobject\" attribute, which is required [OBJECT_LINK]",
     "szObjectName"},

    // --- models ---
    {"model without file", Model("<MODEL/>"),
     E8 + "MODEL has no \"filename\" attribute, which is required [MODEL]", "szModelFilename"},
    {"animation without file", Model("<ANIMATION speed=\"1\"/>"),
     E8 + "ANIMATION has no \"filename\" attribute, which is required [ANIMATION]",
     "szAnimationFilename"},
    {"second level without file", Model("<LOD_MDL count=\"2\">\n<LODLEVEL/>\n</LOD_MDL>"),
     "doc.xml:9:1: error: LODLEVEL has no \"filename\" attribute, which is required [LODLEVEL]",
     "szPathMeshFilenameLod2"},
    {"third level without file",
     Model("<LOD_MDL count=\"3\">\n<LODLEVEL filename=\"a\"/>\n<LODLEVEL/>\n</LOD_MDL>"),
     "doc.xml:10:1: error: LODLEVEL has no \"filename\" attribute, which is required [LODLEVEL]",
     "szPathMeshFilenameLod3"},
    {"submesh range the wrong way round",
     Model("<LOD_SUBMESH meshCount=\"2\">\n<LODLEVEL index=\"1\" start=\"50\" end=\"20\"/>\n"
           "</LOD_SUBMESH>"),
     "doc.xml:9:1: error: submesh 1 has the range start 50, end 20; a range is unset (both "
     "-1), ordered (start <= end) or open (start >= 0 and end -1) [LODLEVEL]",
     "((pSubMeshLodStart[iCurrentIndex] == -1.f)&&(pSubMeshLodEnd[iCurrentIndex] == -1.f)) || "
     "(pSubMeshLodStart[iCurrentIndex] <= pSubMeshLodEnd[iCurrentIndex]) || "
     "((pSubMeshLodStart[iCurrentIndex]>=0.f) && (pSubMeshLodEnd[iCurrentIndex]==-1.f))"},
    {"colour map without old texture", Model("<COLORMAP newtex=\"abcd\"/>"),
     E8 + "COLORMAP has no \"oldtex\" attribute, which is required [COLORMAP]", "szOldTex"},
    {"colour map without new texture", Model("<COLORMAP oldtex=\"abcd\"/>"),
     E8 + "COLORMAP has no \"newtex\" attribute, which is required [COLORMAP]", "szNewTex"},
    {"old texture of three characters", Model("<COLORMAP oldtex=\"abc\" newtex=\"abcd\"/>"),
     E8 + "\"oldtex\" \"abc\" has 3 characters; a texture identifier has exactly 4 [COLORMAP]",
     "strlen(szOldTex) == MAX_TEXID_LENGTH"},
    {"new texture of five characters", Model("<COLORMAP oldtex=\"abcd\" newtex=\"abcde\"/>"),
     E8 + "\"newtex\" \"abcde\" has 5 characters; a texture identifier has exactly 4 [COLORMAP]",
     "strlen(szNewTex) == MAX_TEXID_LENGTH"},
    {"light map without texture", Model("<LIGHTMAP/>"),
     E8 + "LIGHTMAP has no \"tex\" attribute, which is required [LIGHTMAP]", "szLightmapFilename"},
    {"ambient light without name", Model("<AMBI_LIGHT/>"),
     E8 + "AMBI_LIGHT has no \"name\" attribute, which is required [AMBI_LIGHT]",
     "szAmbilightName"},
    {"custom light without name", Model("<LIGHTS>\n<CUSTOMLIGHT/>\n</LIGHTS>"),
     "doc.xml:9:1: error: CUSTOMLIGHT has no \"name\" attribute, which is required "
     "[CUSTOMLIGHT]",
     "szLightName"},
    {"bone modifier without name",
     Model("<BONEMODIFIERS>\n<BONEMOD value=\"noFix\"/>\n</BONEMODIFIERS>"),
     "doc.xml:9:1: error: BONEMOD has no \"name\" attribute, which is required [BONEMOD]",
     "szBoneName"},
    {"bone modifier without value",
     Model("<BONEMODIFIERS>\n<BONEMOD name=\"b\"/>\n</BONEMODIFIERS>"),
     "doc.xml:9:1: error: BONEMOD has no \"value\" attribute; it must be \"noFix\" or \"yFixed\" "
     "[BONEMOD \"b\"]",
     "szModValue"},
    {"bone modifier value",
     Model("<BONEMODIFIERS>\n<BONEMOD name=\"b\" value=\"fixed\"/>\n</BONEMODIFIERS>"),
     "doc.xml:9:1: error: bone modifier value \"fixed\" is neither \"noFix\" nor \"yFixed\", did "
     "you mean \"yFixed\"? [BONEMOD \"b\"]",
     "false"},

    // --- effects ---
    {"description without archive",
     ObjectXml("effect", "<DESCRIPTION texturefile=\"t\" effectname=\"e\"/>"),
     E8 + "DESCRIPTION has no \"archivefile\" attribute, which is required [DESCRIPTION]",
     "szArchiveFilename"},
    {"description without texture",
     ObjectXml("effect", "<DESCRIPTION archivefile=\"a\" effectname=\"e\"/>"),
     E8 + "DESCRIPTION has no \"texturefile\" attribute, which is required [DESCRIPTION]",
     "szTextureFilename"},
    {"description without effect name",
     ObjectXml("effect", "<DESCRIPTION archivefile=\"a\" texturefile=\"t\"/>"),
     E8 + "DESCRIPTION has no \"effectname\" attribute, which is required [DESCRIPTION]",
     "szEffectName"},
    {"particle scale of zero", ObjectXml("effect", "<PARTICLE_SCALE x=\"0\"/>"),
     E8 + "particle scale x 0, y 1: both must be above 0 [PARTICLE_SCALE]", "false"},

    // --- lights ---
    {"colour channel of 300", MainEntity("amblight", "<COLOR r=\"10\" g=\"300\"/>"),
     E10 + "colour channel \"g\" is 300; a channel lies in 0 to 255 [COLOR]",
     "(uiColorValue >= 0) && (uiColorValue < 256)"},
    {"colour channel repeating one out of range", MainEntity("dirlight", "<COLOR r=\"-1\"/>"),
     E10 + "colour channel \"r\" is -1; a channel lies in 0 to 255 [COLOR]",
     "(uiColorValue >= 0) && (uiColorValue < 256)"},
    {"disposable without value", MainEntity("pointlight", "<DISPOSABLE/>"),
     E10 + "DISPOSABLE has no \"value\" attribute, which is required [DISPOSABLE]", "szDisposable"},
    {"distance attenuation without function", MainEntity("pointlight", "<DIST_ATTEN/>"),
     E10 + "DIST_ATTEN has no \"fnc\" attribute; it must be one of \"off\", \"gentle\", "
           "\"medium\" or \"steep\" [DIST_ATTEN]",
     "szAttenMethod"},
    {"distance attenuation function", MainEntity("pointlight", "<DIST_ATTEN fnc=\"stepp\"/>"),
     E10 + "distance attenuation function \"stepp\" is not one of \"off\", \"gentle\", "
           "\"medium\" or \"steep\", did you mean \"steep\"? [DIST_ATTEN]",
     "false"},
    {"negative distance", MainEntity("pointlight", "<DIST_ATTEN fnc=\"off\" dist=\"-1\"/>"),
     E10 + "DIST_ATTEN \"dist\" is -1; it must be a number of at least 0 [DIST_ATTEN]",
     "fDistance >= 0.f"},
    {"brightness that is not a number",
     MainEntity("pointlight", "<DIST_ATTEN fnc=\"off\" bright=\"nan\"/>"),
     E10 + "DIST_ATTEN \"bright\" is not a number; it must be a number of at least 0 [DIST_ATTEN]",
     "fBrightness >= 0.f"},
    {"angle attenuation without function", MainEntity("spotlight", "<ANGLE_ATTEN/>"),
     E10 + "ANGLE_ATTEN has no \"fnc\" attribute; it must be one of \"off\", \"flat\", \"cos\", "
           "\"cos2\", \"sharp\", \"ring\" or \"ring2\" [ANGLE_ATTEN]",
     "szAttenMethod"},
    {"angle attenuation function", MainEntity("spotlight", "<ANGLE_ATTEN fnc=\"gentle\"/>"),
     E10 + "angle attenuation function \"gentle\" is not one of \"off\", \"flat\", \"cos\", "
           "\"cos2\", \"sharp\", \"ring\" or \"ring2\" [ANGLE_ATTEN]",
     "false"},
    {"negative cut-off", MainEntity("spotlight", "<ANGLE_ATTEN fnc=\"cos\" cutoff=\"-5\"/>"),
     E10 + "ANGLE_ATTEN \"cutoff\" is -5; it must be a number of at least 0 [ANGLE_ATTEN]",
     "fCutOff >= 0.f"},

    // --- cameras ---
    {"camera without name", Camera(std::string("<CAMERA>") + szPersp + szT + "</CAMERA>"),
     E4 + "CAMERA has no \"name\" attribute, which is required [CAMERA]", "szName"},
    {"camera type perspective",
     Camera(std::string("<CAMERA name=\"cam\" type=\"perspective\">") + szPersp + szT +
            "</CAMERA>"),
     E4 + "camera type \"perspective\" is neither \"persp\" nor \"ortho\" [CAMERA \"cam\"]",
     "stricmp( szType , \"ortho\" ) == 0"},
    {"camera without settings", Camera(std::string("<CAMERA name=\"cam\">") + szT + "</CAMERA>"),
     E4 + "CAMERA has no SETTINGS element, which is required [CAMERA \"cam\"]", "pChildNode"},
    {"camera without transformation",
     Camera(std::string("<CAMERA name=\"cam\">") + szPersp + "</CAMERA>"),
     E4 + "CAMERA has no TRANSFORMATION element, which is required [CAMERA \"cam\"]", "pChildNode"},
    {"binding without type", Binding("<POS scenename=\"s\" objectname=\"o\"/>"),
     "doc.xml:4:198: error: POS has no \"type\" attribute; it must be \"bone\" or \"spline\" "
     "[POS]",
     "szType"},
    {"binding type", Binding("<UP type=\"path\"/>"),
     "doc.xml:4:198: error: camera binding type \"path\" is neither \"bone\" nor \"spline\" [UP]",
     "false"},
    {"binding without scene name", Binding("<TARGET type=\"spline\"/>"),
     "doc.xml:4:198: error: TARGET has no \"scenename\" attribute, which is required [TARGET]",
     "szScenename"},
    {"binding without object name", Binding("<POS type=\"bone\" scenename=\"s\"/>"),
     "doc.xml:4:198: error: POS has no \"objectname\" attribute, which is required [POS]",
     "szObjectname"},
    {"bone binding without sub name",
     Binding("<POS type=\"bone\" scenename=\"s\" objectname=\"o\"/>"),
     "doc.xml:4:198: error: POS has no \"subname\" attribute, which is required [POS]",
     "szSubname"},

    // --- fog, splines, null objects ---
    {"fog without name", Fog("<FOG index=\"0\"/>"),
     E4 + "FOG has no \"name\" attribute, which is required [FOG]", "szName"},
    {"fog without settings", Fog("<FOG name=\"f\" index=\"0\"/>"),
     E4 + "FOG has no SETTINGS element, which is required [FOG \"f\"]", "pChildNode"},
    {"fog settings without type", FogSettings("near=\"1\" far=\"2\" rangeAdj=\"true\""),
     "doc.xml:4:25: error: SETTINGS has no \"type\" attribute; it must be one of \"off\", "
     "\"linear\", \"exp\", \"exp2\", \"revexp\" or \"revexp2\" [SETTINGS]",
     "szFogType"},
    {"fog type", FogSettings("type=\"exp3\" near=\"1\" far=\"2\" rangeAdj=\"true\""),
     "doc.xml:4:25: error: fog type \"exp3\" is not one of \"off\", \"linear\", \"exp\", "
     "\"exp2\", \"revexp\" or \"revexp2\", did you mean \"exp\"? [SETTINGS]",
     "false"},
    {"fog settings without range adjustment", FogSettings("type=\"exp\" near=\"1\" far=\"2\""),
     "doc.xml:4:25: error: SETTINGS has no \"rangeAdj\" attribute; it must be \"true\" or "
     "\"false\" [SETTINGS]",
     "szRangeAdj"},
    {"range adjustment", FogSettings("type=\"exp\" near=\"1\" far=\"2\" rangeAdj=\"on\""),
     "doc.xml:4:25: error: fog range adjustment \"on\" is neither \"true\" nor \"false\" "
     "[SETTINGS]",
     "false"},
    {"spline without name", Scene("background", Set("SPLINESET", "<SPLINE file=\"a.spl\"/>")),
     E4 + "SPLINE has no \"name\" attribute, which is required [SPLINE]", "szName"},
    {"spline without file", Scene("background", Set("SPLINESET", "<SPLINE name=\"ab\"/>")),
     E4 + "SPLINE has no \"file\" attribute, which is required [SPLINE \"ab\"]", "szFilename"},
    {"null object without name",
     Scene("background", Set("NULLOBJECTSET", "<NULLOBJECT>" + std::string(szT) + "</NULLOBJECT>")),
     E4 + "NULLOBJECT has no \"name\" attribute, which is required [NULLOBJECT]", "szName"},
    {"null object without transformation",
     Scene("background", Set("NULLOBJECTSET", "<NULLOBJECT name=\"n\"/>")),
     E4 + "NULLOBJECT has no TRANSFORMATION element, which is required [NULLOBJECT \"n\"]",
     "pChildNode"},

    // --- the static tree ---
    {"tree over inverted boxes", InvertedTreeScene(),
     "doc.xml:2:1: error: the static tree cannot be built: no static model's box overlaps "
     "either half of the box (5, 0, 0)-(3, 0, 0); a custom box whose minimum lies above its "
     "maximum overlaps no box [SCENE \"s\"]",
     "!((pNode->pChild[0]==NULL)&&(pNode->pChild[1]==NULL))"},
};

class PlainWordsTest : public ::testing::TestWithParam<PlainCase>
{
};

TEST_P(PlainWordsTest, ErrorLineBeforeTheReport)
{
    const PlainCase& c = GetParam();
    // Runs the entire conversion and not a single writer, since the status, the output file and
    // the error text are all examined.
    Conversion result = ConvertXml(c.szXml);
    // A failed check ends with status 3. EXPECT lets the text be examined even after a wrong
    // status, which helps to find the cause.
    EXPECT_EQ(result.iStatus, 3) << result.szOut << result.szErr;
    EXPECT_FALSE(result.bOutputExists);
    std::string szErr = result.szErr;
    // The real input path varies, so it is replaced by the fixed name used in the table, at each
    // place where it occurs. uiAt is both the last hit and the start of the next search; npos ends
    // the loop.
    for (size_t uiAt = 0; (uiAt = szErr.find(result.szInputPath, uiAt)) != std::string::npos;)
        szErr.replace(uiAt, result.szInputPath.size(), "doc.xml");

    // The plain-words line is the first error line; at most the converter's own message
    // follows it as a second one, and then the report of the check.
    size_t uiError = szErr.find(": error: ");
    // Has to stop here: uiError is used below to cut out the line, and npos would make those
    // positions meaningless.
    ASSERT_NE(uiError, std::string::npos) << szErr;
    // Starting one character further on keeps the search from finding the same hit again.
    size_t uiSecond = szErr.find(": error: ", uiError + 1);
    if (uiSecond != std::string::npos)
    {
        EXPECT_EQ(szErr.find(": error: ", uiSecond + 1), std::string::npos) << szErr;
    }
    // The marker stands in the middle of its line, after the file name, line and column, so the
    // start of the line is found by searching backwards for the newline before it.
    size_t uiStart = szErr.rfind('\n', uiError);
    // With no newline before it, the error is on the very first line, which starts at 0. Otherwise
    // the step of 1 skips the newline itself.
    uiStart = uiStart == std::string::npos ? 0 : uiStart + 1;
    // The length is the distance to the next newline. If the text ended without one, npos minus
    // uiStart would be a huge count, which substr cuts to what is there.
    EXPECT_EQ(szErr.substr(uiStart, szErr.find('\n', uiError) - uiStart), c.szError);
    // The ending ", file " closes the condition, so a short one such as "szName" cannot match the
    // beginning of a longer one. The prefix does the same at the front.
    size_t uiReport = szErr.find(std::string("Assertion failed: ") + c.szCondition + ", file ");
    ASSERT_NE(uiReport, std::string::npos) << szErr;
    // Finding both texts is not enough: the readable line has to come first and the report after
    // it.
    EXPECT_GT(uiReport, uiError) << szErr;
}

// The labels turn into test names here, so they must stay distinct after CaseName has converted
// them.
INSTANTIATE_TEST_SUITE_P(Cases, PlainWordsTest, ::testing::ValuesIn(plainCases),
                         [](const ::testing::TestParamInfo<PlainCase>& info)
                         { return CaseName(info.param.szLabel); });
} // namespace
