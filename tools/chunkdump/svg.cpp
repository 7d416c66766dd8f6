// The picture of a main scene's static part: the tree's box, the region of every leaf (as
// the halving rule derives it from the box), and the custom box of every static model,
// projected on one of the planes xz (seen from above: x to the right, z up the page), xy
// or yz, with both axes scaled in scene units. Each leaf has its own colour; a model takes
// the colour of the first leaf that holds it, grey when no leaf does, and a model in
// several leaves has a thick outline in the colour of its last one. The legend says all
// that and lists each leaf's models, so the picture reads without other help; hovering a
// model shows its name and leaves, hovering a leaf its models.
//
// Drawn in layers: leaf regions, the tree box, the models (larger first), then every
// label, so that no model hides a name.
#include "decodeinternal.h"
#include "veltrask/sceneformat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace veltrask
{

namespace
{
const char* const aszPalette[] = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
    "#e377c2", "#17becf", "#bcbd22", "#393b79", "#ad494a", "#637939",
};
constexpr size_t uiPaletteSize = sizeof aszPalette / sizeof aszPalette[0];
const char* const szNoLeafColour = "#9e9e9e";

constexpr double fDrawingSize = 640.0; // longer side of the drawing, in pixels
constexpr double fMargin = 40.0;
constexpr double fAxisMargin = 70.0; // left of and below the drawing: ticks and their values
constexpr double fTitleHeight = 30.0;
constexpr double fLegendWidth = 360.0;
constexpr double fLegendLine = 18.0;
constexpr size_t uiLegendChars = 50; // characters of a legend line
constexpr double fTickLength = 5.0;
constexpr int iTargetTicks = 8; // at most about this many ticks along the longer axis

std::string Number(double fValue)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2f", fValue);
    return buffer;
}

// Text for SVG: markup characters as entities, bytes outside printable ASCII escaped.
std::string XmlText(const std::string& szText)
{
    std::string szQuoted = QuoteText(szText);
    std::string szPlain = szQuoted.substr(1, szQuoted.size() - 2);
    std::string szEscaped;
    for (char c : szPlain)
    {
        switch (c)
        {
        case '&':
            szEscaped += "&amp;";
            break;
        case '<':
            szEscaped += "&lt;";
            break;
        case '>':
            szEscaped += "&gt;";
            break;
        case '"':
            szEscaped += "&quot;";
            break;
        default:
            szEscaped += c;
        }
    }
    return szEscaped;
}

std::string Shorten(const std::string& szText, size_t uiMax)
{
    return szText.size() <= uiMax ? szText : szText.substr(0, uiMax - 3) + "...";
}

std::string Corner(const float afCorner[3])
{
    return "(" + FormatFloat(afCorner[0]) + ", " + FormatFloat(afCorner[1]) + ", " +
           FormatFloat(afCorner[2]) + ")";
}

struct Projection
{
    int iU = 0, iV = 2;
    double fMinU = 0, fMaxV = 0, fScale = 1;
    double fOriginX = 0, fOriginY = 0;

    double X(double u) const { return fOriginX + (u - fMinU) * fScale; }
    double Y(double v) const { return fOriginY + (fMaxV - v) * fScale; }
};

// A box seen in the plane, or false when it has no extent there (inverted or not finite).
bool Flat(const float afMin[3], const float afMax[3], const Projection& p, double afOut[4])
{
    afOut[0] = afMin[p.iU];
    afOut[1] = afMin[p.iV];
    afOut[2] = afMax[p.iU];
    afOut[3] = afMax[p.iV];
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(afOut[i]))
            return false;
    return afOut[0] <= afOut[2] && afOut[1] <= afOut[3];
}

void Rect(std::ostream& out, const double afBox[4], const Projection& p, const std::string& szStyle,
          const std::string& szTitle)
{
    // Points and lines stay visible as small marks.
    double x = p.X(afBox[0]), y = p.Y(afBox[3]);
    double w = (afBox[2] - afBox[0]) * p.fScale, h = (afBox[3] - afBox[1]) * p.fScale;
    if (w < 2)
    {
        x -= (2 - w) / 2;
        w = 2;
    }
    if (h < 2)
    {
        y -= (2 - h) / 2;
        h = 2;
    }
    out << "    <rect x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" width=\"" << Number(w)
        << "\" height=\"" << Number(h) << "\" " << szStyle << "><title>" << XmlText(szTitle)
        << "</title></rect>\n";
}
// "1 leaf", "3 leaves".
std::string Counted(size_t uiCount, const char* szOne, const char* szMany)
{
    return std::to_string(uiCount) + " " + (uiCount == 1 ? szOne : szMany);
}

// The smallest step of 1, 2 or 5 times a power of ten of at least fSpan / iTargetTicks.
double TickStep(double fSpan)
{
    double fRaw = fSpan / iTargetTicks;
    double fPower = std::pow(10.0, std::floor(std::log10(fRaw)));
    for (double fFactor : {1.0, 2.0, 5.0})
        if (fFactor * fPower >= fRaw)
            return fFactor * fPower;
    return 10.0 * fPower;
}

// The ticks of an axis from fMin to fMax: multiples of the step inside the range.
std::vector<double> Ticks(double fMin, double fMax, double fStep)
{
    std::vector<double> lsTicks;
    if (!(fStep > 0) || !std::isfinite(fMin) || !std::isfinite(fMax))
        return lsTicks;
    double fFirst = std::ceil(fMin / fStep - 1e-9);
    for (double k = fFirst; k * fStep <= fMax + fStep * 1e-9 && lsTicks.size() < 50; k += 1)
        lsTicks.push_back(k * fStep == 0 ? 0.0 : k * fStep);
    return lsTicks;
}

// What the picture shows of a model: every model that has a custom box, in entity order.
struct Model
{
    uint32_t uiIndex = 0; // among the scene's entities
    std::string szName;
    float afBoxMin[3] = {0, 0, 0};
    float afBoxMax[3] = {0, 0, 0};
};

// Everything the picture is made of, gathered before anything is written.
struct Picture
{
    const DumpScene* pScene = nullptr;
    // The scene's entities as the picture needs them: the models with a box, the number of
    // models (with a box or not), and the names of the entities the leaves hold.
    std::vector<Model> lsModels;
    size_t uiModelCount = 0;
    EntityNames names;
    size_t uiSceneIndex = 0; // among the file's scene chunks
    size_t uiSceneCount = 0;
    const DumpTree* pTree = nullptr;
    DumpTreeRegions regions;
    std::vector<std::vector<size_t>> lsLeavesOf;    // by model (lsModels): the leaves holding it
    std::vector<std::vector<uint32_t>> lsObjectsOf; // by leaf: its entity indices
    Projection p;
    const char* szPlane = "xz";
    double fWidth = 0, fHeight = 0; // of the drawing
    double fMinU = 0, fMaxU = 0, fMinV = 0, fMaxV = 0;
    bool bEmpty = false;                            // nothing has an extent in this plane
    std::vector<std::vector<std::string>> lsLegend; // lines per leaf

    std::string EntityName(uint32_t uiIndex) const
    {
        const std::string* pName = uiIndex < pScene->uiEntityCount ? names.Find(uiIndex) : nullptr;
        return pName ? *pName : "#" + std::to_string(uiIndex) + " (no such entity)";
    }
    // The position in lsModels of the model of an entity index; lsModels.size() when none.
    size_t ModelOf(uint32_t uiIndex) const
    {
        auto it = std::lower_bound(lsModels.begin(), lsModels.end(), uiIndex,
                                   [](const Model& model, uint32_t uiValue)
                                   { return model.uiIndex < uiValue; });
        return it != lsModels.end() && it->uiIndex == uiIndex ? size_t(it - lsModels.begin())
                                                              : lsModels.size();
    }
    const char* FillOf(size_t uiModel) const
    {
        const std::vector<size_t>& lsLeaves = lsLeavesOf[uiModel];
        return lsLeaves.empty() ? szNoLeafColour : aszPalette[lsLeaves[0] % uiPaletteSize];
    }
    double LegendX() const { return fAxisMargin + fWidth + fMargin; }
};

// The scene chunk to draw: the one asked for, or the first that holds a tree.
bool ChooseScene(const DumpFile& file, int iScene, Picture& pic, std::string& szError)
{
    std::vector<const DumpScene*> lsScenes;
    for (const DumpScene& scene : file.lsScenes)
        if (!scene.bObjectFile)
            lsScenes.push_back(&scene);
    pic.uiSceneCount = lsScenes.size();
    if (iScene >= 0)
    {
        if (size_t(iScene) >= lsScenes.size())
        {
            szError = "there is no scene chunk " + std::to_string(iScene) + " (the file holds " +
                      std::to_string(lsScenes.size()) + ")";
            return false;
        }
        pic.uiSceneIndex = size_t(iScene);
        pic.pScene = lsScenes[pic.uiSceneIndex];
        if (pic.pScene->lsTrees.empty())
        {
            szError = "scene chunk " + std::to_string(iScene) + " (" + pic.pScene->szPath +
                      ") holds no tree";
            return false;
        }
    }
    else
    {
        for (size_t i = 0; i < lsScenes.size() && !pic.pScene; ++i)
            if (!lsScenes[i]->lsTrees.empty())
            {
                pic.pScene = lsScenes[i];
                pic.uiSceneIndex = i;
            }
        if (!pic.pScene)
        {
            szError = "no scene chunk holds a tree (only the static part of a main scene has one)";
            return false;
        }
    }
    pic.pTree = &pic.pScene->lsTrees[0];
    if (!pic.pTree->bHeaderComplete || !pic.pTree->bTablesComplete)
    {
        szError = "the tree in " + pic.pTree->szPath + " cannot be read completely";
        return false;
    }
    return true;
}

// Which entities each leaf holds, and the leaves of every entity.
void AssignLeaves(Picture& pic)
{
    const DumpTree& tree = *pic.pTree;
    pic.regions = ComputeTreeRegions(tree);
    pic.lsLeavesOf.assign(pic.lsModels.size(), {});
    pic.lsObjectsOf.assign(tree.lsLeafCount.size(), {});
    // Overlapping ranges of a damaged table are followed only as far as the index table is
    // long, so the picture never grows beyond the size of the file.
    uint64_t uiBudget = tree.lsIndices.size();
    for (size_t i = 0; i < tree.lsLeafCount.size(); ++i)
    {
        uint64_t uiFirst = tree.lsLeafFirst[i], uiCount = tree.lsLeafCount[i];
        if (uiFirst + uiCount > tree.lsIndices.size() || uiCount > uiBudget)
            continue;
        uiBudget -= uiCount;
        for (uint64_t j = uiFirst; j < uiFirst + uiCount; ++j)
        {
            uint32_t uiIndex = tree.lsIndices[size_t(j)];
            pic.lsObjectsOf[i].push_back(uiIndex);
            size_t uiModel = pic.ModelOf(uiIndex);
            if (uiModel < pic.lsModels.size() &&
                (pic.lsLeavesOf[uiModel].empty() || pic.lsLeavesOf[uiModel].back() != i))
                pic.lsLeavesOf[uiModel].push_back(i);
        }
    }
}

// The plane, the extent of everything drawn and the scale.
void Layout(Picture& pic, SvgPlane ePlane)
{
    Projection& p = pic.p;
    if (ePlane == SvgPlane::XY)
    {
        p.iU = 0, p.iV = 1;
        pic.szPlane = "xy";
    }
    else if (ePlane == SvgPlane::YZ)
    {
        p.iU = 1, p.iV = 2;
        pic.szPlane = "yz";
    }
    const DumpTree& tree = *pic.pTree;
    double fMinU = HUGE_VAL, fMinV = HUGE_VAL, fMaxU = -HUGE_VAL, fMaxV = -HUGE_VAL;
    auto include = [&](const float afMin[3], const float afMax[3])
    {
        double afBox[4];
        if (!Flat(afMin, afMax, p, afBox))
            return;
        fMinU = std::min(fMinU, afBox[0]);
        fMinV = std::min(fMinV, afBox[1]);
        fMaxU = std::max(fMaxU, afBox[2]);
        fMaxV = std::max(fMaxV, afBox[3]);
    };
    include(tree.afBoxMin, tree.afBoxMax);
    for (size_t i = 0; i < pic.regions.lsLeafBoxes.size(); ++i)
        if (pic.regions.lsLeafReached[i])
            include(pic.regions.lsLeafBoxes[i].afMin, pic.regions.lsLeafBoxes[i].afMax);
    for (const Model& model : pic.lsModels)
        include(model.afBoxMin, model.afBoxMax);
    pic.bEmpty = !(fMinU <= fMaxU && fMinV <= fMaxV);
    if (pic.bEmpty)
        fMinU = 0, fMinV = 0, fMaxU = 1, fMaxV = 1;
    double fSpanU = fMaxU - fMinU, fSpanV = fMaxV - fMinV;
    double fSpan = std::max(fSpanU, fSpanV);
    if (!(fSpan > 0) || !std::isfinite(fSpan))
        fSpan = 1;
    p.fScale = fDrawingSize / fSpan;
    p.fMinU = fMinU;
    p.fMaxV = fMaxV;
    p.fOriginX = fAxisMargin;
    p.fOriginY = fMargin + fTitleHeight;
    pic.fWidth = std::max(fSpanU * p.fScale, 1.0);
    pic.fHeight = std::max(fSpanV * p.fScale, 1.0);
    if (!std::isfinite(pic.fWidth))
        pic.fWidth = fDrawingSize;
    if (!std::isfinite(pic.fHeight))
        pic.fHeight = fDrawingSize;
    pic.fMinU = fMinU, pic.fMaxU = fMaxU, pic.fMinV = fMinV, pic.fMaxV = fMaxV;
}

// Per leaf its number and models, wrapped to the legend's width.
void WrapLegend(Picture& pic)
{
    pic.lsLegend.assign(pic.lsObjectsOf.size(), {});
    for (size_t i = 0; i < pic.lsLegend.size(); ++i)
    {
        const std::vector<uint32_t>& lsObjects = pic.lsObjectsOf[i];
        std::string szLine = "leaf " + std::to_string(i) + ":";
        if (lsObjects.empty())
            szLine += " empty";
        for (size_t j = 0; j < lsObjects.size(); ++j)
        {
            std::string szItem =
                " " + pic.EntityName(lsObjects[j]) + (j + 1 < lsObjects.size() ? "," : "");
            if (szLine.size() + szItem.size() > uiLegendChars && szLine.size() > 8)
            {
                pic.lsLegend[i].push_back(szLine);
                szLine = "     ";
            }
            szLine += szItem;
        }
        pic.lsLegend[i].push_back(Shorten(szLine, uiLegendChars));
    }
}

// The explanation at the top of the legend: a sample of each kind of mark and its meaning.
struct LegendKey
{
    const char* szStyle; // of the sample's rect
    const char* szLines[2];
};
const LegendKey aLegendKeys[] = {
    {"fill=\"#1f77b4\" fill-opacity=\"0.12\" stroke=\"#1f77b4\" stroke-width=\"1\"",
     {"leaf region: the part of the tree's box one", "leaf covers, tinted in the leaf's colour"}},
    {"fill=\"#1f77b4\" fill-opacity=\"0.55\" stroke=\"#1f77b4\" stroke-width=\"1.5\"",
     {"model (its custom box) in one leaf: filled and", "outlined in that leaf's colour"}},
    {"fill=\"#1f77b4\" fill-opacity=\"0.55\" stroke=\"#ff7f0e\" stroke-width=\"3\"",
     {"model in several leaves: fill of its first leaf,", "thick outline of its last one"}},
    {"fill=\"#9e9e9e\" fill-opacity=\"0.55\" stroke=\"#9e9e9e\" stroke-width=\"1.5\"",
     {"model in no leaf: grey", nullptr}},
    {"fill=\"none\" stroke=\"#222222\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"",
     {"dashed: the tree's box", nullptr}},
};

double LegendHeight(const Picture& pic)
{
    size_t uiLines = 2; // the two headings
    for (const LegendKey& key : aLegendKeys)
        uiLines += key.szLines[1] ? 2 : 1;
    for (const std::vector<std::string>& lsLines : pic.lsLegend)
        uiLines += lsLines.size();
    return fLegendLine * (double(uiLines) + 3);
}

void WriteStart(const Picture& pic, std::ostream& out)
{
    double fCanvasWidth = pic.LegendX() + fLegendWidth;
    double fCanvasHeight = std::max(pic.p.fOriginY + pic.fHeight + fAxisMargin,
                                    pic.p.fOriginY + LegendHeight(pic) + fMargin);
    const size_t uiModels = pic.uiModelCount;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(fCanvasWidth)
        << "\" height=\"" << Number(fCanvasHeight) << "\" viewBox=\"0 0 " << Number(fCanvasWidth)
        << " " << Number(fCanvasHeight) << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out << "  <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out << "  <text x=\"" << Number(fAxisMargin) << "\" y=\"" << Number(fMargin)
        << "\" font-size=\"15\">Scene &quot;" << XmlText(pic.pScene->szName)
        << "&quot;, static part (scene chunk " << pic.uiSceneIndex + 1 << " of " << pic.uiSceneCount
        << "): " << Counted(uiModels, "static model", "static models") << " in "
        << Counted(pic.pTree->lsLeafCount.size(), "leaf", "leaves") << ", seen on the "
        << pic.szPlane << " plane</text>\n";
}

// Ticks with their values along the bottom (u) and the left (v) of the drawing.
void WriteAxes(const Picture& pic, std::ostream& out)
{
    const Projection& p = pic.p;
    const char aszAxis[3] = {'x', 'y', 'z'};
    double fStep = TickStep(std::max(pic.fMaxU - pic.fMinU, pic.fMaxV - pic.fMinV));
    double fBottom = p.fOriginY + pic.fHeight;
    double fLeft = p.fOriginX;
    out << "  <g id=\"axes\" fill=\"#555555\" stroke=\"#555555\" font-size=\"10\">\n";
    out << "    <line x1=\"" << Number(fLeft) << "\" y1=\"" << Number(fBottom) << "\" x2=\""
        << Number(fLeft + pic.fWidth) << "\" y2=\"" << Number(fBottom) << "\"/>\n";
    out << "    <line x1=\"" << Number(fLeft) << "\" y1=\"" << Number(p.fOriginY) << "\" x2=\""
        << Number(fLeft) << "\" y2=\"" << Number(fBottom) << "\"/>\n";
    for (double u : Ticks(pic.fMinU, pic.fMaxU, fStep))
    {
        double x = p.X(u);
        out << "    <line x1=\"" << Number(x) << "\" y1=\"" << Number(fBottom) << "\" x2=\""
            << Number(x) << "\" y2=\"" << Number(fBottom + fTickLength) << "\"/>\n";
        out << "    <text x=\"" << Number(x) << "\" y=\"" << Number(fBottom + fTickLength + 11)
            << "\" stroke=\"none\" text-anchor=\"middle\">" << FormatFloat(float(u)) << "</text>\n";
    }
    for (double v : Ticks(pic.fMinV, pic.fMaxV, fStep))
    {
        double y = p.Y(v);
        out << "    <line x1=\"" << Number(fLeft - fTickLength) << "\" y1=\"" << Number(y)
            << "\" x2=\"" << Number(fLeft) << "\" y2=\"" << Number(y) << "\"/>\n";
        out << "    <text x=\"" << Number(fLeft - fTickLength - 3) << "\" y=\"" << Number(y + 3)
            << "\" stroke=\"none\" text-anchor=\"end\">" << FormatFloat(float(v)) << "</text>\n";
    }
    out << "    <text x=\"" << Number(fLeft + pic.fWidth / 2) << "\" y=\""
        << Number(fBottom + fTickLength + 30) << "\" stroke=\"none\" font-size=\"12\""
        << " text-anchor=\"middle\">" << aszAxis[p.iU] << " &#8594;</text>\n";
    out << "    <text x=\"" << Number(fLeft - 50) << "\" y=\""
        << Number(p.fOriginY + pic.fHeight / 2)
        << "\" stroke=\"none\" font-size=\"12\" text-anchor=\"middle\">" << aszAxis[p.iV]
        << " &#8593;</text>\n";
    out << "  </g>\n";
}

void WriteLeaves(const Picture& pic, std::ostream& out)
{
    const DumpTreeRegions& regions = pic.regions;
    out << "  <g id=\"leaves\">\n";
    for (size_t i = 0; i < regions.lsLeafBoxes.size(); ++i)
    {
        double afBox[4];
        if (!regions.lsLeafReached[i] ||
            !Flat(regions.lsLeafBoxes[i].afMin, regions.lsLeafBoxes[i].afMax, pic.p, afBox))
            continue;
        const char* szColour = aszPalette[i % uiPaletteSize];
        std::string szTitle = "leaf " + std::to_string(i) + " (node " +
                              std::to_string(uint64_t(pic.pTree->uiNodeCount) + i) + ") " +
                              Corner(regions.lsLeafBoxes[i].afMin) + "-" +
                              Corner(regions.lsLeafBoxes[i].afMax) + ":";
        for (uint32_t uiIndex : pic.lsObjectsOf[i])
            szTitle += " " + pic.EntityName(uiIndex);
        Rect(out, afBox, pic.p,
             std::string("fill=\"") + szColour + "\" fill-opacity=\"0.12\" stroke=\"" + szColour +
                 "\" stroke-width=\"1\"",
             szTitle);
    }
    out << "  </g>\n";
}

void WriteTreeBox(const Picture& pic, std::ostream& out)
{
    const DumpTree& tree = *pic.pTree;
    double afTreeBox[4];
    if (!Flat(tree.afBoxMin, tree.afBoxMax, pic.p, afTreeBox))
        return;
    out << "  <g id=\"tree-box\">\n";
    Rect(out, afTreeBox, pic.p,
         "fill=\"none\" stroke=\"#222222\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"",
         "tree box " + Corner(tree.afBoxMin) + "-" + Corner(tree.afBoxMax));
    out << "  </g>\n";
}

// The models that have a box in the plane, larger boxes first, so that smaller ones stay
// visible on top of them.
std::vector<size_t> ModelsInDrawingOrder(const Picture& pic)
{
    std::vector<std::pair<double, size_t>> lsOrder;
    for (size_t uiModel = 0; uiModel < pic.lsModels.size(); ++uiModel)
    {
        const Model& model = pic.lsModels[uiModel];
        double afBox[4];
        if (Flat(model.afBoxMin, model.afBoxMax, pic.p, afBox))
            lsOrder.emplace_back(-(afBox[2] - afBox[0]) * (afBox[3] - afBox[1]), uiModel);
    }
    std::stable_sort(lsOrder.begin(), lsOrder.end(),
                     [](const std::pair<double, size_t>& a, const std::pair<double, size_t>& b)
                     { return a.first < b.first; });
    std::vector<size_t> lsModels;
    for (const std::pair<double, size_t>& order : lsOrder)
        lsModels.push_back(order.second);
    return lsModels;
}

void WriteModels(const Picture& pic, const std::vector<size_t>& lsModels, std::ostream& out)
{
    out << "  <g id=\"models\">\n";
    for (size_t uiModel : lsModels)
    {
        const Model& entity = pic.lsModels[uiModel];
        double afBox[4];
        Flat(entity.afBoxMin, entity.afBoxMax, pic.p, afBox);
        const std::vector<size_t>& lsLeaves = pic.lsLeavesOf[uiModel];
        const char* szColour = pic.FillOf(uiModel);
        std::string szTitle = entity.szName + " (entity " + std::to_string(entity.uiIndex) + ") " +
                              Corner(entity.afBoxMin) + "-" + Corner(entity.afBoxMax);
        if (lsLeaves.empty())
            szTitle += ", in no leaf";
        else
        {
            szTitle += lsLeaves.size() == 1 ? ", leaf" : ", leaves";
            for (size_t uiLeaf : lsLeaves)
                szTitle += " " + std::to_string(uiLeaf);
        }
        // A model in several leaves is outlined in the colour of its last one.
        const char* szOutline =
            lsLeaves.size() > 1 ? aszPalette[lsLeaves.back() % uiPaletteSize] : szColour;
        Rect(out, afBox, pic.p,
             std::string("fill=\"") + szColour + "\" fill-opacity=\"0.55\" stroke=\"" + szOutline +
                 "\" stroke-width=\"" + (lsLeaves.size() > 1 ? "3" : "1.5") + "\"",
             szTitle);
    }
    out << "  </g>\n";
}

// Leaf numbers and model names above every box, on a white halo, so that no box hides one.
void WriteLabels(const Picture& pic, const std::vector<size_t>& lsModels, std::ostream& out)
{
    const Projection& p = pic.p;
    out << "  <g id=\"labels\" font-size=\"10\" stroke=\"#ffffff\" stroke-width=\"3\""
        << " stroke-opacity=\"0.8\" paint-order=\"stroke\">\n";
    for (size_t i = 0; i < pic.regions.lsLeafBoxes.size(); ++i)
    {
        double afBox[4];
        if (!pic.regions.lsLeafReached[i] ||
            !Flat(pic.regions.lsLeafBoxes[i].afMin, pic.regions.lsLeafBoxes[i].afMax, p, afBox))
            continue;
        out << "    <text x=\"" << Number(p.X(afBox[0]) + 3) << "\" y=\""
            << Number(p.Y(afBox[3]) + 11) << "\" fill=\"" << aszPalette[i % uiPaletteSize]
            << "\">leaf " << i << "</text>\n";
    }
    for (size_t uiModel : lsModels)
    {
        const Model& entity = pic.lsModels[uiModel];
        double afBox[4];
        Flat(entity.afBoxMin, entity.afBoxMax, p, afBox);
        // The name inside the box when it fits (the picture may be seen without tooltips).
        double fBoxWidth = (afBox[2] - afBox[0]) * p.fScale;
        double fBoxHeight = (afBox[3] - afBox[1]) * p.fScale;
        size_t uiFits = size_t(std::max(0.0, fBoxWidth / 6.0));
        if (uiFits >= 3 && fBoxHeight >= 12)
            out << "    <text x=\"" << Number(p.X((afBox[0] + afBox[2]) / 2)) << "\" y=\""
                << Number(p.Y((afBox[1] + afBox[3]) / 2) + 4) << "\" text-anchor=\"middle\">"
                << XmlText(Shorten(entity.szName, uiFits)) << "</text>\n";
    }
    out << "  </g>\n";
}

// The key to the marks, then one line per leaf with its colour and models.
void WriteLegend(const Picture& pic, std::ostream& out)
{
    const double fX = pic.LegendX();
    double fY = pic.p.fOriginY;
    out << "  <g id=\"legend\">\n";
    out << "    <text x=\"" << Number(fX) << "\" y=\"" << Number(fY + 12)
        << "\" font-weight=\"bold\">How to read the picture</text>\n";
    for (const LegendKey& key : aLegendKeys)
    {
        fY += fLegendLine;
        out << "    <rect x=\"" << Number(fX + 1) << "\" y=\"" << Number(fY + 2)
            << "\" width=\"20\" height=\"12\" " << key.szStyle << "/>\n";
        for (const char* szLine : key.szLines)
        {
            if (!szLine)
                continue;
            if (szLine != key.szLines[0])
                fY += fLegendLine;
            out << "    <text x=\"" << Number(fX + 28) << "\" y=\"" << Number(fY + 12) << "\">"
                << XmlText(szLine) << "</text>\n";
        }
    }
    fY += fLegendLine;
    out << "    <text x=\"" << Number(fX + 28) << "\" y=\"" << Number(fY + 12)
        << "\" fill=\"#555555\">" << XmlText(Corner(pic.pTree->afBoxMin)) << " to "
        << XmlText(Corner(pic.pTree->afBoxMax)) << "</text>\n";
    fY += fLegendLine * 1.5;
    out << "    <text x=\"" << Number(fX) << "\" y=\"" << Number(fY + 12)
        << "\" font-weight=\"bold\">Leaves and the models they hold</text>\n";
    for (size_t i = 0; i < pic.lsLegend.size(); ++i)
    {
        fY += fLegendLine;
        out << "    <rect x=\"" << Number(fX + 1) << "\" y=\"" << Number(fY + 2)
            << "\" width=\"20\" height=\"12\" fill=\"" << aszPalette[i % uiPaletteSize]
            << "\" fill-opacity=\"0.7\"/>\n";
        for (size_t j = 0; j < pic.lsLegend[i].size(); ++j)
        {
            if (j > 0)
                fY += fLegendLine;
            out << "    <text x=\"" << Number(fX + 28) << "\" y=\"" << Number(fY + 12)
                << "\" xml:space=\"preserve\">" << XmlText(pic.lsLegend[i][j]) << "</text>\n";
        }
    }
    if (pic.bEmpty)
        out << "    <text x=\"" << Number(fX) << "\" y=\"" << Number(fY + 30)
            << "\" fill=\"#555555\">nothing to draw in this plane</text>\n";
    out << "  </g>\n";
}

// An entity as the picture sees it.
void AddEntity(Picture& pic, uint64_t uiIndex, const DumpEntity& entity)
{
    if (entity.uiType != entityTypeModel)
        return;
    ++pic.uiModelCount;
    if (!entity.bHasBox)
        return;
    Model model;
    model.uiIndex = uint32_t(uiIndex);
    model.szName = entity.szName;
    std::copy(entity.afBoxMin, entity.afBoxMin + 3, model.afBoxMin);
    std::copy(entity.afBoxMax, entity.afBoxMax + 3, model.afBoxMax);
    pic.lsModels.push_back(std::move(model));
}

void Draw(Picture& pic, SvgPlane ePlane, std::ostream& out)
{
    AssignLeaves(pic);
    Layout(pic, ePlane);
    WrapLegend(pic);
    std::vector<size_t> lsModels = ModelsInDrawingOrder(pic);

    WriteStart(pic, out);
    WriteAxes(pic, out);
    WriteLeaves(pic, out);
    WriteTreeBox(pic, out);
    WriteModels(pic, lsModels, out);
    WriteLabels(pic, lsModels, out);
    WriteLegend(pic, out);
    out << "</svg>\n";
}
} // namespace

bool RenderSvg(const DumpFile& file, int iScene, SvgPlane ePlane, std::ostream& out,
               std::string& szError)
{
    Picture pic;
    if (!ChooseScene(file, iScene, pic, szError))
        return false;
    const std::vector<DumpEntity>& lsEntities = pic.pScene->lsEntities;
    for (size_t i = 0; i < lsEntities.size(); ++i)
        AddEntity(pic, i, lsEntities[i]);
    for (uint32_t uiIndex : pic.pTree->lsIndices)
        if (uiIndex < lsEntities.size())
            pic.names.lsIndices.push_back(uiIndex);
    std::sort(pic.names.lsIndices.begin(), pic.names.lsIndices.end());
    pic.names.lsIndices.erase(std::unique(pic.names.lsIndices.begin(), pic.names.lsIndices.end()),
                              pic.names.lsIndices.end());
    for (uint32_t uiIndex : pic.names.lsIndices)
        pic.names.lsNames.push_back(lsEntities[uiIndex].szName);
    Draw(pic, ePlane, out);
    return true;
}

bool RenderSvg(const DumpFile& summary, const ChunkCursor& file, int iScene, SvgPlane ePlane,
               std::ostream& out, std::string& szError)
{
    Picture pic;
    if (!ChooseScene(summary, iScene, pic, szError))
        return false;
    FileView view;
    view.pFile = &file;
    view.uiRootPayloadEnd = summary.uiRootPayloadEnd;
    ForEachEntity(
        view, *pic.pScene, [](uint64_t) { return true; },
        [&](uint64_t uiIndex, const DumpEntity& entity) { AddEntity(pic, uiIndex, entity); });
    pic.names = NamesOfIndices(*pic.pTree, *pic.pScene, view);
    Draw(pic, ePlane, out);
    return true;
}

} // namespace veltrask
