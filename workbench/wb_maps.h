// The Maps action of a cube view: descriptor maps (a set file or descriptor strings) or
// element maps of the cube, computed off the GUI thread and opened as a cube of maps.
#pragma once

#include <QDialog>
#include <string>

#include "analysis/bm_mapfile.h"

class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace velt {

class TRasterCube;
class TWbProgress;

// What the user asks for: a set file, descriptor strings (one a line) or element symbols.
struct TWbMapChoice {
    enum TKind { mkSetFile, mkDescriptors, mkElements } Kind = mkElements;
    std::string SetFile;
    std::string Descriptors;  // one descriptor string a line
    std::string Elements = "Si,Al,Fe,Ca,Mg,Na,Ti,K";
};

// Computes the maps of the choice over cube and writes them to out (ENVI with band names and
// the metadata file beside). progress gets percent done and can cancel. False with the
// reason when the choice is refused or a read or write fails; false with an empty reason
// when cancelled.
bool MakeMapsFile(const TRasterCube& cube, const TWbMapChoice& choice, const std::string& out,
                  TWbProgress& progress, std::string& reason);

// The form that asks what to map.
class TWbMapsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWbMapsDialog(const TWbMapChoice& initial, QWidget* parent = nullptr);
    TWbMapChoice Choice() const;

private:
    // The controls (tests find them by their object names).
    QRadioButton* RbSetFile = nullptr;
    QLineEdit* EdSetFile = nullptr;
    QRadioButton* RbDescriptors = nullptr;
    QPlainTextEdit* EdDescriptors = nullptr;
    QRadioButton* RbElements = nullptr;
    QLineEdit* EdElements = nullptr;
};

}  // namespace velt
