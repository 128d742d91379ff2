// Unit commdata: the environment start-up sequence and its finalisation.
#include "startup/commdata.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/bm_metadata.h"
#include "descriptors/bm_specdesc.h"
#include "emission/bm_libsdb.h"
#include "particles/bm_particles.h"
#include "platform/dataobjects.h"
#include "platform/datetime.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/gui/presenter.h"
#include "platform/registry.h"
#include "spectra/bm_speccoll.h"
#include "startup/commdata_branding.h"
#include "startup/commdata_custgui.h"
#include "startup/commdata_env.h"
#include "startup/commdata_home.h"
#include "startup/commdata_lang.h"
#include "startup/commdata_logs.h"
#include "uitext/msgdialogs.h"

namespace velt {
namespace fs = std::filesystem;

bool AlwaysUse32Bit = false;
TMat4D* DataCube = nullptr;
T2DArrayStack* ArrayStack = nullptr;
TSpecCollection* SpecColl = nullptr;
TMetaData* MetaData = nullptr;
TParticles* Particles = nullptr;
TSpdcSet* SpdcSet = nullptr;
TDataTable* DataTable = nullptr;
TSpdc* Spdc = nullptr;
TCustGUIProps* CustGUIProps = nullptr;
TSLine* SLine = nullptr;
TLibsDB* LibsDB = nullptr;

namespace {

bool gInitialised = false;

void ShowError(const std::string& text) { MessageDialog(text, mtError, MsgDlgButtons({mbOK}), 0); }

// One directory of the environment, as the start-up settles it.
struct TDirSetting {
    std::string* Dir;
    std::string_view RegName;
    std::string (*Default)();
    const char* FailMsg;  // shown when the directory cannot be created
    const char* Caption;  // of the directory question; nullptr: the program ends instead
    bool WithSubdirs;     // the working directory gets its standard subdirectories
};

// The working directory's standard subdirectories.
void CreateWorkSubdirs(const std::string& dir) {
    for (const char* sub : {"spdcs", "cmaps", "tdts", "colormaps"}) {
        std::error_code ec;
        fs::create_directories(fs::path(dir) / sub, ec);
    }
}

// Asks the user for a replacement of a directory that cannot be used. False when the user
// cancels.
bool ReselectDirectory(const TDirSetting& s) {
    std::string chosen = *s.Dir;
    if (!AskFolder(chosen, TranslateText(s.Caption), *s.Dir)) return false;
    *s.Dir = IncludeTrailingPathDelimiter(chosen);
    RegWriteString(RegKeyVeltrano, s.RegName, *s.Dir);
    if (s.WithSubdirs) CreateWorkSubdirs(*s.Dir);
    return true;
}

// Reads, defaults, creates and, where it cannot be created, replaces one directory.
bool SettleDirectory(const TDirSetting& s) {
    std::string value = RegReadString(RegKeyVeltrano, s.RegName);
    if (value.empty()) {
        value = s.Default();
        RegWriteString(RegKeyVeltrano, s.RegName, value);
    }
    *s.Dir = IncludeTrailingPathDelimiter(value);  // in memory only; the registry keeps its text
    std::error_code ec;
    fs::create_directories(*s.Dir, ec);  // with all missing parents; nothing when it exists
    if (fs::is_directory(*s.Dir, ec)) return true;
    ShowError(TranslateText(s.FailMsg, {*s.Dir}));
    return s.Caption != nullptr && ReselectDirectory(s);
}

void CheckHomeDirectory() {
    HomeReadOnly = !DirectoryWriteTest(HomeDir);
    if (HomeReadOnly)
        MessageDialog("Home directory \"" + HomeDir +
                          "\" is read-only. This may cause problems when updating Veltrano.",
                      mtWarning, MsgDlgButtons({mbOK}), 0);
}

void LoadEmissionLineDatabase() {
    LibsDB = new TLibsDB();
    OESLinesDB = RegReadString(RegKeyVeltrano, RegValOESLinesDB);
    if (OESLinesDB.empty()) OESLinesDB = DefaultOESLinesDB();
    if (!fs::exists(OESLinesDB)) {
        LogError("KT202209150804", "MSG_LIBSDB_NOT_FOUND", "Error=0 File: " + OESLinesDB, false,
                 Now());
        OESLinesDB.clear();  // the registry keeps its value
        return;
    }
    RegWriteString(RegKeyVeltrano, RegValOESLinesDB, OESLinesDB);
    int32_t res = 0;
    try {
        res = LibsDB->Load(OESLinesDB);
    } catch (const Exception&) {
        res = -1;  // a file that exists but cannot be read
    }
    if (res < 0)
        LogError("KT202208140934", "MSG_CANNOT_LOAD_LIBSDB",
                 "Error=" + std::to_string(res) + " File: " + OESLinesDB, false, Now());
}

}  // namespace

std::string ExecutableDir(const char* argv0) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        exe = fs::absolute(fs::path(argv0 ? argv0 : ""), ec);
        if (ec) return {};
    }
    return IncludeTrailingPathDelimiter(exe.parent_path().string());
}

bool DirectoryWriteTest(const std::string& dir) {
    const std::string name = dir + "$$$.$$$";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fputs("12345", f) >= 0 && std::fflush(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    std::remove(name.c_str());
    return ok;
}

bool InitCommData(const char* argv0) {
    return RunStartupSequence(HomeDirFor(ExecutableDir(argv0)));
}

bool RunStartupSequence(const std::string& homeDir) {
    if (gInitialised) return true;  // runs once per process
    gInitialised = true;

    // 1. The global data objects.
    DataCube = new TMat4D();
    ArrayStack = new T2DArrayStack();
    SpecColl = new TSpecCollection();
    MetaData = new TMetaData();
    Particles = new TParticles();
    SpdcSet = new TSpdcSet();
    DataTable = new TDataTable();
    Spdc = new TSpdc();

    // 2. - 5. Settings, colour tables, customisation, recent files.
    SetDefaultSettings();
    AlwaysUse32Bit = false;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    BuildIndexColors();
    CustGUIProps = new TCustGUIProps();
    try {
        LoadLastFiles();
    } catch (const EConvertError& e) {
        ShowError(e.what());
    }
    SetCycleColors();
    SpdcSet->Clear();
    SLine = new TSLine();

    // 6. Home directory and its write test.
    HomeDir = IncludeTrailingPathDelimiter(homeDir);
    CheckHomeDirectory();

    // 7. Branding and customisation.
    if (!LoadBranding(*CustGUIProps)) return false;

    // 8. Translation engine and language.
    Babelfish = new TBabelfish2000(CustGUIProps->CustCaption);
    ChooseLanguageAndLoad(*Babelfish);
    SetMessageTranslator(TranslateText);
    InstallHelpKeywordHandler();

    // 9. Directories, in this order; ScratchDir's default depends on WorkDir.
    const TDirSetting dirs[] = {
        {&WorkDir, RegValWorkDir, DefaultWorkDir, "MSG_WORKDIR_READONLY", "MSG_selectworkingdir",
         true},
        {&DBDir, RegValDBDir, DefaultDBDir, "MSG_DBDIR_READONLY", "MSG_SELECTDBDIR", false},
        {&ScratchDir, RegValScratchDir, DefaultScratchDir, "MSG_SCRATCHDIR_READONLY",
         "MSG_selectworkingdir", false},
        {&ScriptDir, RegValScriptDir, DefaultScriptDir, "MSG_SCRIPTDIR_READONLY", nullptr, false},
    };
    for (const TDirSetting& d : dirs)
        if (!SettleDirectory(d)) return false;

    // 10. Working-directory write test; the newly chosen directory is not tested again.
    WorkDirReselected = false;
    if (!DirectoryWriteTest(WorkDir)) {
        WorkDirReselected = true;
        ShowError(TranslateText("MSG_WORKDIR_READONLY", {WorkDir}));
        if (!ReselectDirectory(dirs[0])) return false;
    }

    // 11. - 15. Line descriptors (current directory), palettes, marked colours, error log,
    // emission-line database.
    ReadLibsSpdcFile("libs_spdc.txt");
    LoadColorMapList();
    LoadMarkedColors();
    LoadErrorLog();
    LoadEmissionLineDatabase();
    return true;
}

void DoneCommData() {
    delete LibsDB;
    LibsDB = nullptr;
    SetMessageTranslator(nullptr);
    delete Babelfish;
    Babelfish = nullptr;
    delete SLine;
    SLine = nullptr;
    delete CustGUIProps;
    CustGUIProps = nullptr;
    delete Spdc;
    Spdc = nullptr;
    delete DataTable;
    DataTable = nullptr;
    delete SpdcSet;
    SpdcSet = nullptr;
    delete Particles;
    Particles = nullptr;
    delete MetaData;
    MetaData = nullptr;
    delete SpecColl;
    SpecColl = nullptr;
    delete ArrayStack;
    ArrayStack = nullptr;
    delete DataCube;
    DataCube = nullptr;
    LastFiles.clear();
    ColorMapList.clear();
    gInitialised = false;
}

}  // namespace velt
