// Errors and image conversions of the Python module.
#include "python/src/py_common.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/exceptions.h"

namespace velt::py {

void RegisterExceptions() {
    pyb::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const TPyOSError& e) {
            PyErr_SetString(e.Missing() ? PyExc_FileNotFoundError : PyExc_OSError, e.what());
        } catch (const EInOutError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const EConvertError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, "out of memory");
        }
    });
}

std::optional<std::string> PathOf(const pyb::handle& Obj) {
    if (!pyb::isinstance<pyb::str>(Obj) && !pyb::isinstance<pyb::bytes>(Obj) &&
        !pyb::hasattr(Obj, "__fspath__"))
        return std::nullopt;
    return pyb::cast<TPathArg>(Obj).string();
}

std::string Quoted(const std::string& Path) { return "'" + Path + "'"; }

void RefuseOtherKind(const std::string& Path, TDataFileKind Kind, TDataFileKind Expected,
                     const char* What) {
    if (Kind != Expected && Kind != dfUnknown)
        throw pyb::value_error(Quoted(Path) + " is no " + What + " (recognised as " +
                               DataFileKindNames[Kind] + ")");
}

void RequireFile(const std::string& Path, const char* What) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(Path, ec))
        throw TPyOSError(std::string("cannot open ") + What + " " + Quoted(Path) + ": no such file",
                         true);
}

pyb::array_t<double> RealArray(const pyb::handle& Obj, const char* What) {
    pyb::array a = pyb::array::ensure(Obj);
    if (!a) throw pyb::type_error(std::string(What) + " must be a numpy array of numbers");
    const char kind = a.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u')
        throw pyb::type_error(std::string(What) + " must hold real numbers, not dtype " +
                              std::string(pyb::str(a.dtype())));
    return pyb::array_t<double>::ensure(a);
}

namespace {

void RequireImage(const pyb::array& a, const char* What) {
    if (a.ndim() != 2)
        throw pyb::value_error(std::string(What) + " must be a 2-D image [y, x], got " +
                               std::to_string(a.ndim()) + " dimensions");
    if (a.shape(0) > INT32_MAX || a.shape(1) > INT32_MAX)
        throw pyb::value_error(std::string(What) + " is too large");
}

// Out[x][y] := Conv(element (y, x)) over tiles, so that reads along x and writes along y
// both stay within a few cache lines.
template <typename T, typename S, typename Conv>
void Transpose(const pyb::array& a, TArray2D<T>& Out, Conv conv) {
    const auto h = static_cast<int>(a.shape(0)), w = static_cast<int>(a.shape(1));
    Out.Resize(w, h);
    const char* base = static_cast<const char*>(a.data());
    const pyb::ssize_t sy = a.strides(0), sx = a.strides(1);
    constexpr int kTile = 64;
    pyb::gil_scoped_release unlocked;
    for (int x0 = 0; x0 < w; x0 += kTile)
        for (int y0 = 0; y0 < h; y0 += kTile) {
            const int x1 = std::min(w, x0 + kTile), y1 = std::min(h, y0 + kTile);
            for (int x = x0; x < x1; ++x) {
                T* col = Out[x];
                const char* p = base + x * sx;
                for (int y = y0; y < y1; ++y)
                    col[y] = conv(*reinterpret_cast<const S*>(p + y * sy));
            }
        }
}

}  // namespace

TDouble2DArray ImageToArray2D(const pyb::array_t<double>& Img, const char* What) {
    RequireImage(Img, What);
    TDouble2DArray out;
    // A Fortran-ordered image already is the x-major array.
    if (Img.flags() & pyb::array::f_style) {
        out.Resize(static_cast<int>(Img.shape(1)), static_cast<int>(Img.shape(0)));
        pyb::gil_scoped_release unlocked;
        std::copy_n(Img.data(), out.Count(), out.Data());
        return out;
    }
    Transpose<double, double>(Img, out, [](double v) { return v; });
    return out;
}

TBool2DArray MaskToArray2D(const pyb::handle& Obj, const char* What) {
    pyb::array a = pyb::array::ensure(Obj);
    if (!a) throw pyb::type_error(std::string(What) + " must be a numpy array");
    const char kind = a.dtype().kind();
    if (kind != 'b' && kind != 'i' && kind != 'u')
        throw pyb::type_error(std::string(What) + " must be boolean or integer, not dtype " +
                              std::string(pyb::str(a.dtype())));
    RequireImage(a, What);
    pyb::array_t<uint8_t> b = pyb::array_t<uint8_t>::ensure(a.attr("astype")("bool"));
    TBool2DArray out;
    Transpose<uint8_t, uint8_t>(b, out, [](uint8_t v) { return static_cast<uint8_t>(v != 0); });
    return out;
}

pyb::array_t<double> ToNumpy(const TDoubleArray& V) {
    pyb::array_t<double> a(static_cast<pyb::ssize_t>(V.size()));
    std::copy(V.begin(), V.end(), a.mutable_data());
    return a;
}

}  // namespace velt::py
