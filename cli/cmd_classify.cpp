// velt classify and velt pca: a whole cube classified (supervised from a spectra collection
// or the cube's masks, or by k-means) into a class file with its score planes, or turned
// into principal component maps.
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <filesystem>
#include <iostream>

#include "analysis/bm_classfiles.h"
#include "analysis/bm_classify.h"
#include "cli/cli_common.h"
#include "core/bm_metadata.h"
#include "core/bm_metadata_paths.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"

namespace velt::cli {

namespace {

struct TClassifyOpts {
    std::string Cube, Train, Method, Out;
    std::vector<int32_t> Masks;
    double Threshold = 0.0;
    int32_t KMeans = 0, Components = 0;
    uint64_t Seed = 0;
    bool Force = false, Json = false;
};

// The walk's fraction drives a bar of a thousand steps.
class TWalkBar {
public:
    TWalkBar(const TGlobal& g, const std::string& what) : FBar(g, 1000, what) {}
    TCubeWalkOptions Options() {
        TCubeWalkOptions w;
        w.Progress = [this](double f) {
            const auto target = static_cast<size_t>(f * 1000);
            for (; FDone < target && FDone < 1000; ++FDone) FBar.Step();
            return true;
        };
        return w;
    }

private:
    TProgress FBar;
    size_t FDone = 0;
};

size_t Threads(const TGlobal& g) {
    return static_cast<size_t>(g.Threads > 0 ? g.Threads : tbb::this_task_arena::max_concurrency());
}

// The files an output of an ENVI writer replaces: data and header.
std::vector<std::string> EnviFiles(const std::string& path) {
    return {path, ChangeFileExt(path, ".hdr")};
}

// JSON shape (cli/schema/veltrano-classify.schema.json): {"schema", "cube", "output", "scores" (the
// score cube), "method" ("sam", "mindist", "mahalanobis", "ml" or "kmeans"), "threshold", "pixels",
// "unclassified", "classes":
// [{"class", "name", "pixels"}]}; k-means adds "rounds" and "converged".
nlohmann::json Summary(const TClassifyOpts& o, const std::string& method, const TClassImage& img) {
    const std::vector<int64_t> n = img.Counts();
    nlohmann::json classes = nlohmann::json::array();
    for (int32_t k = 1; k <= img.NClasses(); ++k)
        classes.push_back({{"class", k},
                           {"name", img.ClassNames[static_cast<size_t>(k - 1)]},
                           {"pixels", n[static_cast<size_t>(k)]}});
    return {{"cube", o.Cube},       {"output", o.Out},          {"scores", ScoreFileName(o.Out)},
            {"method", method},     {"threshold", o.Threshold}, {"pixels", img.NPixels()},
            {"unclassified", n[0]}, {"classes", classes}};
}

void Print(const nlohmann::json& j) {
    std::cout << j["output"].get<std::string>() << ": " << j["method"].get<std::string>() << ", "
              << j["classes"].size() << " classes, " << j["unclassified"] << " of " << j["pixels"]
              << " pixels unclassified\n";
    for (const auto& c : j["classes"])
        std::cout << "  " << c["class"] << " " << c["name"].get<std::string>() << ": "
                  << c["pixels"] << " pixels\n";
}

TClassImage Supervised(const TGlobal& g, const TClassifyOpts& o, const TRasterCube& cube,
                       const std::vector<int32_t>& layers) {
    TClassifyMethod m = cmSpectralAngle;
    ParseClassifyMethod(o.Method, m);
    TTrainingSet set;
    TWalkBar bar(g, "classify");
    if (!o.Train.empty()) {
        set = TrainingFromCollectionFile(o.Train, cube, layers);
    } else {
        set = TrainingFromMasks(cube, o.Masks, layers, bar.Options());
    }
    const TClassifier c = TrainClassifier(set, m);
    return ClassifyCube(cube, layers, c, o.Threshold, bar.Options());
}

int Classify(const TGlobal& g, const TClassifyOpts& o) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(g));
    TRasterCube cube;
    cube.Open(o.Cube);
    const std::vector<int32_t> layers = UsableLayers(cube);
    if (layers.empty()) throw EInOutError(o.Cube + ": every band is marked bad");
    nlohmann::json j;
    if (o.KMeans > 0) {
        TKMeansOptions km;
        km.K = o.KMeans;
        km.Seed = o.Seed;
        TKMeansResult info;
        TWalkBar bar(g, "k-means");
        const TClassImage img = KMeansCube(cube, layers, km, &info, bar.Options());
        WriteClassFiles(o.Out, img);
        j = Summary(o, "kmeans", img);
        j["rounds"] = info.Rounds;
        j["converged"] = info.Converged;
    } else {
        if (!o.Train.empty()) LayerWavelengths(cube, layers);  // refuses a cube without them
        const TClassImage img = Supervised(g, o, cube, layers);
        WriteClassFiles(o.Out, img);
        j = Summary(o, o.Method, img);
    }
    if (o.Json)
        PrintJson("classify", j);
    else
        Print(j);
    return kExitOk;
}

int RunClassify(const TGlobal& g, const TClassifyOpts& o) {
    TClassifyMethod m;
    const int modes = (o.Train.empty() ? 0 : 1) + (o.Masks.empty() ? 0 : 1) + (o.KMeans ? 1 : 0);
    if (modes != 1) {
        Complain(o.Cube, "give one of --train, --masks and --kmeans");
        return kExitUsage;
    }
    if (o.KMeans == 0 && !ParseClassifyMethod(o.Method, m)) {
        Complain(o.Cube, "--method is one of sam, mindist, mahalanobis, ml");
        return kExitUsage;
    }
    if (o.KMeans != 0 && o.KMeans < 2) {
        Complain(o.Cube, "--kmeans needs two clusters or more");
        return kExitUsage;
    }
    std::vector<std::string> files = EnviFiles(o.Out);
    for (const std::string& f : EnviFiles(ScoreFileName(o.Out))) files.push_back(f);
    if (!MayWrite(files, o.Force)) return kExitFailed;
    try {
        return Classify(g, o);
    } catch (const Exception& e) {
        std::cerr << "velt: " << e.what() << "\n";
        return kExitFailed;
    }
}

// JSON shape (cli/schema/veltrano-pca.schema.json): {"schema", "cube", "output", "components",
// "spectra" (pixels used), "variance": [...], "variance_ratio": [...]}.
int Pca(const TGlobal& g, const TClassifyOpts& o) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(g));
    TRasterCube cube;
    cube.Open(o.Cube);
    const std::vector<int32_t> layers = UsableLayers(cube);
    if (layers.empty()) throw EInOutError(o.Cube + ": every band is marked bad");
    std::vector<float> maps;
    TWalkBar bar(g, "pca");
    const TPcaModel m = PcaCube(cube, layers, o.Components, maps, bar.Options());
    TMat4D out;
    out.Resize(cube.SizeX(), cube.SizeY(), o.Components, 1);
    std::copy(maps.begin(), maps.end(), out.Data());
    TMetaData md;
    md.ResizeContainers(cube.SizeX(), cube.SizeY(), o.Components, 1);
    md.Clear();  // identity calibrations: component j lies at position j of the layer axis
    md.DFileSampleID = "principal components of " + NamePart(o.Cube);
    TEnviWriteOptions opt;
    opt.WavelengthUnits = "";
    for (int32_t j = 1; j <= o.Components; ++j) opt.BandNames.push_back("PC" + std::to_string(j));
    WriteEnviCube(o.Out, out, md, opt);
    const nlohmann::json j = {
        {"cube", o.Cube},
        {"output", o.Out},
        {"components", o.Components},
        {"spectra", m.NSpectra},
        {"variance", std::vector<double>(m.Variance.begin(), m.Variance.end())},
        {"variance_ratio", std::vector<double>(m.VarianceRatio.begin(), m.VarianceRatio.end())}};
    if (o.Json) {
        PrintJson("pca", j);
    } else {
        std::cout << o.Out << ": " << o.Components << " components of " << m.NSpectra
                  << " spectra\n";
        for (int32_t c = 0; c < o.Components; ++c)
            std::cout << "  PC" << c + 1 << ": variance " << m.Variance(c) << " ("
                      << m.VarianceRatio(c) * 100 << " %)\n";
    }
    return kExitOk;
}

int RunPca(const TGlobal& g, const TClassifyOpts& o) {
    std::vector<std::string> files = EnviFiles(o.Out);
    files.push_back(ChangeFileExt(o.Out, ".velt"));
    if (!MayWrite(files, o.Force)) return kExitFailed;
    try {
        return Pca(g, o);
    } catch (const Exception& e) {
        std::cerr << "velt: " << e.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace

TRunner AddClassify(CLI::App& app, const TGlobal& g) {
    auto* sub = app.add_subcommand(
        "classify",
        "Classifies every pixel of a cube: supervised from the classes of a spectra collection "
        "(resampled onto the cube's wavelengths) or from the cube's pixel masks (one class a "
        "mask), or unsupervised by k-means. Writes the class image OUT as an ENVI "
        "classification file and its score planes (one band a class, 0 .. 1) beside it as "
        "OUT_scores. Pixels whose best score is below the threshold, no-data pixels and "
        "pixels with values that are not numbers stay unclassified (class 0); bad bands are "
        "left out.\n"
        "Examples: velt classify road.hdr --train minerals.spc --method sam --threshold 0.8 "
        "-o road_classes.img\n"
        "          velt classify road.hdr --kmeans 5 --seed 1 -o road_kmeans.img");
    auto o = std::make_shared<TClassifyOpts>();
    sub->add_option("CUBE", o->Cube, "the cube")->required();
    sub->add_option("--train", o->Train, "spectra collection whose classes train the classifier");
    sub->add_option("--masks", o->Masks, "pixel masks of the cube (1 .. 32), one class each")
        ->delimiter(',');
    sub->add_option("--method", o->Method, "sam, mindist, mahalanobis or ml")
        ->default_str("sam")
        ->default_val("sam");
    sub->add_option("--threshold", o->Threshold, "smallest best score of a classified pixel")
        ->capture_default_str();
    sub->add_option("--kmeans", o->KMeans, "k-means with K clusters");
    sub->add_option("--seed", o->Seed, "seed of the k-means++ start")->capture_default_str();
    AddOutputOption(*sub, o->Out, "class file to write")->required();
    sub->add_flag("--force", o->Force, "replace existing output files");
    sub->add_flag("--json", o->Json, kJsonHelp + std::string(": the summary"));
    return [o, &g]() { return RunClassify(g, *o); };
}

TRunner AddPca(CLI::App& app, const TGlobal& g) {
    auto* sub = app.add_subcommand(
        "pca",
        "Principal components of the valid pixels of a cube (bad bands left out) as maps: an "
        "ENVI cube of N float32 bands PC1 .. PCN, pixels left out NaN; prints the variances.\n"
        "Example: velt pca road.hdr -n 3 -o road_pca.img");
    auto o = std::make_shared<TClassifyOpts>();
    sub->add_option("CUBE", o->Cube, "the cube")->required();
    sub->add_option("-n,--components", o->Components, "number of components")
        ->required()
        ->check(CLI::PositiveNumber);
    AddOutputOption(*sub, o->Out, "maps to write")->required();
    sub->add_flag("--force", o->Force, "replace existing output files");
    sub->add_flag("--json", o->Json, kJsonHelp + std::string(": the summary"));
    return [o, &g]() { return RunPca(g, *o); };
}

}  // namespace velt::cli
