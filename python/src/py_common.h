// Shared pieces of the Python module: errors raised as Python exceptions, and the
// conversion of images between numpy's [y, x] order and the suite's a[x][y] arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl/filesystem.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "formats/bm_formats.h"
#include "platform/containers.h"

namespace velt::py {

namespace pyb = pybind11;

// Raised as OSError (FileNotFoundError when Missing) with the message.
class TPyOSError : public std::runtime_error {
public:
    TPyOSError(const std::string& Msg, bool Missing = false)
        : std::runtime_error(Msg), FMissing(Missing) {}
    bool Missing() const { return FMissing; }

private:
    bool FMissing;
};

// Registers the translation of the suite's exceptions and TPyOSError.
void RegisterExceptions();

// A file name argument: str, bytes or any os.PathLike, as open() takes them.
using TPathArg = std::filesystem::path;

// The file name of Obj when it is a str, bytes or os.PathLike (as os.fspath() gives it);
// nullopt for any other object.
std::optional<std::string> PathOf(const pyb::handle& Obj);

// "'path'" for messages, so that a path with blanks stays recognisable.
std::string Quoted(const std::string& Path);

// Raises FileNotFoundError naming Path and What ("metadata file") when Path is no
// regular file.
void RequireFile(const std::string& Path, const char* What);

// Raises ValueError "'path' is no <What> (recognised as <kind>)" when Kind, the kind
// Path was recognised as, is neither Expected nor dfUnknown.
void RefuseOtherKind(const std::string& Path, TDataFileKind Kind, TDataFileKind Expected,
                     const char* What);

// The object as a numpy array of reals, else TypeError naming What: integer, unsigned,
// boolean-free real arrays are accepted and converted to float64.
pyb::array_t<double> RealArray(const pyb::handle& Obj, const char* What);

// A 2-D [y, x] numpy image as an a[x][y] array. Bad shapes raise ValueError.
TDouble2DArray ImageToArray2D(const pyb::array_t<double>& Img, const char* What);
// A 2-D [y, x] boolean-like image (bool or integer, non-zero = true) as a[x][y].
TBool2DArray MaskToArray2D(const pyb::handle& Obj, const char* What);

// A numpy [y, x] image that owns A's storage (no copy); the result is the transpose of an
// x-major array, so it is Fortran-ordered.
template <typename T>
pyb::array ArrayToImage(TArray2D<T>&& A) {
    auto* owned = new TArray2D<T>(std::move(A));
    pyb::capsule keep(owned, [](void* p) { delete static_cast<TArray2D<T>*>(p); });
    const auto w = static_cast<pyb::ssize_t>(owned->SizeX());
    const auto h = static_cast<pyb::ssize_t>(owned->SizeY());
    const auto sz = static_cast<pyb::ssize_t>(sizeof(T));
    return pyb::array_t<T>({h, w}, {sz, sz * h}, owned->Data(), keep);
}

// A read-only numpy [y, x] view of A that keeps Owner alive.
template <typename T>
pyb::array ImageView(const TArray2D<T>& A, const pyb::handle& Owner) {
    const auto w = static_cast<pyb::ssize_t>(A.SizeX());
    const auto h = static_cast<pyb::ssize_t>(A.SizeY());
    const auto sz = static_cast<pyb::ssize_t>(sizeof(T));
    pyb::array_t<T> v({h, w}, {sz, sz * h}, A.Data(), Owner);
    pyb::detail::array_proxy(v.ptr())->flags &= ~pyb::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return v;
}

// A numpy float64 vector with a copy of V.
pyb::array_t<double> ToNumpy(const TDoubleArray& V);

}  // namespace velt::py
