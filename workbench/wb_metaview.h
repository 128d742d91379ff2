// Metadata view: what a ".velt" file says about its cube (sizes, calibration per axis with
// the layer groups, pixel masks, attributes, description), as a tree of named values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "workbench/wb_common.h"

class QTreeWidget;

namespace velt {

class TMetaData;

// One row of the view: a section heading (Name only, Level 0) or a named value below it.
struct TWbMetaRow {
    int Level = 0;
    std::string Name;
    std::string Value;
};

// The rows of the view, section by section: "Sizes", "Calibration" (per axis: its name,
// range of world values and pieces; on the layer axis each group with its layers, range
// and content type), "Pixel masks" (named masks with their pixel counts), "Attributes"
// (named attribute values), "Description" (author, sample, date, file type, protocol).
std::vector<TWbMetaRow> MetaDataRows(const TMetaData& md);

class TWbMetaView : public TWbView {
    Q_OBJECT
public:
    // Shows md (kept by the view), read from the file fileName.
    TWbMetaView(std::unique_ptr<TMetaData> md, const std::string& fileName,
                QWidget* parent = nullptr);
    ~TWbMetaView() override;

    const TMetaData& MetaData() const { return *FMeta; }
    QString StatusText() const override;

private:
    // The controls (tests find them by their object names).
    QTreeWidget* Tree = nullptr;

    std::unique_ptr<TMetaData> FMeta;
};

// Loads the mask file (".imsk") that lies beside a ".velt" or data file with the same base
// name into md, when there is one of md's size; the metadata file itself does not hold
// the mask words. False when there is none or it does not fit.
bool LoadMaskFileBeside(TMetaData& md, const std::string& path);

}  // namespace velt
