// The Classify action: its rule (MakeClassFile), the class overlay and the form.
#include "workbench/wb_classify.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "analysis/bm_classfiles.h"
#include "raster/bm_rastercube.h"
#include "workbench/wb_common.h"
#include "workbench/wb_task.h"

namespace velt {

bool MakeClassFile(const TRasterCube& cube, const TWbClassifyChoice& choice, const std::string& out,
                   TWbProgress& progress, TClassImage& img, std::string& reason) {
    reason.clear();
    TCubeWalkOptions walk;
    walk.Progress = [&progress](double f) {
        progress.SetPercent(static_cast<int>(100.0 * f));
        return !progress.Cancelled();
    };
    try {
        const std::vector<int32_t> layers = UsableLayers(cube);
        if (choice.Kind == TWbClassifyChoice::ckKMeans) {
            TKMeansOptions opt;
            opt.K = choice.K;
            opt.Seed = choice.Seed;
            img = KMeansCube(cube, layers, opt, nullptr, walk);
        } else {
            const TTrainingSet set =
                choice.Kind == TWbClassifyChoice::ckCollection
                    ? TrainingFromCollectionFile(choice.Collection, cube, layers)
                    : TrainingFromMasks(cube, choice.Masks, layers, walk);
            const TClassifier c = TrainClassifier(set, choice.Method);
            img = ClassifyCube(cube, layers, c, choice.Threshold, walk);
        }
        WriteClassFiles(out, img);
        return true;
    } catch (const EWalkCancelled&) {
        return false;
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
}

QImage ClassOverlay(const TClassImage& img) {
    QImage o(img.W, img.H, QImage::Format_ARGB32);
    o.fill(Qt::transparent);
    for (int32_t y = 0; y < img.H; ++y)
        for (int32_t x = 0; x < img.W; ++x) {
            const int32_t k = img.Classes[static_cast<size_t>(y) * static_cast<size_t>(img.W) +
                                          static_cast<size_t>(x)];
            if (k <= 0) continue;
            const auto c = ClassLookupColor(k);
            o.setPixel(x, y, qRgba(c[0], c[1], c[2], 200));
        }
    return o;
}

TWbClassifyDialog::TWbClassifyDialog(const TWbClassifyChoice& initial,
                                     const std::vector<std::pair<int32_t, std::string>>& masks,
                                     QWidget* parent)
    : QDialog(parent) {
    setObjectName("WbClassifyDialog");
    setWindowTitle(TrQ("Classify"));
    RbMasks = new QRadioButton(TrQ("Trained on pixel masks (one mask, one class)"), this);
    RbMasks->setObjectName("RbMasks");
    LstMasks = new QListWidget(this);
    LstMasks->setObjectName("LstMasks");
    for (const auto& [k, name] : masks) {
        auto* it = new QListWidgetItem(QString("[%1] %2").arg(k).arg(QStr(name)), LstMasks);
        it->setData(Qt::UserRole, k);
        it->setCheckState(std::count(initial.Masks.begin(), initial.Masks.end(), k) > 0
                              ? Qt::Checked
                              : Qt::Unchecked);
    }
    RbCollection = new QRadioButton(TrQ("Trained on a spectra collection (its classes)"), this);
    RbCollection->setObjectName("RbCollection");
    EdCollection = new QLineEdit(QStr(initial.Collection), this);
    EdCollection->setObjectName("EdCollection");
    auto* browse = new QPushButton(TrQ("Browse..."), this);
    browse->setObjectName("BtnBrowseCollection");
    ConnectFileBrowse(browse, EdCollection, RbCollection, StdStr(TrQ("Training collection")), "");
    auto* collection = new QHBoxLayout;
    collection->addWidget(EdCollection, 1);
    collection->addWidget(browse);
    CbMethod = new QComboBox(this);
    CbMethod->setObjectName("CbMethod");
    for (TClassifyMethod m : {cmSpectralAngle, cmMinDistance, cmMahalanobis, cmMaxLikelihood})
        CbMethod->addItem(ClassifyMethodName(m), static_cast<int>(m));
    CbMethod->setCurrentIndex(static_cast<int>(initial.Method));
    EdThreshold = new QDoubleSpinBox(this);
    EdThreshold->setObjectName("EdThreshold");
    EdThreshold->setRange(0.0, 1.0);
    EdThreshold->setDecimals(3);
    EdThreshold->setSingleStep(0.05);
    EdThreshold->setValue(initial.Threshold);
    RbKMeans = new QRadioButton(TrQ("Clusters (k-means)"), this);
    RbKMeans->setObjectName("RbKMeans");
    EdK = new QSpinBox(this);
    EdK->setObjectName("EdK");
    EdK->setRange(2, 255);
    EdK->setValue(initial.K);
    EdSeed = new QSpinBox(this);
    EdSeed->setObjectName("EdSeed");
    EdSeed->setRange(0, 1 << 30);
    EdSeed->setValue(static_cast<int>(initial.Seed));
    QRadioButton* chosen = RbKMeans;
    if (initial.Kind == TWbClassifyChoice::ckMasks && !masks.empty()) chosen = RbMasks;
    if (initial.Kind == TWbClassifyChoice::ckCollection) chosen = RbCollection;
    chosen->setChecked(true);
    RbMasks->setEnabled(!masks.empty());
    auto* supervised = new QFormLayout;
    supervised->addRow(TrQ("Method:"), CbMethod);
    supervised->addRow(TrQ("Smallest score of a class:"), EdThreshold);
    auto* clusters = new QFormLayout;
    clusters->addRow(TrQ("Clusters:"), EdK);
    clusters->addRow(TrQ("Seed:"), EdSeed);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(RbMasks);
    lay->addWidget(LstMasks);
    lay->addWidget(RbCollection);
    lay->addLayout(collection);
    lay->addLayout(supervised);
    lay->addWidget(RbKMeans);
    lay->addLayout(clusters);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TWbClassifyChoice TWbClassifyDialog::Choice() const {
    TWbClassifyChoice c;
    c.Kind = RbMasks->isChecked()        ? TWbClassifyChoice::ckMasks
             : RbCollection->isChecked() ? TWbClassifyChoice::ckCollection
                                         : TWbClassifyChoice::ckKMeans;
    c.Collection = EdCollection->text().toStdString();
    c.Method = static_cast<TClassifyMethod>(CbMethod->currentData().toInt());
    for (int i = 0; i < LstMasks->count(); ++i)
        if (LstMasks->item(i)->checkState() == Qt::Checked)
            c.Masks.push_back(LstMasks->item(i)->data(Qt::UserRole).toInt());
    c.Threshold = EdThreshold->value();
    c.K = EdK->value();
    c.Seed = static_cast<uint64_t>(EdSeed->value());
    return c;
}

}  // namespace velt
