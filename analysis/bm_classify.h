// Pixel classifiers: supervised (spectral angle, minimum distance, Mahalanobis, Gaussian
// maximum likelihood) trained from a spectra collection's classes or from a cube's pixel
// masks, unsupervised k-means, and principal components; on blocks of spectra and on whole
// cubes walked in tiles.
//
// Scores lie in 0 .. 1 per class, larger is better; a pixel takes the class of its best
// score, or class 0 (unclassified) when that score is below the threshold, when it is a
// pixel of the cube's no-data or when one of its values in the layers used is not finite
// (its scores are then NaN). Classes are numbered 1 .. K.
//
//   spectral angle     1 - a / (pi/2), a the angle between pixel and class mean (0 .. pi)
//                      clamped at 0 for angles beyond pi/2
//   minimum distance   exp(-d^2 / 2), d = |x - m| / s with one scale s for all classes (so
//                      the best score is the nearest mean): s is the root mean square
//                      distance of the training spectra from their class means per degree
//                      of freedom, sqrt(sum |x_i - m_c|^2 / (N - K)); when that is 0 (one
//                      spectrum a class) half the smallest distance between two class means
//   Mahalanobis        exp(-d^2 / 2), d^2 = (x - m)' S^-1 (x - m), S the pooled
//                      within-class covariance (sum of the classes' scatter / (N - K))
//   maximum likelihood posterior of the class under Gaussian classes with their own
//                      covariance (n - 1 denominator) and equal priors; the scores sum to 1
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bm_tiles.h"
#include "platform/containers.h"

namespace velt {

class TRasterCube;
class TSpecCollection;

enum TClassifyMethod : uint8_t { cmSpectralAngle, cmMinDistance, cmMahalanobis, cmMaxLikelihood };

// "sam", "mindist", "mahalanobis", "ml"; false for any other text.
bool ParseClassifyMethod(std::string_view text, TClassifyMethod& method);
const char* ClassifyMethodName(TClassifyMethod method);

// Training spectra on the axis of the layers a classifier uses.
struct TTrainingSet {
    int32_t NBands = 0;
    // Spectra[i * NBands + b]: band b of spectrum i.
    std::vector<double> Spectra;
    // Class of spectrum i, 1 .. ClassNames.size().
    std::vector<int32_t> Labels;
    std::vector<std::string> ClassNames;
    // The file (or "training data") that messages name.
    std::string Source = "training data";
    size_t NSpectra() const { return Labels.size(); }
};

// The layers of a cube a classifier reads: 1 .. SizeL without its bad bands ("bbl" 0).
std::vector<int32_t> UsableLayers(const TRasterCube& cube);

// Wavelengths of those layers (the cube's calibration); EInOutError naming the cube's file
// when it has no wavelengths.
TDoubleArray LayerWavelengths(const TRasterCube& cube, const std::vector<int32_t>& layers);

// The items of a collection resampled by linear interpolation onto the wavelengths wl; one
// class per class number that an item carries, numbered 1 .. K in ascending class number,
// named by the collection's class names. EInOutError naming source (the collection's file)
// when the collection has no calibration, no items or items of one class only, or an item
// (named by its caption and index) does not cover wl or holds a value that is not finite.
TTrainingSet TrainingFromCollection(const TSpecCollection& coll, const TDoubleArray& wl,
                                    const std::string& source);

// The same from the collection file `file` onto the wavelengths of the cube's layers:
// EInOutError naming the file when it is missing or no collection, and as above.
TTrainingSet TrainingFromCollectionFile(const std::string& file, const TRasterCube& cube,
                                        const std::vector<int32_t>& layers);

// Training spectra from the cube's pixel masks (the masks of cube.MetaData(), 1 .. 32): one
// class per mask, named by the mask's name ("mask N" when unnamed), holding the pixels
// whose bit is set and which are neither no-data nor hold a value that is not finite in
// the layers. Empty, repeated or out-of-range masks are refused with EInOutError naming the
// cube's file before anything is read.
TTrainingSet TrainingFromMasks(const TRasterCube& cube, const std::vector<int32_t>& masks,
                               const std::vector<int32_t>& layers,
                               const TCubeWalkOptions& walk = {});

// A trained supervised classifier (or k-means centres used as one).
struct TClassifier {
    TClassifyMethod Method = cmSpectralAngle;
    std::vector<std::string> ClassNames;
    Eigen::MatrixXd Means;  // K x bands
    double Scale = 1.0;     // minimum distance: the distance unit s
    // Mahalanobis: one entry, the inverse of the Cholesky factor of the pooled covariance;
    // maximum likelihood: one per class. d^2 = |W (x - m)|^2.
    std::vector<Eigen::MatrixXd> Whiten;
    std::vector<double> LogDet;  // maximum likelihood: log det of each class covariance
    int32_t NClasses() const { return static_cast<int32_t>(Means.rows()); }
    int32_t NBands() const { return static_cast<int32_t>(Means.cols()); }
};

// Trains method on the set. EInOutError naming the set's source: fewer than two classes,
// an empty class, and for the covariance methods a class with fewer spectra than bands or
// a covariance that is singular.
TClassifier TrainClassifier(const TTrainingSet& set, TClassifyMethod method);

// The minimum-distance classifier of given means (k-means centres): scale from the
// spectra's distances to the means of the classes they are labelled with (1 .. K).
TClassifier ClassifierFromMeans(const Eigen::MatrixXd& means, std::vector<std::string> names,
                                const double* spectra, const std::vector<int32_t>& labels);

// Scores of n spectra (spectra[p * NBands + b]) into scores[p * K + k] and the classes
// (0 .. K) into classes[p]. noData (may be null) marks pixels of the cube's no-data.
void ClassifySpectra(const TClassifier& c, const double* spectra, size_t n, const uint8_t* noData,
                     double threshold, int32_t* classes, double* scores);

// A classified image: row-major planes (index y * W + x, numpy's [y, x]).
struct TClassImage {
    int32_t W = 0, H = 0;
    std::vector<std::string> ClassNames;  // classes 1 .. K
    std::vector<int32_t> Classes;         // 0 .. K, W * H
    std::vector<float> Scores;            // plane k - 1 of class k: Scores[(k-1) * W * H + p]
    int32_t NClasses() const { return static_cast<int32_t>(ClassNames.size()); }
    size_t NPixels() const { return static_cast<size_t>(W) * static_cast<size_t>(H); }
    // Pixels of class 0 .. K.
    std::vector<int64_t> Counts() const;
};

// The whole cube (time slot 1) classified over layers (those the classifier was trained
// on) through WalkCube: in parallel, with the walk's progress and cancel.
TClassImage ClassifyCube(const TRasterCube& cube, const std::vector<int32_t>& layers,
                         const TClassifier& c, double threshold, const TCubeWalkOptions& walk = {});

// True when the bands values of s are all finite.
bool FiniteSpectrum(const double* s, int32_t bands);

// Index (1 .. K) of the nearest of the means (K x bands) for each of n spectra
// (spectra[p * bands + b]), the lowest index on ties, into labels[p]; its squared distance
// into d2[p] (d2 may be null). Spectra that are not finite get label 0 and d2 NaN.
void NearestMeans(const Eigen::MatrixXd& means, const double* spectra, size_t n, int32_t* labels,
                  double* d2);

// ---- k-means ----

struct TKMeansOptions {
    int32_t K = 2;
    uint64_t Seed = 0;
    int32_t MaxRounds = 100;
    // Spectra of the cube that k-means++ draws its start from (a sample drawn with the seed).
    size_t SampleSize = 100000;
};

struct TKMeansResult {
    Eigen::MatrixXd Centres;  // K x bands
    int32_t Rounds = 0;       // Lloyd rounds run
    bool Converged = false;   // the last round changed no class
};

// k-means++ start: K distinct spectra drawn from n (spectra[p * bands + b]) with a
// generator seeded by seed (the first uniformly, each next with probability proportional
// to the squared distance to the nearest centre so far); spectra with values that are not
// finite are never drawn. EInOutError when fewer than K valid spectra differ.
Eigen::MatrixXd KMeansPlusPlus(const double* spectra, size_t n, int32_t bands, int32_t k,
                               uint64_t seed);

// Lloyd rounds from the given centres until no spectrum changes its class or maxRounds:
// each round assigns every spectrum to the nearest centre (the lowest index on ties), then
// moves each centre to the mean of its spectra (a centre without spectra stays). labels
// receives 1 .. K.
TKMeansResult KMeansLloyd(const double* spectra, size_t n, int32_t bands, Eigen::MatrixXd centres,
                          int32_t maxRounds, std::vector<int32_t>& labels);

// k-means of a whole cube: k-means++ on a sample of valid pixels, Lloyd rounds over every
// valid pixel (a pass over the cube each); the class image with minimum-distance scores of
// the clusters. EInOutError when the cube has fewer distinct valid pixels than K.
TClassImage KMeansCube(const TRasterCube& cube, const std::vector<int32_t>& layers,
                       const TKMeansOptions& opt, TKMeansResult* info = nullptr,
                       const TCubeWalkOptions& walk = {});

// ---- principal components ----

struct TPcaModel {
    Eigen::VectorXd Mean;        // bands
    Eigen::MatrixXd Components;  // N x bands, unit rows, by decreasing variance
    Eigen::VectorXd Variance;    // N variances (n - 1 denominator)
    Eigen::VectorXd VarianceRatio;
    int64_t NSpectra = 0;
};

// Principal components of n spectra; EInOutError when n < 2 or N is outside 1 .. bands.
TPcaModel PcaOfSpectra(const double* spectra, size_t n, int32_t bands, int32_t N);
// Scores (x - Mean) . component of n spectra into out[p * N + j].
void PcaProject(const TPcaModel& m, const double* spectra, size_t n, double* out);

// Components of every valid pixel of the cube (two passes) and the N component maps,
// row-major planes maps[j * W * H + y * W + x]; NaN for the pixels left out.
TPcaModel PcaCube(const TRasterCube& cube, const std::vector<int32_t>& layers, int32_t N,
                  std::vector<float>& maps, const TCubeWalkOptions& walk = {});

}  // namespace velt
