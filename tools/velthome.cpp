// velthome [--start PROGRAM] [--main PROGRAM] FACTORY_DIR HOME_DIR: lays out a home
// directory of the start-up program from a build tree: the start-up program, the workbench
// as the main executable "veltrano_64.exe" (a main executable of the user's own is kept),
// the factory files and the samples (FACTORY_DIR/samples). The user's files are kept; the
// rule is the one the installed start-up program uses for the user's home.
// velt-tool-libs: velt_startup
#include <cstdio>
#include <string>
#include <string_view>

#include "startup/commdata_home.h"

int main(int argc, char** argv) {
    velt::THomeSources src;
    std::string dirs[2];
    int ndirs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if ((a == "--start" || a == "--main") && i + 1 < argc)
            (a == "--start" ? src.StartProgram : src.MainProgram) = argv[++i];
        else if (ndirs < 2 && !a.starts_with("--"))
            dirs[ndirs++] = argv[i];
        else
            ndirs = 3;  // usage error
    }
    if (ndirs != 2) {
        std::fputs("usage: velthome [--start PROGRAM] [--main PROGRAM] FACTORY_DIR HOME_DIR\n",
                   stderr);
        return 2;
    }
    src.FactoryDir = dirs[0];
    std::string error, note;
    if (!velt::LayOutHome(src, dirs[1], error, &note)) {
        std::fprintf(stderr, "velthome: %s\n", error.c_str());
        return 1;
    }
    if (!note.empty()) std::fprintf(stderr, "velthome: %s\n", note.c_str());
    return 0;
}
