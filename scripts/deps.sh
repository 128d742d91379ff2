# Sourced by test.sh, run.sh and bench.sh: installs the Debian packages a script needs,
# only those that are missing, so a new Debian 12 machine is ready after one run.
velt_need_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

VELT_BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config g++ clang ccache
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev zlib1g-dev libeigen3-dev libboost-math-dev
    libmuparser-dev libgdal-dev libcli11-dev nlohmann-json3-dev libtbb-dev libsodium-dev nettle-dev
    pybind11-dev python3-dev python3-numpy fonts-dejavu-core python3
    help2man)  # help2man: the manual pages of velt, written from its help
# Peers that write fixtures independently of our writers, and the Python side's tests.
VELT_TEST_PACKAGES=(libgtest-dev libgmock-dev python3-numpy gdal-bin python3-gdal python3-spectral
    python3-pytest python3-opencv python3-pandas python3-dask python3-distributed
    python3-sklearn python3-jsonschema clang-format xvfb
    # Installing and packaging: pip into a virtual environment (type stubs by mypy's
    # stubgen), manual pages, the desktop's file types and applications, the Debian package.
    python3-setuptools python3-wheel python3-venv python3-pip python3-mypy man-db
    desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl dpkg-dev)
VELT_BENCH_PACKAGES=(libbenchmark-dev libopencv-dev python3-numpy python3-spectral python3-pandas
    python3-dask python3-distributed)

# A German locale, for the test that number texts do not depend on the locale.
velt_need_german_locale() {
    locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
    velt_need_packages locales
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    $sudo locale-gen >/dev/null
}

# Compiler cache: rebuilds in a fresh clone on the same machine reuse earlier objects.
# Paths below the source tree are hashed relative to it, so any clone shares the cache.
# Sets VELT_CACHE_ARGS for cmake's configure step.
VELT_CACHE_ARGS=()
velt_use_ccache() {
    command -v ccache >/dev/null || return 0
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
    VELT_CACHE_ARGS=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
