# The Debian package: `cpack -G DEB` in a build directory makes veltrano_<version>_<arch>.deb
# from the install rules (prefix /usr), with its dependencies computed by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME veltrano)
set(CPACK_PACKAGE_VENDOR Tovani)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "desktop suite for hyperspectral image analysis: start-up, workbench, command line")
set(CPACK_PACKAGE_DESCRIPTION
    "Veltrano opens, shows, checks, converts and analyses hyperspectral data cubes (ENVI and
every raster GDAL reads), spectra collections, particle files and emission spectra. The
package holds the start-up program startvelt (the desktop opens the suite's files with it),
the workbench, the command line velt with its manual pages and bash completion, the
factory emission-line database and sample files.")
set(CPACK_PACKAGE_CONTACT "Tovani <veltrano@tovani.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Staged through DESTDIR, so the install rules can tell a package from a plain install.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info, desktop-file-utils")
include(CPack)

# The install test: installs a build without sanitizers into a temporary prefix and uses
# the programs, the Python package (pip, reusing this build) and the Debian package from
# outside the trees. test.sh runs it in the Python module's build.
if(NOT VELT_SANITIZE AND TARGET velt_python)
    enable_testing()
    add_test(NAME install_suite
             COMMAND ${PROJECT_SOURCE_DIR}/tests/install/test_install.sh ${PROJECT_BINARY_DIR}
                     ${PROJECT_SOURCE_DIR})
    set_tests_properties(install_suite PROPERTIES TIMEOUT 1800)
endif()
