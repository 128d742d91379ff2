// Class files: a classified image as an ENVI classification file with its score planes
// beside it, read back as a pair; and the particles of its classes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/bm_classify.h"

namespace velt {

class TParticles;

// The score cube beside a class file: "x.img" -> "x_scores.img", "x" -> "x_scores".
std::string ScoreFileName(const std::string& classFile);

// Lookup colour (red, green, blue) of class k: the particle lists' default class colours,
// black for class 0.
std::array<uint8_t, 3> ClassLookupColor(int32_t k);

// Writes the score planes (float32 BSQ, one band per class named after it) as
// ScoreFileName(path), then the class image as the ENVI classification file path ("class
// names" "Unclassified" and the class names, "class lookup" ClassLookupColor); each file is
// replaced atomically. EInOutError naming the file that failed.
void WriteClassFiles(const std::string& path, const TClassImage& img);

// Reads a class file and the score cube beside it (K bands of the class image's size).
// EInOutError naming the file: the reasons of ReadEnviClassImage, a missing score cube or
// one of other sizes.
TClassImage ReadClassFiles(const std::string& path);

// Appends one particle class per chosen image class (1 .. K, ascending as given; empty:
// all): its pixels' 4-connected regions of at least minSize pixels, named by the class
// name with identifier "C<k>" and the class's lookup colour; a particle's relevance is the
// mean score of its pixels in the class's plane, and the chosen planes become the list's
// classifier data (LoadCFRawData). p is cleared first. EInOutError naming source when a
// chosen class is not in 1 .. K or is named twice.
void ParticlesFromClasses(const TClassImage& img, const std::vector<int32_t>& classes,
                          int32_t minSize, TParticles& p, const std::string& source);

}  // namespace velt
