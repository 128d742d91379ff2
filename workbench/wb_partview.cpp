// Particle view of the workbench.
#include "workbench/wb_partview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/bm_metadata.h"
#include "particles/bm_particles.h"
#include "startup/commdata_lang.h"
#include "workbench/wb_imagewidget.h"
#include "workbench/wb_open.h"
#include "workbench/wb_task.h"

namespace velt {

namespace {

enum TCol : int {
    colId,
    colSize,
    colClass,
    colClassName,
    colXPos,
    colYPos,
    colLeft,
    colRight,
    colBottom,
    colTop,
    colCenterX,
    colCenterY,
    colPC1LdX,
    colPC1LdY,
    colLength,
    colWidth,
    colAspect,
    colDirection,
    colRelevance,
    colDone,
    colCount
};

QRgb ToRgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A coordinate as the export writes it: the 0-based value rounded to a 1-based pixel.
qlonglong Pixel1(double v) { return static_cast<qlonglong>(std::llround(v + 1.0)); }

}  // namespace

QStringList ParticleColumnNames() {
    return {"Particle",  "Size [px]",  "Class Idx",   "Class Name", "XPos",    "YPos",
            "Left Edge", "Right Edge", "Bottom Edge", "Top Edge",   "CenterX", "CenterY",
            "PC1LdX",    "PC1LdY",     "Length [px]", "Width [px]", "Aspect",  "Direction [\u00B0]",
            "Relevance", "Done"};
}

QVariant ParticleCell(const TParticles& p, int32_t i, int column) {
    auto par = [&](TPartProps k) { return p.GetPartParam(i, k); };
    switch (column) {
        case colId:
            return p.GetPartID(i);
        case colSize:
            return static_cast<qlonglong>(std::llround(par(ppSize)));
        case colClass:
            return static_cast<qlonglong>(std::llround(par(ppClassIx)));
        case colClassName:
            return QStr(p.GetClassName(static_cast<int32_t>(std::llround(par(ppClassIx)))));
        case colXPos:
            return Pixel1(par(ppXPos));
        case colYPos:
            return Pixel1(par(ppYPos));
        case colLeft:
            return Pixel1(par(ppLeftEdge));
        case colRight:
            return Pixel1(par(ppRightEdge));
        case colBottom:
            return Pixel1(par(ppBottomEdge));
        case colTop:
            return Pixel1(par(ppTopEdge));
        case colCenterX:
            return Pixel1(par(ppCenterX));
        case colCenterY:
            return Pixel1(par(ppCenterY));
        case colPC1LdX:
            return par(ppPC1LdX);
        case colPC1LdY:
            return par(ppPC1LdY);
        case colLength:
            return par(ppLength) + 1.0;
        case colWidth:
            return par(ppWidth) + 1.0;
        case colAspect:
            return (par(ppLength) + 1.0) / (par(ppWidth) + 1.0);
        case colDirection:
            return par(ppDirection);
        case colRelevance:
            return par(ppRelevance);
        case colDone:
            return p.GetMarkedDone(i) ? QString("OK") : QString();
        default:
            return {};
    }
}

QImage ParticleLabelImage(const TParticles& p, const std::set<int32_t>& selected) {
    const int w = p.PartImgSizeX(), h = p.PartImgSizeY();
    if (w <= 0 || h <= 0) return {};
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(ToRgb(p.GetClassColor(0)));
    for (int32_t k = 1; k <= p.NClasses(); ++k) {
        const TInt2DArray& a = p.GetPartImgData(k);
        const QRgb c = ToRgb(p.GetClassColor(k));
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const int32_t v = a[x][y];
                if (v != 0) img.setPixel(x, y, selected.count(v) ? qRgb(255, 255, 255) : c);
            }
    }
    return img;
}

int32_t ParticleAt(const TParticles& p, int32_t x, int32_t y) {
    for (int32_t k = 1; k <= p.NClasses(); ++k) {
        const int32_t v = p.GetPartImgData(k).Get(x, y);
        if (v != 0) return v;
    }
    return 0;
}

int32_t ChangeParticleClass(TParticles& p, int32_t i, int32_t newClass) {
    if (i < 1 || i > p.NParticles()) return -1;
    if (newClass < 1 || newClass > p.NClasses()) return -2;
    TInt2DArray region;
    p.CopyParticleToRegion(i, region);
    p.DeleteParticle(i);
    return p.AddContigRegionAsParticle(newClass, region);
}

TInt2DArray RectRegion(int32_t w, int32_t h, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    TInt2DArray r(w, h);
    for (int32_t x = std::max(0, x1); x <= std::min(w - 1, x2); ++x)
        for (int32_t y = std::max(0, y1); y <= std::min(h - 1, y2); ++y) r[x][y] = 1;
    return r;
}

// ---- model

TWbParticleModel::TWbParticleModel(TParticles& p, QObject* parent)
    : QAbstractTableModel(parent), FP(p), FColumns(ParticleColumnNames()) {}

int TWbParticleModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FP.NParticles();
}

int TWbParticleModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TWbParticleModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) {
        QVariant v = ParticleCell(FP, index.row() + 1, index.column());
        if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'f', 3);
        return v;
    }
    if (role == Qt::UserRole) return ParticleCell(FP, index.row() + 1, index.column());
    if (role == Qt::TextAlignmentRole && index.column() != colClassName)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TWbParticleModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal) return section < FColumns.size() ? FColumns[section] : QVariant();
    return section + 1;
}

void TWbParticleModel::BeginRemoveRow(int row) { beginRemoveRows({}, row, row); }

void TWbParticleModel::EndRemoveRow() { endRemoveRows(); }

void TWbParticleModel::ListEdited(int oldCount) {
    const int now = FP.NParticles();
    if (now < oldCount) {
        beginRemoveRows({}, now, oldCount - 1);
        endRemoveRows();
    } else if (now > oldCount) {
        beginInsertRows({}, oldCount, now - 1);
        endInsertRows();
    }
    if (const int kept = std::min(now, oldCount); kept > 0)
        emit dataChanged(index(0, 0), index(kept - 1, columnCount() - 1));
}

// ---- undoable edits

// One edit of the particle list: the list before and after it (the label images are a
// few hundred kilobytes, the simplest exact undo). The first redo is the edit itself,
// done already when the command is pushed.
class TWbParticleView::TEditCommand : public QUndoCommand {
public:
    TEditCommand(TWbParticleView* view, const QString& text, std::unique_ptr<TParticles> before)
        : QUndoCommand(text),
          FView(view),
          FBefore(std::move(before)),
          FAfter(std::make_unique<TParticles>()) {
        FAfter->Assign(*view->FP);
    }
    void undo() override { FView->Restore(*FBefore); }
    void redo() override {
        if (FFirst) {
            FFirst = false;
            return;
        }
        FView->Restore(*FAfter);
    }

private:
    TWbParticleView* FView;
    std::unique_ptr<TParticles> FBefore, FAfter;
    bool FFirst = true;
};

// ---- view

TWbParticleView::TWbParticleView(std::unique_ptr<TParticles> p, const std::string& fileName,
                                 const std::string& dataId, const std::string& refSpectra,
                                 QWidget* parent)
    : TWbView(parent), FP(std::move(p)), FDataId(dataId), FRefSpectra(refSpectra) {
    FFileName = fileName;
    setObjectName("WbParticleView");
    Image = new TWbImageWidget(this);
    Image->setObjectName("Image");
    FUndo = new QUndoStack(this);
    connect(FUndo, &QUndoStack::cleanChanged, this, [this] { emit Changed(); });
    Model = new TWbParticleModel(*FP, this);
    Proxy = new QSortFilterProxyModel(this);
    Proxy->setSourceModel(Model);
    Proxy->setSortRole(Qt::UserRole);
    Table = new QTableView(this);
    Table->setObjectName("Table");
    Table->setModel(Proxy);
    Table->setSortingEnabled(true);
    Table->sortByColumn(-1, Qt::AscendingOrder);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->setVisible(false);
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    CbTool = new QComboBox(this);
    CbTool->setObjectName("CbTool");
    CbTool->addItems({TrQ("Select"), TrQ("Add pixels"), TrQ("Remove pixels")});
    CbClass = new QComboBox(this);
    CbClass->setObjectName("CbClass");
    for (int32_t k = 1; k <= FP->NClasses(); ++k)
        CbClass->addItem(QString("%1 %2").arg(k).arg(QStr(FP->GetClassName(k))));
    BtnDelete = new QPushButton(TrQ("Delete particles"), this);
    BtnDelete->setObjectName("BtnDelete");
    BtnChangeClass = new QPushButton(TrQ("Change class"), this);
    BtnChangeClass->setObjectName("BtnChangeClass");

    auto* tools = new QHBoxLayout;
    tools->addWidget(new QLabel(TrQ("Tool:"), this));
    tools->addWidget(CbTool);
    tools->addWidget(new QLabel(TrQ("Class:"), this));
    tools->addWidget(CbClass);
    tools->addWidget(BtnDelete);
    tools->addWidget(BtnChangeClass);
    tools->addStretch(1);
    auto* split = new QSplitter(this);
    split->addWidget(Image);
    split->addWidget(Table);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(tools);
    lay->addWidget(split, 1);

    connect(Image, &TWbImageWidget::PixelClicked, this, [this](int x, int y) { ImageClick(x, y); });
    connect(Image, &TWbImageWidget::RectDragged, this,
            [this](int x1, int y1, int x2, int y2) { ImageRect(x1, y1, x2, y2); });
    connect(Image, &TWbImageWidget::PixelHovered, this, [this](int x, int y) {
        const int32_t i = ParticleAt(*FP, x, y);
        QString m = QString("x %1, y %2").arg(x + 1).arg(y + 1);
        if (i > 0) m += QString(", %1 %2").arg(TrQ("particle")).arg(FP->GetPartID(i));
        emit Message(m);
    });
    connect(Table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { TableSelectionChanged(); });
    connect(CbTool, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetTool(static_cast<TWbPartTool>(i)); });
    connect(BtnDelete, &QPushButton::clicked, this, [this] { DeleteSelectedClick(); });
    connect(BtnChangeClass, &QPushButton::clicked, this, [this] { ChangeClassClick(); });
    Redraw();
}

TWbParticleView::~TWbParticleView() {
    // The controls go before the particle list they show: deleting them may still emit
    // selection signals.
    disconnect(Table->selectionModel(), nullptr, this, nullptr);
    disconnect(FUndo, nullptr, this, nullptr);  // its clearing says the clean state changed
    delete Table;
    delete Proxy;
    delete Model;
}

int32_t TWbParticleView::EditClass() const { return CbClass->currentIndex() + 1; }

void TWbParticleView::SetTool(TWbPartTool t) {
    if (CbTool->currentIndex() != t) CbTool->setCurrentIndex(t);
}

void TWbParticleView::Redraw() { Image->SetImage(ParticleLabelImage(*FP, FSelected)); }

void TWbParticleView::SelectParticles(const std::set<int32_t>& parts) {
    FSelected = parts;
    FSyncing = true;
    Table->clearSelection();
    QItemSelection sel;
    for (int32_t i : parts) {
        const QModelIndex src = Model->index(i - 1, 0);
        const QModelIndex px = Proxy->mapFromSource(src);
        if (px.isValid()) sel.select(px, px.siblingAtColumn(Proxy->columnCount() - 1));
    }
    Table->selectionModel()->select(
        sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!parts.empty()) Table->scrollTo(Proxy->mapFromSource(Model->index(*parts.begin() - 1, 0)));
    FSyncing = false;
    Redraw();
}

void TWbParticleView::TableSelectionChanged() {
    if (FSyncing) return;
    FSelected.clear();
    for (const QModelIndex& px : Table->selectionModel()->selectedRows())
        FSelected.insert(Proxy->mapToSource(px).row() + 1);
    Redraw();
}

void TWbParticleView::ImageClick(int x, int y) {
    switch (static_cast<TWbPartTool>(CbTool->currentIndex())) {
        case ptSelect: {
            const int32_t i = ParticleAt(*FP, x, y);
            SelectParticles(i > 0 ? std::set<int32_t>{i} : std::set<int32_t>{});
            return;
        }
        case ptAddPixels:
            Edit(TrQ("Add pixels"), [&] { return FP->AddParticlePixel(EditClass(), x, y) > 0; });
            return;
        case ptRemovePixels:
            Edit(TrQ("Remove pixels"),
                 [&] { return FP->RemoveParticlePixel(EditClass(), x, y) >= 0; });
            return;
    }
}

void TWbParticleView::ImageRect(int x1, int y1, int x2, int y2) {
    const int32_t w = FP->PartImgSizeX(), h = FP->PartImgSizeY();
    TInt2DArray region = RectRegion(w, h, x1, y1, x2, y2);
    switch (static_cast<TWbPartTool>(CbTool->currentIndex())) {
        case ptSelect: {
            std::set<int32_t> parts;
            for (int x = x1; x <= x2; ++x)
                for (int y = y1; y <= y2; ++y)
                    if (int32_t i = ParticleAt(*FP, x, y)) parts.insert(i);
            SelectParticles(parts);
            return;
        }
        case ptAddPixels:
            Edit(TrQ("Add pixels"),
                 [&] { return FP->AddContigRegionAsParticle(EditClass(), region) > 0; });
            return;
        case ptRemovePixels:
            Edit(TrQ("Remove pixels"), [&] {
                TIntArray affected;
                return FP->RemoveContigRegionFromParticles(EditClass(), region, affected) > 0;
            });
            return;
    }
}

void TWbParticleView::DeleteSelectedClick() {
    if (FSelected.empty()) return;
    auto before = std::make_unique<TParticles>();
    before->Assign(*FP);
    // Highest index first, each removal told to the table: the particles after one move
    // up in their order, so the rows keep the order the user sorted them in.
    // (The removals shrink the table's selection: its signals are not to touch FSelected.)
    const std::set<int32_t> gone = std::exchange(FSelected, {});
    FSyncing = true;
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        Model->BeginRemoveRow(*it - 1);
        FP->DeleteParticle(*it);
        Model->EndRemoveRow();
    }
    FSyncing = false;
    FUndo->push(new TEditCommand(this, TrQ("Delete particles"), std::move(before)));
    Redraw();
    emit Changed();
}

void TWbParticleView::ChangeClassClick() {
    if (FSelected.empty()) return;
    Edit(TrQ("Change class"), [this] {
        // Highest index first: moving a particle renumbers those after it.
        for (auto it = FSelected.rbegin(); it != FSelected.rend(); ++it)
            ChangeParticleClass(*FP, *it, EditClass());
        return true;
    });
}

void TWbParticleView::Edit(const QString& text, const std::function<bool()>& edit) {
    auto before = std::make_unique<TParticles>();
    before->Assign(*FP);
    const int oldCount = FP->NParticles();
    if (!edit()) return;
    FUndo->push(new TEditCommand(this, text, std::move(before)));
    Edited(oldCount);
}

void TWbParticleView::Restore(const TParticles& to) {
    const int oldCount = FP->NParticles();
    FP->Assign(to);
    Edited(oldCount);
}

void TWbParticleView::Edited(int oldCount) {
    FSelected.clear();
    Table->clearSelection();
    Model->ListEdited(oldCount);
    Redraw();
    emit Changed();
}

// Particles found in a view's data have no file yet: they are unsaved until saved.
bool TWbParticleView::Modified() const { return FFileName.empty() || !FUndo->isClean(); }

bool TWbParticleView::SaveAs(const std::string& path, std::string& reason) {
    if (FP->Save(path, FDataId, FRefSpectra) != 0) {
        reason = "the particle file could not be written";
        return false;
    }
    FFileName = path;
    FUndo->setClean();
    emit Changed();
    return true;
}

QString TWbParticleView::Caption() const {
    if (!FFileName.empty()) return TWbView::Caption();
    return QStr(FDataId.empty() ? std::string("particles") : FDataId + "_particles");
}

bool TWbParticleView::ExportCsv(const std::string& path, std::string& reason) {
    TMetaData md;
    md.ResizeContainers(FP->PartImgSizeX(), FP->PartImgSizeY(), 1, 1);
    md.Clear();
    TParticleCSVOptions opt;
    opt.DataID = FDataId;
    if (FP->ExportAsCSV(path, opt, &md) != 0) {
        reason = "the table could not be written";
        return false;
    }
    return true;
}

QString TWbParticleView::StatusText() const {
    return QStr(FFileName) + QString("  %1 x %2, %3 %4, %5 %6")
                                 .arg(FP->PartImgSizeX())
                                 .arg(FP->PartImgSizeY())
                                 .arg(FP->NClasses())
                                 .arg(TrQ("classes"))
                                 .arg(FP->NParticles())
                                 .arg(TrQ("particles"));
}

}  // namespace velt
