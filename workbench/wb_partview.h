// Particle view: the label image coloured by class, the particle table (columns as the CSV
// export, sortable), selection linked both ways, editing with the region operations of
// the particle list, save and CSV export.
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/containers.h"
#include "workbench/wb_common.h"

class QComboBox;
class QUndoStack;
class QSortFilterProxyModel;
class QTableView;
class QPushButton;

namespace velt {

class TParticles;
class TWbImageWidget;

// Columns of the particle table, as the CSV export names them (without the area, which
// needs a calibration): "Particle", "Size [px]", "Class Idx", "Class Name", ...
QStringList ParticleColumnNames();
// The value of one cell of particle i (1-based): numbers as numbers (so that sorting is
// numeric), coordinates 1-based as in the export, names as text.
QVariant ParticleCell(const TParticles& p, int32_t i, int column);

// The label image: each pixel in the colour of its particle's class, the background in
// the class-0 colour, pixels of the selected particles (1-based indices) in white.
QImage ParticleLabelImage(const TParticles& p, const std::set<int32_t>& selected);
// The particle (1-based) whose pixel (x, y) is; 0 for background or outside.
int32_t ParticleAt(const TParticles& p, int32_t x, int32_t y);

// Region editing rules behind the view's tools.
// Moves particle i into class newClass (merged with the particles of that class it
// touches): the index of the moved particle; -1 bad particle, -2 bad class.
int32_t ChangeParticleClass(TParticles& p, int32_t i, int32_t newClass);
// A W x H region with 1 on the pixels x1 .. x2, y1 .. y2 (0-based, corners included).
TInt2DArray RectRegion(int32_t w, int32_t h, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Table model over a particle list (the view owns the list).
class TWbParticleModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TWbParticleModel(TParticles& p, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    // Particle `row` (0-based) is about to go / has gone: the rows after it move up.
    void BeginRemoveRow(int row);
    void EndRemoveRow();
    // The list was edited from a list of oldCount particles: the rows beyond the shorter
    // of the two lists are removed or inserted, the others' cells changed.
    void ListEdited(int oldCount);

private:
    TParticles& FP;
    QStringList FColumns;
};

// The editing tools of the view.
enum TWbPartTool : uint8_t { ptSelect, ptAddPixels, ptRemovePixels };

class TWbParticleView : public TWbView {
    Q_OBJECT
public:
    TWbParticleView(std::unique_ptr<TParticles> p, const std::string& fileName,
                    const std::string& dataId, const std::string& refSpectra,
                    QWidget* parent = nullptr);
    ~TWbParticleView() override;

    TParticles& Particles() { return *FP; }
    const std::set<int32_t>& Selected() const { return FSelected; }

    // Selects the particles (1-based) in image and table.
    void SelectParticles(const std::set<int32_t>& parts);
    // A click on the image at pixel (x, y) with the current tool: select the particle
    // there, or add / remove the pixel in the chosen class.
    void ImageClick(int x, int y);
    // A dragged rectangle: select the particles in it, or add / remove it as a region.
    void ImageRect(int x1, int y1, int x2, int y2);
    void DeleteSelectedClick();
    void ChangeClassClick();
    void SetTool(TWbPartTool t);
    // The class the tools paint into (1-based).
    int32_t EditClass() const;

    // The file's name, or "<data>_particles" for particles found in a view's data.
    QString Caption() const override;
    bool Modified() const override;
    QUndoStack* UndoStack() override { return FUndo; }
    bool CanSave() const override { return true; }
    bool CanExportCsv() const override { return true; }
    bool SaveAs(const std::string& path, std::string& reason) override;
    bool ExportCsv(const std::string& path, std::string& reason) override;
    std::string SaveExtension() const override { return "txt"; }
    QString StatusText() const override;

private:
    // The controls (tests find them by their object names).
    TWbImageWidget* Image = nullptr;
    QTableView* Table = nullptr;
    QComboBox* CbTool = nullptr;
    QComboBox* CbClass = nullptr;
    QPushButton* BtnDelete = nullptr;
    QPushButton* BtnChangeClass = nullptr;
    TWbParticleModel* Model = nullptr;
    QSortFilterProxyModel* Proxy = nullptr;

    class TEditCommand;
    // Runs edit on the particle list (true when it changed anything) as an undoable step
    // named text.
    void Edit(const QString& text, const std::function<bool()>& edit);
    // The list now is `to`: shows it and tells the table what changed.
    void Restore(const TParticles& to);
    void Edited(int oldCount);
    void Redraw();
    void TableSelectionChanged();

    std::unique_ptr<TParticles> FP;
    std::string FDataId, FRefSpectra;
    std::set<int32_t> FSelected;
    QUndoStack* FUndo = nullptr;
    bool FSyncing = false;
};

}  // namespace velt
