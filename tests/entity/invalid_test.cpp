// Invalid entity content: every failure of the entity writers, each with what it prints,
// its exit status, the condition text of a failed requirement check and the element the
// location line names. Models and effects come as object documents, lights as entities
// of a main scene.
#include "entitytest.h"

using namespace veltrask;

namespace
{
// The children sit directly inside an ENTITY that EntityXml has already given a name, type, static
// flag and transformation, so a case needs to spell out only the element it breaks.
std::string ModelDoc(const std::string& szChildren)
{
    return ObjectXml("model", szChildren);
}

std::string EffectDoc(const std::string& szChildren)
{
    return ObjectXml("effect", szChildren);
}

// Lights are wrapped in a main scene instead of an object document, and szType lets one function
// serve every kind of light. LightDoc("spotlight", ...) gives a SCENE, an ENTITYSET, then an
// ENTITY named "unit" around the children.
std::string LightDoc(const char* szType, const std::string& szChildren)
{
    return "<SCENE name=\"s\" type=\"main\"><ENTITYSET>" +
           EntityXml(std::string("type=\"") + szType + "\" static=\"false\"", szChildren) +
           "</ENTITYSET></SCENE>";
}

// Needed by the case without an entity name: EntityXml always writes one, so that document is put
// together by hand and must still contain a transformation, or it would break two rules at once.
const char* const szTransformation = "<TRANSFORMATION><TRANSLATION x=\"0\" y=\"0\" z=\"0\"/>"
                                     "<ROTATION x=\"0\" y=\"0\" z=\"0\"/>"
                                     "<SCALING x=\"1\" y=\"1\" z=\"1\"/></TRANSFORMATION>";

std::string RenderFlags(const char* szAttributes)
{
    return std::string("<RENDERFLAGS ") + szAttributes + "/>";
}

// All five attributes with the accepted value true. FlagsWith searches this text for name="true",
// so a changed value or spacing around the equals sign would break its lookup.
const char* const szAllFlags = "default=\"true\" shadowcaster=\"true\" shadowreceiver=\"true\" "
                               "mirrorvis=\"true\" ismirror=\"true\"";

// All five attributes with one of them replaced.
std::string FlagsWith(const char* szAttribute, const char* szValue)
{
    std::string szFlags = szAllFlags;
    // The key includes the old value, so the whole attribute is swapped: FlagsWith("default",
    // "yes") starts with default="yes" shadowcaster="true" and leaves the other four alone. An
    // attribute name absent from szAllFlags makes find return npos, and replace then throws
    // std::out_of_range.
    std::string szKey = std::string(szAttribute) + "=\"true\"";
    szFlags.replace(szFlags.find(szKey), szKey.size(),
                    std::string(szAttribute) + "=\"" + szValue + "\"");
    return RenderFlags(szFlags.c_str());
}

// szMeshCount is the complete attribute, such as meshCount="3", not just the number; an empty
// string therefore yields a LOD_SUBMESH without the attribute.
std::string SubMesh(const char* szMeshCount, const char* szEntries)
{
    return std::string("<LOD_SUBMESH ") + szMeshCount + ">" + szEntries + "</LOD_SUBMESH>";
}

// The rows of invalidCases fill these fields by position, so the order here must match the order
// there.
struct InvalidCase
{
    // Becomes the test name through CaseName, so labels must remain distinct once punctuation and
    // spaces have turned into underscores.
    const char* szLabel;
    std::string szXml;
    int iStatus;
    const char* szOut;       // standard output, exactly
    // It is nullptr in rows with status 1, where the test demands that no check failure is
    // reported.
    const char* szCondition; // the failed requirement check (status 3)
    const char* szWhere;     // "in <ELEMENT>": the element the first diagnostic names
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label for a failing
// case; without it the struct would be dumped as bytes.
void PrintTo(const InvalidCase& c, std::ostream* os)
{
    *os << c.szLabel;
}

// Matched character by character in the report, so the uneven spacing has to stay. The check
// accepts -1 for both ends, a start not above its end, or a start of at least 0 with end -1. Start
// 50 with end 20 fails all three, as does -5 with -6. The comparisons used here are all false for
// NaN, so a NaN start fails whatever the end is. In the case with two entries, 20 is refused only
// because the end 10 of the first entry still applies: with end -1 the third part would accept it.
const char* const szLongCheck =
    "((pSubMeshLodStart[iCurrentIndex] == -1.f)&&(pSubMeshLodEnd[iCurrentIndex] == -1.f)) || "
    "(pSubMeshLodStart[iCurrentIndex] <= pSubMeshLodEnd[iCurrentIndex]) || "
    "((pSubMeshLodStart[iCurrentIndex]>=0.f) && (pSubMeshLodEnd[iCurrentIndex]==-1.f))";

// A condition of "false" belongs to a value that is present but not accepted, and there a message
// is printed as well; a missing attribute is reported by a variable name alone, with empty output.
// Some render flag rows leave out several attributes, which fixes the order of the checks: with
// shadowcaster, mirrorvis and ismirror all absent, szCaster must be the one reported. Limits are
// tested right beside the valid range, such as index 3 and -1 for meshCount 3, or colours 256 and
// -1.
const InvalidCase invalidCases[] = {
    // --- common block ---
    {"entity without name",
     std::string("<ENTITY type=\"model\" static=\"false\">") + szTransformation + "</ENTITY>", 3,
     "", "szEntityName", "in ENTITY"},
    {"entity without transformation", "<ENTITY name=\"e\" static=\"false\"/>", 3, "", "pChildNode",
     "in ENTITY \"e\""},
    {"render flags without any attribute", ModelDoc("<RENDERFLAGS/>"), 3, "", "szDefaultRender",
     "in RENDERFLAGS"},
    {"render flags without shadowcaster",
     ModelDoc(RenderFlags("default=\"true\" shadowreceiver=\"true\"")), 3, "", "szCaster",
     "in RENDERFLAGS"},
    {"render flags without shadowreceiver",
     ModelDoc(RenderFlags("default=\"true\" shadowcaster=\"true\" ismirror=\"true\"")), 3, "",
     "szReceiver", "in RENDERFLAGS"},
    {"render flags without mirrorvis",
     ModelDoc(RenderFlags("default=\"true\" shadowcaster=\"true\" shadowreceiver=\"true\"")), 3, "",
     "szMirrorVisibility", "in RENDERFLAGS"},
    {"render flags without ismirror",
     ModelDoc(RenderFlags("default=\"true\" shadowcaster=\"true\" shadowreceiver=\"true\" "
                          "mirrorvis=\"true\"")),
     3, "", "szIsMirror", "in RENDERFLAGS"},
    {"render flag default neither true nor false", ModelDoc(FlagsWith("default", "yes")), 3,
     "Unknown default render definition, should be true or false!", "false", "in RENDERFLAGS"},
    {"render flag shadowcaster neither true nor false", ModelDoc(FlagsWith("shadowcaster", "1")), 3,
     "Unknown shadow caster definition, should be true or false!", "false", "in RENDERFLAGS"},
    {"render flag shadowreceiver neither true nor false", ModelDoc(FlagsWith("shadowreceiver", "")),
     3, "Unknown shadow receiver definition, should be true or false!", "false", "in RENDERFLAGS"},
    {"render flag mirrorvis neither true nor false", ModelDoc(FlagsWith("mirrorvis", "true ")), 3,
     "Unknown mirror visibility definition, should be true or false!", "false", "in RENDERFLAGS"},
    {"render flag ismirror neither true nor false", ModelDoc(FlagsWith("ismirror", "no")), 3,
     "Unknown ismirror definition, should be true or false!", "false", "in RENDERFLAGS"},
    {"object link without parentobject", ModelDoc("<OBJECT_LINK scenename=\"s\" subname=\"b\"/>"),
     3, "", "szObjectName", "in OBJECT_LINK"},
    // --- model block ---
    {"model without filename", ModelDoc("<MODEL/>"), 3, "", "szModelFilename", "in MODEL"},
    {"animation without filename", ModelDoc("<ANIMATION speed=\"1\"/>"), 3, "",
     "szAnimationFilename", "in ANIMATION"},
    {"second level without filename",
     ModelDoc("<LOD_MDL count=\"2\"><LODLEVEL distance=\"4\"/></LOD_MDL>"), 3, "",
     "szPathMeshFilenameLod2", "in LODLEVEL"},
    {"third level without filename",
     ModelDoc("<LOD_MDL count=\"3\"><LODLEVEL filename=\"a\"/><LEVEL distance=\"8\"/></LOD_MDL>"),
     3, "", "szPathMeshFilenameLod3", "in LEVEL"},
    {"submesh start beyond its end",
     ModelDoc(SubMesh("meshCount=\"1\"", "<LODLEVEL index=\"0\" start=\"50\" end=\"20\"/>")), 3, "",
     szLongCheck, "in LODLEVEL"},
    {"submesh negative start with an end below it",
     ModelDoc(SubMesh("meshCount=\"1\"", "<LODLEVEL start=\"-5\" end=\"-6\"/>")), 3, "",
     szLongCheck, "in LODLEVEL"},
    {"submesh start that is NaN", ModelDoc(SubMesh("meshCount=\"1\"", "<LODLEVEL start=\"nan\"/>")),
     3, "", szLongCheck, "in LODLEVEL"},
    {"submesh later entry that breaks the carried range",
     ModelDoc(SubMesh("meshCount=\"2\"", "<LODLEVEL index=\"1\" start=\"5\" end=\"10\"/>"
                                         "<LODLEVEL start=\"20\"/>")),
     3, "", szLongCheck, "in LODLEVEL"},
    {"submesh index at meshCount",
     ModelDoc(SubMesh("meshCount=\"3\"", "<LODLEVEL index=\"3\" start=\"1\" end=\"2\"/>")), 1,
     "ERROR: Submesh index 3 of LODLEVEL in LOD_SUBMESH lies outside 0 to meshCount - 1 "
     "(meshCount 3)!\n",
     nullptr, "in LODLEVEL"},
    {"submesh negative index",
     ModelDoc(SubMesh("meshCount=\"3\"", "<LODLEVEL index=\"-1\" start=\"1\" end=\"2\"/>")), 1,
     "ERROR: Submesh index -1 of LODLEVEL in LOD_SUBMESH lies outside 0 to meshCount - 1 "
     "(meshCount 3)!\n",
     nullptr, "in LODLEVEL"},
    {"submesh entry without meshCount", ModelDoc(SubMesh("", "<LODLEVEL start=\"1\" end=\"2\"/>")),
     1,
     "ERROR: Submesh index 0 of LODLEVEL in LOD_SUBMESH lies outside 0 to meshCount - 1 "
     "(meshCount 0)!\n",
     nullptr, "in LODLEVEL"},
    {"submesh negative meshCount", ModelDoc(SubMesh("meshCount=\"-2\"", "")), 1,
     "ERROR: Attribute \"meshCount\" of LOD_SUBMESH is negative (-2)!\n", nullptr,
     "in LOD_SUBMESH"},
    {"colour map without oldtex", ModelDoc("<COLORMAP newtex=\"abcd\"/>"), 3, "", "szOldTex",
     "in COLORMAP"},
    {"colour map oldtex of three characters",
     ModelDoc("<COLORMAP oldtex=\"abc\" newtex=\"abcd\"/>"), 3, "",
     "strlen(szOldTex) == MAX_TEXID_LENGTH", "in COLORMAP"},
    {"colour map without newtex",
     ModelDoc("<COLORMAP oldtex=\"abcd\" newtex=\"efgh\"/><COLORMAP oldtex=\"abcd\"/>"), 3, "",
     "szNewTex", "in COLORMAP"},
    {"colour map newtex of five characters",
     ModelDoc("<COLORMAP oldtex=\"abcd\" newtex=\"abcde\"/>"), 3, "",
     "strlen(szNewTex) == MAX_TEXID_LENGTH", "in COLORMAP"},
    {"light map without tex", ModelDoc("<LIGHTMAP/>"), 3, "", "szLightmapFilename", "in LIGHTMAP"},
    {"ambient light without name", ModelDoc("<AMBI_LIGHT/>"), 3, "", "szAmbilightName",
     "in AMBI_LIGHT"},
    {"custom light without name",
     ModelDoc("<LIGHTS><CUSTOMLIGHT name=\"a\"/><CUSTOMLIGHT/></LIGHTS>"), 3, "", "szLightName",
     "in CUSTOMLIGHT"},
    {"bone modifier without name",
     ModelDoc("<BONEMODIFIERS><BONEMOD value=\"noFix\"/></BONEMODIFIERS>"), 3, "", "szBoneName",
     "in BONEMOD"},
    {"bone modifier without value",
     ModelDoc("<BONEMODIFIERS><BONEMOD name=\"mast\"/></BONEMODIFIERS>"), 3, "", "szModValue",
     "in BONEMOD \"mast\""},
    {"bone modifier with an unknown value",
     ModelDoc("<BONEMODIFIERS><BONEMOD name=\"mast\" value=\"xFixed\"/></BONEMODIFIERS>"), 3,
     "Wrong Bone Modifier specified: mast/xFixed", "false", "in BONEMOD \"mast\""},
    // --- effect block ---
    {"description without archivefile",
     EffectDoc("<DESCRIPTION texturefile=\"t\" effectname=\"e\"/>"), 3, "", "szArchiveFilename",
     "in DESCRIPTION"},
    {"description without texturefile",
     EffectDoc("<DESCRIPTION archivefile=\"a\" effectname=\"e\"/>"), 3, "", "szTextureFilename",
     "in DESCRIPTION"},
    {"description without effectname",
     EffectDoc("<DESCRIPTION archivefile=\"a\" texturefile=\"t\"/>"), 3, "", "szEffectName",
     "in DESCRIPTION"},
    {"particle scale x of 0", EffectDoc("<PARTICLE_SCALE x=\"0\"/>"), 3,
     "Incorrect Value for Particle Scaling size.\n", "false", "in PARTICLE_SCALE"},
    {"particle scale y of -1", EffectDoc("<PARTICLE_SCALE x=\"2\" y=\"-1\"/>"), 3,
     "Incorrect Value for Particle Scaling size.\n", "false", "in PARTICLE_SCALE"},
    // --- light blocks ---
    {"colour channel of 256", LightDoc("amblight", "<COLOR r=\"1\" g=\"256\"/>"), 3, "",
     "(uiColorValue >= 0) && (uiColorValue < 256)", "in COLOR"},
    {"colour channel of -1", LightDoc("dirlight", "<COLOR a=\"-1\"/>"), 3, "",
     "(uiColorValue >= 0) && (uiColorValue < 256)", "in COLOR"},
    {"disposable without value", LightDoc("pointlight", "<DISPOSABLE/>"), 3, "", "szDisposable",
     "in DISPOSABLE"},
    {"distance attenuation without fnc", LightDoc("pointlight", "<DIST_ATTEN dist=\"1\"/>"), 3, "",
     "szAttenMethod", "in DIST_ATTEN"},
    {"distance attenuation with an angle function",
     LightDoc("spotlight", "<DIST_ATTEN fnc=\"flat\"/>"), 3, "Wrong distance Attenuation function!",
     "false", "in DIST_ATTEN"},
    {"negative distance", LightDoc("pointlight", "<DIST_ATTEN fnc=\"off\" dist=\"-1\"/>"), 3, "",
     "fDistance >= 0.f", "in DIST_ATTEN"},
    {"distance that is NaN", LightDoc("pointlight", "<DIST_ATTEN fnc=\"off\" dist=\"nan\"/>"), 3,
     "", "fDistance >= 0.f", "in DIST_ATTEN"},
    {"negative brightness", LightDoc("spotlight", "<DIST_ATTEN fnc=\"off\" bright=\"-0.5\"/>"), 3,
     "", "fBrightness >= 0.f", "in DIST_ATTEN"},
    {"brightness that is NaN", LightDoc("pointlight", "<DIST_ATTEN fnc=\"off\" bright=\"NaN\"/>"),
     3, "", "fBrightness >= 0.f", "in DIST_ATTEN"},
    {"angle attenuation without fnc", LightDoc("spotlight", "<ANGLE_ATTEN cutoff=\"1\"/>"), 3, "",
     "szAttenMethod", "in ANGLE_ATTEN"},
    {"angle attenuation with a distance function",
     LightDoc("spotlight", "<ANGLE_ATTEN fnc=\"steep\"/>"), 3, "Wrong angle Attenuation function!",
     "false", "in ANGLE_ATTEN"},
    {"negative cut-off", LightDoc("spotlight", "<ANGLE_ATTEN fnc=\"ring\" cutoff=\"-3\"/>"), 3, "",
     "fCutOff >= 0.f", "in ANGLE_ATTEN"},
    {"cut-off that is NaN", LightDoc("spotlight", "<ANGLE_ATTEN fnc=\"ring\" cutoff=\"nan\"/>"), 3,
     "", "fCutOff >= 0.f", "in ANGLE_ATTEN"},
};

// The fixture needs no state, since each case converts its own document; the class exists to tie
// the parameter type to the TEST_P below.
class InvalidEntityTest : public ::testing::TestWithParam<InvalidCase>
{
};

// Most checks here are EXPECTs, so one run of a case reports every difference in status, output,
// condition and location together.
TEST_P(InvalidEntityTest, StopsWithItsMessageAndStatus)
{
    const InvalidCase& c = GetParam();
    Conversion result = ConvertXml(c.szXml);
    EXPECT_EQ(result.iStatus, c.iStatus) << result.szOut << result.szErr;
    EXPECT_EQ(result.szOut, c.szOut);
    // The text before and after the condition pins it at both ends, so a condition that merely
    // begins with the expected one does not match.
    if (c.szCondition)
        EXPECT_NE(result.szErr.find(std::string("Assertion failed: ") + c.szCondition + ", file "),
                  std::string::npos)
            << result.szErr;
    else
        EXPECT_EQ(result.szErr.find("Assertion failed"), std::string::npos) << result.szErr;
    // After any warnings, the first line is an error diagnostic (the plain-words line or
    // the message itself); it names the element the failure is about.
    size_t uiLine = 0;
    // A line is skipped if the next ": warning: " comes before its line break. Once no warning is
    // left the search gives npos, which is never less than another position, and the loop ends.
    while (result.szErr.find(": warning: ", uiLine) < result.szErr.find('\n', uiLine))
        uiLine = result.szErr.find('\n', uiLine) + 1;
    std::string szFirstLine = result.szErr.substr(uiLine, result.szErr.find('\n', uiLine) - uiLine);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(szFirstLine.rfind(result.szInputPath + ":", 0), 0u) << result.szErr;
    EXPECT_NE(szFirstLine.find(": error: "), std::string::npos) << result.szErr;
    // Dropping the three characters "in " turns in ENTITY "e" into the suffix [ENTITY "e"] with a
    // space before it.
    std::string szSuffix = " [" + std::string(c.szWhere).substr(3) + "]";
    // Must be an ASSERT: with a shorter line the subtraction below would wrap around, and substr
    // would throw.
    ASSERT_GE(szFirstLine.size(), szSuffix.size()) << result.szErr;
    EXPECT_EQ(szFirstLine.substr(szFirstLine.size() - szSuffix.size()), szSuffix) << result.szErr;
    // Nothing of an invalid document is left behind.
    EXPECT_FALSE(result.bOutputExists);
}

// The lambda replaces the running numbers GoogleTest would use with names made from the labels;
// such names may contain only letters, digits and underscores, hence CaseName.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidEntityTest, ::testing::ValuesIn(invalidCases),
                         [](const ::testing::TestParamInfo<InvalidCase>& info)
                         { return CaseName(info.param.szLabel); });
} // namespace
