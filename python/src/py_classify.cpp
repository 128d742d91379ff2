// veltrano.classify, veltrano.kmeans, veltrano.pca and the particles of a class image: the
// classifiers of velt_analysis on cubes and on numpy spectra.
#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/bm_classfiles.h"
#include "analysis/bm_classify.h"
#include "particles/bm_particles.h"
#include "python/src/py_common.h"
#include "python/src/py_modules.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"

namespace velt::py {

namespace {

// Spectra given as numpy: (n, bands) or (h, w, bands), copied row-major.
struct TSpectraIn {
    std::vector<double> Values;
    std::vector<pyb::ssize_t> Shape;  // the shape without the band axis
    int32_t Bands = 0;
    size_t N() const { return Values.size() / static_cast<size_t>(Bands); }
};

TSpectraIn SpectraIn(const pyb::handle& obj, const char* what) {
    pyb::array_t<double, pyb::array::c_style | pyb::array::forcecast> a =
        pyb::array_t<double, pyb::array::c_style | pyb::array::forcecast>::ensure(
            RealArray(obj, what));
    if (a.ndim() != 2 && a.ndim() != 3)
        throw pyb::value_error(std::string(what) + " must be an (n, bands) or (h, w, bands) array");
    TSpectraIn s;
    s.Bands = static_cast<int32_t>(a.shape(a.ndim() - 1));
    if (s.Bands < 1) throw pyb::value_error(std::string(what) + " has no bands");
    for (pyb::ssize_t d = 0; d + 1 < a.ndim(); ++d) s.Shape.push_back(a.shape(d));
    s.Values.assign(a.data(), a.data() + a.size());
    return s;
}

// The training set: a collection (resampled onto wl) or spectra with their labels 1 .. K.
TTrainingSet Training(const pyb::handle& training,
                      const std::optional<std::vector<int32_t>>& labels,
                      const std::optional<std::vector<std::string>>& names, const TDoubleArray& wl,
                      int32_t bands) {
    if (pyb::isinstance<TSpecCollection>(training)) {
        if (wl.empty())
            throw pyb::value_error("a collection trains on a cube or on spectra with wavelengths");
        const auto& coll = training.cast<const TSpecCollection&>();
        return TrainingFromCollection(coll, wl,
                                      coll.VeltFName().empty() ? "collection" : coll.VeltFName());
    }
    if (!labels) throw pyb::value_error("training spectra need their labels (1 .. K)");
    const TSpectraIn s = SpectraIn(training, "training");
    if (s.Bands != bands)
        throw pyb::value_error("training spectra have " + std::to_string(s.Bands) +
                               " bands, the data " + std::to_string(bands));
    if (labels->size() != s.N())
        throw pyb::value_error("labels must hold one class a training spectrum");
    TTrainingSet set;
    set.NBands = bands;
    set.Spectra = s.Values;
    set.Labels = *labels;
    int32_t k = 0;
    for (int32_t l : set.Labels) {
        if (l < 1) throw pyb::value_error("labels are classes 1 .. K");
        k = std::max(k, l);
    }
    for (int32_t c = 1; c <= k; ++c)
        set.ClassNames.push_back(names && static_cast<size_t>(c) <= names->size()
                                     ? (*names)[static_cast<size_t>(c - 1)]
                                     : "class " + std::to_string(c));
    return set;
}

// Classes and scores of an image as numpy: [y, x] int32 and [y, x, K] float32.
pyb::tuple ImageResult(const TClassImage& img) {
    const pyb::ssize_t h = img.H, w = img.W, k = img.NClasses();
    pyb::array_t<int32_t> cls({h, w});
    std::copy(img.Classes.begin(), img.Classes.end(), cls.mutable_data());
    pyb::array_t<float> sc({h, w, k});
    float* o = sc.mutable_data();
    const size_t np = img.NPixels();
    for (size_t p = 0; p < np; ++p)
        for (size_t c = 0; c < static_cast<size_t>(k); ++c) o[p * k + c] = img.Scores[c * np + p];
    return pyb::make_tuple(cls, sc, img.ClassNames);
}

pyb::tuple Classify(const pyb::handle& cube, const pyb::handle& training, const std::string& method,
                    double threshold, std::optional<std::vector<int32_t>> labels,
                    std::optional<std::vector<std::string>> names,
                    std::optional<std::vector<double>> wavelengths) {
    TClassifyMethod m;
    if (!ParseClassifyMethod(method, m))
        throw pyb::value_error("method is one of 'sam', 'mindist', 'mahalanobis', 'ml'");
    if (pyb::isinstance<TRasterCube>(cube)) {
        const auto& c = cube.cast<const TRasterCube&>();
        const std::vector<int32_t> layers = UsableLayers(c);
        const bool coll = pyb::isinstance<TSpecCollection>(training);
        const TDoubleArray wl = coll ? LayerWavelengths(c, layers) : TDoubleArray{};
        const TTrainingSet set =
            Training(training, labels, names, wl, static_cast<int32_t>(layers.size()));
        TClassImage img;
        {
            pyb::gil_scoped_release unlocked;
            img = ClassifyCube(c, layers, TrainClassifier(set, m), threshold);
        }
        return ImageResult(img);
    }
    const TSpectraIn x = SpectraIn(cube, "cube");
    const TDoubleArray wl = wavelengths ? *wavelengths : TDoubleArray{};
    if (!wl.empty() && wl.size() != static_cast<size_t>(x.Bands))
        throw pyb::value_error("wavelengths must hold one value a band");
    const TTrainingSet set = Training(training, labels, names, wl, x.Bands);
    std::vector<pyb::ssize_t> shape = x.Shape;
    pyb::array_t<int32_t> cls(shape);
    shape.push_back(static_cast<pyb::ssize_t>(set.ClassNames.size()));
    pyb::array_t<double> sc(shape);
    int32_t* co = cls.mutable_data();
    double* so = sc.mutable_data();
    {
        pyb::gil_scoped_release unlocked;
        const TClassifier c = TrainClassifier(set, m);
        ClassifySpectra(c, x.Values.data(), x.N(), nullptr, threshold, co, so);
    }
    return pyb::make_tuple(cls, sc, set.ClassNames);
}

pyb::tuple KMeans(const pyb::handle& cube, int32_t k, uint64_t seed, int32_t maxRounds,
                  std::optional<Eigen::MatrixXd> init) {
    if (k < 2) throw pyb::value_error("k-means needs two clusters or more");
    if (pyb::isinstance<TRasterCube>(cube)) {
        if (init) throw pyb::value_error("init is taken for spectra in memory only");
        const auto& c = cube.cast<const TRasterCube&>();
        TKMeansOptions o;
        o.K = k;
        o.Seed = seed;
        o.MaxRounds = maxRounds;
        TKMeansResult info;
        TClassImage img;
        {
            pyb::gil_scoped_release unlocked;
            img = KMeansCube(c, UsableLayers(c), o, &info);
        }
        const pyb::tuple t = ImageResult(img);
        return pyb::make_tuple(t[0], info.Centres, t[1]);
    }
    const TSpectraIn x = SpectraIn(cube, "cube");
    if (init && (init->rows() != k || init->cols() != x.Bands))
        throw pyb::value_error("init must be a (k, bands) array");
    pyb::array_t<int32_t> cls(x.Shape);
    std::vector<pyb::ssize_t> shape = x.Shape;
    shape.push_back(k);
    pyb::array_t<double> sc(shape);
    int32_t* co = cls.mutable_data();
    double* so = sc.mutable_data();
    TKMeansResult r;
    {
        pyb::gil_scoped_release unlocked;
        const Eigen::MatrixXd start =
            init ? *init : KMeansPlusPlus(x.Values.data(), x.N(), x.Bands, k, seed);
        std::vector<int32_t> labels;
        r = KMeansLloyd(x.Values.data(), x.N(), x.Bands, start, maxRounds, labels);
        std::vector<std::string> names;
        for (int32_t c = 1; c <= k; ++c) names.push_back("cluster " + std::to_string(c));
        // Scores as for a cube: the minimum-distance scores of the clusters.
        std::vector<int32_t> valid;
        std::vector<double> spectra;
        for (size_t p = 0; p < labels.size(); ++p)
            if (labels[p] > 0) valid.push_back(labels[p]);
        for (size_t p = 0; p < labels.size(); ++p)
            if (labels[p] > 0)
                spectra.insert(spectra.end(),
                               x.Values.begin() + static_cast<std::ptrdiff_t>(p * x.Bands),
                               x.Values.begin() + static_cast<std::ptrdiff_t>((p + 1) * x.Bands));
        const TClassifier c = ClassifierFromMeans(r.Centres, names, spectra.data(), valid);
        ClassifySpectra(c, x.Values.data(), x.N(), nullptr, 0.0, co, so);
    }
    return pyb::make_tuple(cls, r.Centres, sc);
}

void RequireComponents(int32_t n, size_t bands) {
    if (n < 1 || static_cast<size_t>(n) > bands)
        throw pyb::value_error("n must lie in 1 .. " + std::to_string(bands) +
                               " (the bands), got " + std::to_string(n));
}

pyb::dict Pca(const pyb::handle& cube, int32_t n) {
    TPcaModel m;
    pyb::array_t<double> scores;
    if (pyb::isinstance<TRasterCube>(cube)) {
        const auto& c = cube.cast<const TRasterCube&>();
        const std::vector<int32_t> layers = UsableLayers(c);
        RequireComponents(n, layers.size());
        std::vector<float> maps;
        {
            pyb::gil_scoped_release unlocked;
            m = PcaCube(c, layers, n, maps);
        }
        const pyb::ssize_t h = c.SizeY(), w = c.SizeX();
        scores = pyb::array_t<double>({h, w, static_cast<pyb::ssize_t>(n)});
        double* o = scores.mutable_data();
        const size_t np = static_cast<size_t>(h * w);
        for (size_t p = 0; p < np; ++p)
            for (size_t j = 0; j < static_cast<size_t>(n); ++j) o[p * n + j] = maps[j * np + p];
    } else {
        const TSpectraIn x = SpectraIn(cube, "cube");
        RequireComponents(n, static_cast<size_t>(x.Bands));
        std::vector<pyb::ssize_t> shape = x.Shape;
        shape.push_back(n);
        scores = pyb::array_t<double>(shape);
        double* o = scores.mutable_data();
        pyb::gil_scoped_release unlocked;
        m = PcaOfSpectra(x.Values.data(), x.N(), x.Bands, n);
        PcaProject(m, x.Values.data(), x.N(), o);
    }
    pyb::dict d;
    d["scores"] = scores;
    d["components"] = m.Components;
    d["mean"] = m.Mean;
    d["variance"] = m.Variance;
    d["variance_ratio"] = m.VarianceRatio;
    return d;
}

// A class image from numpy: classes [y, x] (0 .. K) and scores [y, x, K].
TClassImage ImageIn(const pyb::handle& classesObj, const pyb::handle& scoresObj,
                    std::optional<std::vector<std::string>> names) {
    auto cls =
        pyb::array_t<int32_t, pyb::array::c_style | pyb::array::forcecast>::ensure(classesObj);
    auto sc = pyb::array_t<float, pyb::array::c_style | pyb::array::forcecast>::ensure(scoresObj);
    if (!cls || cls.ndim() != 2) throw pyb::value_error("classes must be a [y, x] image");
    if (!sc || sc.ndim() != 3 || sc.shape(0) != cls.shape(0) || sc.shape(1) != cls.shape(1))
        throw pyb::value_error("scores must be a [y, x, K] array of the classes' size");
    TClassImage img;
    img.H = static_cast<int32_t>(cls.shape(0));
    img.W = static_cast<int32_t>(cls.shape(1));
    const auto k = static_cast<size_t>(sc.shape(2));
    for (size_t c = 1; c <= k; ++c)
        img.ClassNames.push_back(names && c <= names->size() ? (*names)[c - 1]
                                                             : "class " + std::to_string(c));
    img.Classes.assign(cls.data(), cls.data() + cls.size());
    const size_t np = img.NPixels();
    img.Scores.resize(np * k);
    for (size_t p = 0; p < np; ++p)
        for (size_t c = 0; c < k; ++c) img.Scores[c * np + p] = sc.data()[p * k + c];
    return img;
}

std::shared_ptr<TParticles> ClassParticles(const pyb::handle& classes, const pyb::handle& scores,
                                           std::optional<std::vector<std::string>> names,
                                           std::vector<int32_t> which, int32_t minSize) {
    const TClassImage img = ImageIn(classes, scores, std::move(names));
    auto p = std::make_shared<TParticles>();
    pyb::gil_scoped_release unlocked;
    ParticlesFromClasses(img, which, minSize, *p, "classes");
    return p;
}

}  // namespace

void RegisterClassify(pyb::module_& m) {
    m.def("classify", &Classify, pyb::arg("cube"), pyb::arg("training"), pyb::arg("method") = "sam",
          pyb::arg("threshold") = 0.0, pyb::arg("labels") = pyb::none(),
          pyb::arg("class_names") = pyb::none(), pyb::arg("wavelengths") = pyb::none(), R"doc(
Supervised classification of a cube or of spectra.

Parameters
----------
cube : Cube or array_like
    A Cube (every pixel, bad bands left out) or spectra (n, bands) or (h, w, bands).
training : SpectraCollection or array_like
    A collection (its classes; items resampled onto the cube's wavelengths, or onto
    wavelengths for spectra) or an (n, bands) array of training spectra.
method : {'sam', 'mindist', 'mahalanobis', 'ml'}, default 'sam'
    The classifier.
threshold : float, default 0.0
    Pixels scoring below it get class 0.
labels : sequence of int, optional
    Class 1 .. K of each training spectrum (needed for an array).
class_names : sequence of str, optional
    Names of the classes 1 .. K of training spectra.
wavelengths : sequence of float, optional
    One per band of spectra, to resample a collection onto.

Returns
-------
classes : numpy.ndarray
    int32 0 .. K in the data's shape ([y, x] for a cube; 0 below threshold, for no-data
    and non-finite pixels).
scores : numpy.ndarray
    0 .. 1, the data's shape with a last axis of K classes.
class_names : list of str

Raises
------
ValueError
    For an unknown method, labels missing or not fitting, or bands that differ.)doc");
    m.def("kmeans", &KMeans, pyb::arg("cube"), pyb::arg("k"), pyb::arg("seed") = 0,
          pyb::arg("max_rounds") = 100, pyb::arg("init") = pyb::none(), R"doc(
k-means clustering of a cube or of spectra.

k-means++ from seed (or the given centres), then Lloyd rounds until no class changes or
max_rounds.

Parameters
----------
cube : Cube or array_like
    A Cube or spectra (n, bands) or (h, w, bands).
k : int
    Number of clusters, 2 or more.
seed : int, default 0
    Seed of k-means++.
max_rounds : int, default 100
    Largest number of Lloyd rounds.
init : array_like, optional
    (k, bands) start centres (spectra only).

Returns
-------
classes : numpy.ndarray
    int32 1 .. k in the data's shape (0 for pixels left out).
centres : numpy.ndarray
    (k, bands).
scores : numpy.ndarray
    The data's shape with a last axis of k: the minimum-distance scores of the clusters.

Raises
------
ValueError
    For k below 2, or init of another shape or given with a Cube.)doc");
    m.def("pca", &Pca, pyb::arg("cube"), pyb::arg("n"), R"doc(
Principal components of a cube's valid pixels or of spectra.

Parameters
----------
cube : Cube or array_like
    A Cube or spectra (n, bands) or (h, w, bands).
n : int
    Number of components.

Returns
-------
dict
    'scores' (the data's shape with a last axis of n; NaN for pixels left out),
    'components' (n, bands), 'mean', 'variance' and 'variance_ratio'.

Raises
------
ValueError
    For n outside 1 .. bands (before any work).)doc");
    m.def("class_particles", &ClassParticles, pyb::arg("classes"), pyb::arg("scores"),
          pyb::arg("class_names") = pyb::none(), pyb::arg("which") = std::vector<int32_t>{},
          pyb::arg("min_size") = 1, R"doc(
Particles of a class image, as classify gives it.

Parameters
----------
classes : array_like
    int [y, x] classes 0 .. K.
scores : array_like
    [y, x, K] scores.
class_names : sequence of str, optional
    Names of the classes 1 .. K.
which : sequence of int, default []
    The classes that become particle classes (all when empty).
min_size : int, default 1
    Smallest particle in pixels.

Returns
-------
Particles
    One particle class per chosen class, each particle's relevance the mean score of its
    pixels.

Raises
------
ValueError
    For classes and scores whose shapes do not fit.)doc");
    m.def(
        "save_classes",
        [](const TPathArg& path, const pyb::handle& classes, const pyb::handle& scores,
           std::optional<std::vector<std::string>> names) {
            const TClassImage img = ImageIn(classes, scores, std::move(names));
            pyb::gil_scoped_release unlocked;
            WriteClassFiles(path.string(), img);
        },
        pyb::arg("path"), pyb::arg("classes"), pyb::arg("scores"),
        pyb::arg("class_names") = pyb::none(),
        R"doc(
Writes the ENVI classification file and its score planes beside it, as velt classify does.

Parameters
----------
path : str or os.PathLike
    The classification file; each file is replaced atomically.
classes : array_like
    int [y, x] classes 0 .. K.
scores : array_like
    [y, x, K] scores.
class_names : sequence of str, optional
    Names of the classes 1 .. K.

Returns
-------
None

Raises
------
ValueError
    For classes and scores whose shapes do not fit.
OSError
    When a file cannot be written (the previous file then stays).)doc");
}

}  // namespace velt::py
