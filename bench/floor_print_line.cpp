// The floor of a program's start for bench_cli: a C++ program (the C++ library loaded, as
// every program of the suite has it) that prints one line, as `velt --version` does.
#include <iostream>

int main() {
    std::cout << "velt 1.0.0\n";
    return 0;
}
