// The Maps action: its rule (MakeMapsFile) and its form.
#include "workbench/wb_maps.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "analysis/bm_elemmap.h"
#include "emission/bm_libsdb.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "raster/bm_rastercube.h"
#include "workbench/wb_common.h"
#include "workbench/wb_specview.h"
#include "workbench/wb_task.h"

namespace velt {

namespace {

bool RequestOf(const TWbMapChoice& c, TMapRequest& r, std::string& reason) {
    switch (c.Kind) {
        case TWbMapChoice::mkSetFile:
            r.SetFile = c.SetFile;
            return true;
        case TWbMapChoice::mkDescriptors:
            for (const std::string& line : SplitLines(c.Descriptors))
                if (!Trim(line).empty()) r.Descriptors.push_back(Trim(line));
            if (r.Descriptors.empty()) reason = "no descriptor string was given";
            return !r.Descriptors.empty();
        case TWbMapChoice::mkElements:
            r.Elements = ParseElementList(SameText(Trim(c.Elements), "all") ? "" : c.Elements);
            r.Db = WorkbenchLinesDB();
            if (!r.Db) reason = "the emission-line database was not found";
            return r.Db != nullptr;
    }
    return false;
}

}  // namespace

bool MakeMapsFile(const TRasterCube& cube, const TWbMapChoice& choice, const std::string& out,
                  TWbProgress& progress, std::string& reason) {
    reason.clear();
    try {
        TMapRequest request;
        if (!RequestOf(choice, request, reason)) return false;
        TCubeWalkOptions opt;
        opt.Progress = [&progress](double f) {
            progress.SetPercent(static_cast<int>(100.0 * f));
            return !progress.Cancelled();
        };
        TMapResult maps;
        ComputeMaps(cube, request, opt, maps);
        WriteMaps(out, maps.Maps, maps.Names, &cube.MetaData());
        return true;
    } catch (const EWalkCancelled&) {
        return false;
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
}

TWbMapsDialog::TWbMapsDialog(const TWbMapChoice& initial, QWidget* parent) : QDialog(parent) {
    setObjectName("WbMapsDialog");
    setWindowTitle(TrQ("Maps"));
    RbSetFile = new QRadioButton(TrQ("Descriptor set file"), this);
    RbSetFile->setObjectName("RbSetFile");
    EdSetFile = new QLineEdit(QStr(initial.SetFile), this);
    EdSetFile->setObjectName("EdSetFile");
    auto* browse = new QPushButton(TrQ("Browse..."), this);
    browse->setObjectName("BtnBrowseSetFile");
    RbDescriptors = new QRadioButton(TrQ("Descriptor strings, one a line"), this);
    RbDescriptors->setObjectName("RbDescriptors");
    EdDescriptors = new QPlainTextEdit(QStr(initial.Descriptors), this);
    EdDescriptors->setObjectName("EdDescriptors");
    RbElements =
        new QRadioButton(TrQ("Element scores (symbols separated by commas, or all)"), this);
    RbElements->setObjectName("RbElements");
    EdElements = new QLineEdit(QStr(initial.Elements), this);
    EdElements->setObjectName("EdElements");
    (initial.Kind == TWbMapChoice::mkSetFile       ? RbSetFile
     : initial.Kind == TWbMapChoice::mkDescriptors ? RbDescriptors
                                                   : RbElements)
        ->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(RbSetFile, 0, 0, 1, 2);
    grid->addWidget(EdSetFile, 1, 0);
    grid->addWidget(browse, 1, 1);
    grid->addWidget(RbDescriptors, 2, 0, 1, 2);
    grid->addWidget(EdDescriptors, 3, 0, 1, 2);
    grid->addWidget(RbElements, 4, 0, 1, 2);
    grid->addWidget(EdElements, 5, 0, 1, 2);
    grid->addWidget(buttons, 6, 0, 1, 2);
    ConnectFileBrowse(browse, EdSetFile, RbSetFile, StdStr(TrQ("Descriptor set file")),
                      "(*.spdc);;(*)");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TWbMapChoice TWbMapsDialog::Choice() const {
    TWbMapChoice c;
    c.Kind = RbSetFile->isChecked()       ? TWbMapChoice::mkSetFile
             : RbDescriptors->isChecked() ? TWbMapChoice::mkDescriptors
                                          : TWbMapChoice::mkElements;
    c.SetFile = StdStr(EdSetFile->text());
    c.Descriptors = StdStr(EdDescriptors->toPlainText());
    c.Elements = StdStr(EdElements->text());
    return c;
}

}  // namespace velt
