// The Classify action of a cube view: supervised classes from the cube's pixel masks (one
// mask, one class) or a spectra collection's classes, or k-means clusters, computed off the GUI
// thread, written as a class file with its score planes, shown in their lookup colours over the
// band; particles of a class.
#pragma once

#include <QDialog>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/bm_classify.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

namespace velt {

class TRasterCube;
class TWbProgress;

// What the user asks for.
struct TWbClassifyChoice {
    enum TKind { ckMasks, ckCollection, ckKMeans } Kind = ckKMeans;
    TClassifyMethod Method = cmSpectralAngle;
    std::vector<int32_t> Masks;  // the training masks (1 .. 32), one class each
    std::string Collection;      // the training collection file (its classes)
    double Threshold = 0.0;      // a pixel whose best score is below stays class 0
    int32_t K = 4;               // k-means clusters
    uint64_t Seed = 1;           // k-means++ start
};

// Classifies the cube as the choice says and writes the class file out with its score
// planes. progress gets percent done and can cancel. False with the reason when refused or
// a read or write fails; false with an empty reason when cancelled.
bool MakeClassFile(const TRasterCube& cube, const TWbClassifyChoice& choice, const std::string& out,
                   TWbProgress& progress, TClassImage& img, std::string& reason);

// The class image in its lookup colours (class 0 transparent), one image pixel a data pixel.
QImage ClassOverlay(const TClassImage& img);

// The form that asks how to classify; masks lists the cube's masks (number, name).
class TWbClassifyDialog : public QDialog {
    Q_OBJECT
public:
    TWbClassifyDialog(const TWbClassifyChoice& initial,
                      const std::vector<std::pair<int32_t, std::string>>& masks,
                      QWidget* parent = nullptr);
    TWbClassifyChoice Choice() const;

private:
    // The controls (tests find them by their object names).
    QRadioButton* RbMasks = nullptr;
    QListWidget* LstMasks = nullptr;
    QRadioButton* RbCollection = nullptr;
    QLineEdit* EdCollection = nullptr;
    QComboBox* CbMethod = nullptr;
    QDoubleSpinBox* EdThreshold = nullptr;
    QRadioButton* RbKMeans = nullptr;
    QSpinBox* EdK = nullptr;
    QSpinBox* EdSeed = nullptr;
};

}  // namespace velt
