// The picture of a main scene's static part: the tree's box, the region of every leaf (as
// the halving rule derives it from the box), and the custom box of every static model,
// projected on one of the planes xz (seen from above: x to the right, z up the page), xy
// or yz. Each leaf has its own colour; a model takes the colour of the first leaf that
// holds it, grey when no leaf does. Hovering a model shows its name and leaves, hovering a
// leaf its objects.
#include "chunkdump.h"
#include "sceneformat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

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
constexpr double fTitleHeight = 30.0;
constexpr double fLegendWidth = 320.0;
constexpr double fLegendLine = 18.0;
constexpr size_t uiLegendChars = 44; // characters of a legend line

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
} // namespace

bool RenderSvg(const DumpFile& file, int iScene, SvgPlane ePlane, std::ostream& out,
               std::string& szError)
{
    std::vector<const DumpScene*> lsScenes;
    for (const DumpScene& scene : file.lsScenes)
        if (!scene.bObjectFile)
            lsScenes.push_back(&scene);
    const DumpScene* pScene = nullptr;
    if (iScene >= 0)
    {
        if (size_t(iScene) >= lsScenes.size())
        {
            szError = "there is no scene chunk " + std::to_string(iScene) + " (the file holds " +
                      std::to_string(lsScenes.size()) + ")";
            return false;
        }
        pScene = lsScenes[size_t(iScene)];
        if (pScene->lsTrees.empty())
        {
            szError =
                "scene chunk " + std::to_string(iScene) + " (" + pScene->szPath + ") holds no tree";
            return false;
        }
    }
    else
    {
        for (const DumpScene* pCandidate : lsScenes)
            if (!pCandidate->lsTrees.empty())
            {
                pScene = pCandidate;
                break;
            }
        if (!pScene)
        {
            szError = "no scene chunk holds a tree (only the static part of a main scene has one)";
            return false;
        }
    }
    const DumpTree& tree = pScene->lsTrees[0];
    if (!tree.bHeaderComplete || !tree.bTablesComplete)
    {
        szError = "the tree in " + tree.szPath + " cannot be read completely";
        return false;
    }

    Projection p;
    const char* szPlane = "xz";
    if (ePlane == SvgPlane::XY)
    {
        p.iU = 0, p.iV = 1;
        szPlane = "xy";
    }
    else if (ePlane == SvgPlane::YZ)
    {
        p.iU = 1, p.iV = 2;
        szPlane = "yz";
    }
    const char aszAxis[3] = {'x', 'y', 'z'};

    // What belongs to which leaf.
    DumpTreeRegions regions = ComputeTreeRegions(tree);
    const size_t uiEntities = pScene->lsEntities.size();
    std::vector<std::vector<size_t>> lsLeavesOf(uiEntities);
    std::vector<std::vector<uint32_t>> lsObjectsOf(tree.lsLeafCount.size());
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
            lsObjectsOf[i].push_back(uiIndex);
            if (uiIndex < uiEntities &&
                (lsLeavesOf[uiIndex].empty() || lsLeavesOf[uiIndex].back() != i))
                lsLeavesOf[uiIndex].push_back(i);
        }
    }
    auto entityName = [&](uint32_t uiIndex)
    {
        return uiIndex < uiEntities ? pScene->lsEntities[uiIndex].szName
                                    : "#" + std::to_string(uiIndex) + " (no such entity)";
    };

    // The extent of everything drawn.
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
    for (size_t i = 0; i < regions.lsLeafBoxes.size(); ++i)
        if (regions.lsLeafReached[i])
            include(regions.lsLeafBoxes[i].afMin, regions.lsLeafBoxes[i].afMax);
    for (const DumpEntity& entity : pScene->lsEntities)
        if (entity.uiType == entityTypeModel && entity.bHasBox)
            include(entity.afBoxMin, entity.afBoxMax);
    bool bEmpty = !(fMinU <= fMaxU && fMinV <= fMaxV);
    if (bEmpty)
        fMinU = 0, fMinV = 0, fMaxU = 1, fMaxV = 1;
    double fSpanU = fMaxU - fMinU, fSpanV = fMaxV - fMinV;
    double fSpan = std::max(fSpanU, fSpanV);
    if (!(fSpan > 0) || !std::isfinite(fSpan))
        fSpan = 1;
    p.fScale = fDrawingSize / fSpan;
    p.fMinU = fMinU;
    p.fMaxV = fMaxV;
    p.fOriginX = fMargin;
    p.fOriginY = fMargin + fTitleHeight;
    double fWidth = std::max(fSpanU * p.fScale, 1.0), fHeight = std::max(fSpanV * p.fScale, 1.0);
    if (!std::isfinite(fWidth))
        fWidth = fDrawingSize;
    if (!std::isfinite(fHeight))
        fHeight = fDrawingSize;

    // The legend: per leaf its number and objects, wrapped to the legend's width.
    std::vector<std::vector<std::string>> lsLegend(tree.lsLeafCount.size());
    size_t uiLegendLines = 3;
    for (size_t i = 0; i < lsLegend.size(); ++i)
    {
        std::string szLine = std::to_string(i) + ":";
        for (size_t j = 0; j < lsObjectsOf[i].size(); ++j)
        {
            std::string szItem =
                " " + entityName(lsObjectsOf[i][j]) + (j + 1 < lsObjectsOf[i].size() ? "," : "");
            if (szLine.size() + szItem.size() > uiLegendChars && szLine.size() > 4)
            {
                lsLegend[i].push_back(szLine);
                szLine = "   ";
            }
            szLine += szItem;
        }
        lsLegend[i].push_back(Shorten(szLine, uiLegendChars));
        uiLegendLines += lsLegend[i].size();
    }
    double fCanvasWidth = fMargin + fWidth + fMargin + fLegendWidth;
    double fCanvasHeight = std::max(p.fOriginY + fHeight + fMargin,
                                    p.fOriginY + fLegendLine * double(uiLegendLines) + fMargin);

    size_t uiModels = 0;
    for (const DumpEntity& entity : pScene->lsEntities)
        uiModels += entity.uiType == entityTypeModel;

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(fCanvasWidth)
        << "\" height=\"" << Number(fCanvasHeight) << "\" viewBox=\"0 0 " << Number(fCanvasWidth)
        << " " << Number(fCanvasHeight) << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out << "  <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out << "  <text x=\"" << Number(fMargin) << "\" y=\"" << Number(fMargin)
        << "\" font-size=\"15\">"
        << "&quot;" << XmlText(pScene->szName) << "&quot;"
        << " (" << XmlText(pScene->szPath) << "): " << uiModels << " static models in "
        << tree.lsLeafCount.size() << " leaves, plane " << szPlane << "</text>\n";
    // Axis names at the drawing's edges.
    out << "  <text x=\"" << Number(fMargin + fWidth) << "\" y=\""
        << Number(p.fOriginY + fHeight + 16) << "\" text-anchor=\"end\" fill=\"#555555\">"
        << aszAxis[p.iU] << " &#8594;</text>\n";
    out << "  <text x=\"" << Number(fMargin - 8) << "\" y=\"" << Number(p.fOriginY)
        << "\" text-anchor=\"end\" fill=\"#555555\">" << aszAxis[p.iV] << " &#8593;</text>\n";

    out << "  <g id=\"leaves\">\n";
    for (size_t i = 0; i < regions.lsLeafBoxes.size(); ++i)
    {
        double afBox[4];
        if (!regions.lsLeafReached[i] ||
            !Flat(regions.lsLeafBoxes[i].afMin, regions.lsLeafBoxes[i].afMax, p, afBox))
            continue;
        const char* szColour = aszPalette[i % uiPaletteSize];
        std::string szTitle = "leaf " + std::to_string(i) + " (node " +
                              std::to_string(uint64_t(tree.uiNodeCount) + i) + ") " +
                              Corner(regions.lsLeafBoxes[i].afMin) + "-" +
                              Corner(regions.lsLeafBoxes[i].afMax) + ":";
        for (uint32_t uiIndex : lsObjectsOf[i])
            szTitle += " " + entityName(uiIndex);
        Rect(out, afBox, p,
             std::string("fill=\"") + szColour + "\" fill-opacity=\"0.12\" stroke=\"" + szColour +
                 "\" stroke-width=\"1\"",
             szTitle);
        out << "    <text x=\"" << Number(p.X(afBox[0]) + 3) << "\" y=\""
            << Number(p.Y(afBox[3]) + 11) << "\" font-size=\"10\" fill=\"" << szColour << "\">leaf "
            << i << "</text>\n";
    }
    out << "  </g>\n";

    double afTreeBox[4];
    if (Flat(tree.afBoxMin, tree.afBoxMax, p, afTreeBox))
    {
        out << "  <g id=\"tree-box\">\n";
        Rect(out, afTreeBox, p,
             "fill=\"none\" stroke=\"#222222\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"",
             "tree box " + Corner(tree.afBoxMin) + "-" + Corner(tree.afBoxMax));
        out << "  </g>\n";
    }

    // Larger boxes first, so that smaller ones stay visible on top of them.
    std::vector<std::pair<double, size_t>> lsOrder;
    for (size_t uiIndex = 0; uiIndex < uiEntities; ++uiIndex)
    {
        const DumpEntity& entity = pScene->lsEntities[uiIndex];
        double afBox[4];
        if (entity.uiType == entityTypeModel && entity.bHasBox &&
            Flat(entity.afBoxMin, entity.afBoxMax, p, afBox))
            lsOrder.emplace_back(-(afBox[2] - afBox[0]) * (afBox[3] - afBox[1]), uiIndex);
    }
    std::stable_sort(lsOrder.begin(), lsOrder.end(),
                     [](const std::pair<double, size_t>& a, const std::pair<double, size_t>& b)
                     { return a.first < b.first; });
    out << "  <g id=\"models\">\n";
    for (const std::pair<double, size_t>& order : lsOrder)
    {
        size_t uiIndex = order.second;
        const DumpEntity& entity = pScene->lsEntities[uiIndex];
        double afBox[4];
        Flat(entity.afBoxMin, entity.afBoxMax, p, afBox);
        const std::vector<size_t>& lsLeaves = lsLeavesOf[uiIndex];
        const char* szColour =
            lsLeaves.empty() ? szNoLeafColour : aszPalette[lsLeaves[0] % uiPaletteSize];
        std::string szTitle = entity.szName + " (entity " + std::to_string(uiIndex) + ") " +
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
        Rect(out, afBox, p,
             std::string("fill=\"") + szColour + "\" fill-opacity=\"0.55\" stroke=\"" + szOutline +
                 "\" stroke-width=\"" + (lsLeaves.size() > 1 ? "3" : "1.5") + "\"",
             szTitle);
        // The name inside the box when it fits (the picture may be seen without tooltips).
        double fBoxWidth = (afBox[2] - afBox[0]) * p.fScale;
        double fBoxHeight = (afBox[3] - afBox[1]) * p.fScale;
        size_t uiFits = size_t(std::max(0.0, fBoxWidth / 6.0));
        if (uiFits >= 3 && fBoxHeight >= 12)
            out << "    <text x=\"" << Number(p.X((afBox[0] + afBox[2]) / 2)) << "\" y=\""
                << Number(p.Y((afBox[1] + afBox[3]) / 2) + 4)
                << "\" font-size=\"10\" text-anchor=\"middle\">"
                << XmlText(Shorten(entity.szName, uiFits)) << "</text>\n";
    }
    out << "  </g>\n";

    // The legend: one line per leaf with its colour and objects.
    double fLegendX = fMargin + fWidth + fMargin;
    double fLineY = p.fOriginY;
    out << "  <g id=\"legend\">\n";
    out << "    <text x=\"" << Number(fLegendX) << "\" y=\"" << Number(fLineY + 12)
        << "\" font-weight=\"bold\">leaf: objects</text>\n";
    for (size_t i = 0; i < lsLegend.size(); ++i)
    {
        fLineY += fLegendLine;
        out << "    <rect x=\"" << Number(fLegendX) << "\" y=\"" << Number(fLineY + 2)
            << "\" width=\"12\" height=\"12\" fill=\"" << aszPalette[i % uiPaletteSize]
            << "\" fill-opacity=\"0.7\"/>\n";
        for (size_t j = 0; j < lsLegend[i].size(); ++j)
        {
            if (j > 0)
                fLineY += fLegendLine;
            out << "    <text x=\"" << Number(fLegendX + 18) << "\" y=\"" << Number(fLineY + 12)
                << "\" xml:space=\"preserve\">" << XmlText(lsLegend[i][j]) << "</text>\n";
        }
    }
    fLineY += fLegendLine * 1.5;
    out << "    <text x=\"" << Number(fLegendX) << "\" y=\"" << Number(fLineY + 12)
        << "\" fill=\"#555555\">dashed: tree box " << XmlText(Corner(tree.afBoxMin)) << "-"
        << XmlText(Corner(tree.afBoxMax)) << "</text>\n";
    if (bEmpty)
        out << "    <text x=\"" << Number(fLegendX) << "\" y=\"" << Number(fLineY + 30)
            << "\" fill=\"#555555\">nothing to draw in this plane</text>\n";
    out << "  </g>\n";
    out << "</svg>\n";
    return true;
}
