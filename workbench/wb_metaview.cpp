// Metadata view of the workbench.
#include "workbench/wb_metaview.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <bit>
#include <filesystem>

#include "core/bm_metadata.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "startup/commdata_lang.h"

namespace velt {

namespace {

const char* const kAxisNames[4] = {"X", "Y", "L", "T"};

std::string Num(double v) {
    const int e = DecimalExponent(v, 6);
    return (v != 0 && (e < -3 || e > 6)) ? FormatExp(v, 6, 2, false, 10) : FormatFixed(v, 4);
}

void AddAxis(std::vector<TWbMetaRow>& rows, const TMetaData& md, TDims d) {
    const int32_t n = md.CubeSize(d);
    std::string title = std::string("Axis ") + kAxisNames[d];
    if (!md.DFileAxIds[d].empty()) title += " (" + md.DFileAxIds[d] + ")";
    rows.push_back({1, title, std::to_string(n) + " indices"});
    if (n <= 0) return;
    rows.push_back(
        {2, "world range", Num(md.IndexToWorld(d, 1)) + " .. " + Num(md.IndexToWorld(d, n))});
    const TMatrix& pcs = md.CalPcsLimits[d];
    for (int32_t p = 1; p <= md.NumCalPieces[d]; ++p) {
        rows.push_back({2, "piece " + std::to_string(p),
                        "indices " + std::to_string(RoundHalfEven(pcs.Elem(1, p))) + " .. " +
                            std::to_string(RoundHalfEven(pcs.Elem(3, p))) + ", " +
                            Num(pcs.Elem(2, p)) + " .. " + Num(pcs.Elem(4, p))});
    }
    if (d != dimL) return;
    for (int32_t g = 1; g <= md.HighestGroupNr(); ++g) {
        if (!md.GroupIsUsed(g)) continue;
        int32_t first = 0, last = 0;
        double lo = 0, hi = 0;
        md.ObtainGroupLayerLimits(g, first, last);
        md.ObtainGroupSpectralLimits(g, lo, hi);
        rows.push_back({2, "group " + std::to_string(g),
                        "layers " + std::to_string(first) + " .. " + std::to_string(last) + ", " +
                            Num(lo) + " .. " + Num(hi) + ", " + md.LayerTypeCaption(first) +
                            (md.ReversedLayers(g) ? ", descending" : "")});
    }
}

int32_t CountMaskPixels(const TMetaData& md, int32_t mask) {
    const uint32_t bit = 1u << (mask - 1);
    const TInt2DArray& a = md.PixMaskArray();
    int32_t count = 0;
    for (int x = 0; x < a.SizeX(); ++x)
        for (int y = 0; y < a.SizeY(); ++y)
            if (static_cast<uint32_t>(a[x][y]) & bit) ++count;
    return count;
}

}  // namespace

std::vector<TWbMetaRow> MetaDataRows(const TMetaData& md) {
    std::vector<TWbMetaRow> rows;
    rows.push_back({0, TranslateText("Sizes"), ""});
    rows.push_back({1, "columns (X)", std::to_string(md.SizeX())});
    rows.push_back({1, "rows (Y)", std::to_string(md.SizeY())});
    rows.push_back({1, "layers (L)", std::to_string(md.SizeL())});
    rows.push_back({1, "time slots (T)", std::to_string(md.SizeT())});

    rows.push_back({0, TranslateText("Calibration"), ""});
    for (TDims d : {dimX, dimY, dimL, dimT}) AddAxis(rows, md, d);

    rows.push_back({0, TranslateText("Pixel masks"), std::to_string(md.CountBadPixLayer())});
    for (int32_t m = 1; m <= kNumPixMasks; ++m)
        if (!md.PixMaskNames(m).empty())
            rows.push_back({1, "[" + std::to_string(m) + "] " + md.PixMaskNames(m),
                            std::to_string(CountMaskPixels(md, m)) + " pixels"});

    rows.push_back({0, TranslateText("Attributes"), ""});
    for (int32_t a = 0; a < kNumPixAttribs; ++a)
        if (!md.PixAttribNames(a).empty())
            rows.push_back({1, std::to_string(a), md.PixAttribNames(a)});

    rows.push_back({0, TranslateText("Description"), ""});
    rows.push_back({1, "file", md.DataFPath + md.DataFName});
    rows.push_back({1, "date", md.DFileDateAsString()});
    rows.push_back({1, "author", md.DFileAuthor});
    rows.push_back({1, "sample", md.DFileSampleID});
    rows.push_back({1, "file type", std::to_string(static_cast<int>(md.DFileType))});
    for (const std::string& l : SplitLines(md.GetProtocol(false)))
        if (!Trim(l).empty()) rows.push_back({1, "protocol", Trim(l)});
    return rows;
}

bool LoadMaskFileBeside(TMetaData& md, const std::string& path) {
    const std::string imsk = std::filesystem::path(path).replace_extension(".imsk").string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(imsk, ec)) return false;
    std::string dataId;
    try {
        return md.LoadPixMask(imsk, dataId) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

TWbMetaView::TWbMetaView(std::unique_ptr<TMetaData> md, const std::string& fileName,
                         QWidget* parent)
    : TWbView(parent), FMeta(std::move(md)) {
    FFileName = fileName;
    setObjectName("WbMetaView");
    Tree = new QTreeWidget(this);
    Tree->setObjectName("Tree");
    Tree->setColumnCount(2);
    Tree->setHeaderLabels({TrQ("Property"), TrQ("Value")});
    Tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Tree->setAlternatingRowColors(true);
    std::vector<QTreeWidgetItem*> parents;
    for (const TWbMetaRow& r : MetaDataRows(*FMeta)) {
        parents.resize(static_cast<size_t>(r.Level));
        auto* it =
            parents.empty() ? new QTreeWidgetItem(Tree) : new QTreeWidgetItem(parents.back());
        it->setText(0, QStr(r.Name));
        it->setText(1, QStr(r.Value));
        if (r.Level == 0) {
            QFont f = it->font(0);
            f.setBold(true);
            it->setFont(0, f);
        }
        parents.push_back(it);
    }
    Tree->expandAll();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(Tree);
}

TWbMetaView::~TWbMetaView() = default;

QString TWbMetaView::StatusText() const {
    return QStr(FFileName) + QString("  %1 x %2 x %3 x %4")
                                 .arg(FMeta->SizeX())
                                 .arg(FMeta->SizeY())
                                 .arg(FMeta->SizeL())
                                 .arg(FMeta->SizeT());
}

}  // namespace velt
