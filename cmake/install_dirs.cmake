# Where `cmake --install` and the Debian package put the suite: programs in bin, the
# workbench (started by startvelt only) in libexec/veltrano, the modules programs load on
# first need (velt's raster unit) in lib/veltrano, the factory files and samples in
# share/veltrano. Installed programs find these from their own location through the
# relative paths below, so no absolute path of the build or the prefix is compiled in.
include(GNUInstallDirs)
set(VELT_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/veltrano)
set(VELT_INSTALL_MAINDIR ${CMAKE_INSTALL_LIBEXECDIR}/veltrano)
set(VELT_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/veltrano)
file(RELATIVE_PATH VELT_REL_DATADIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/veltrano)
file(RELATIVE_PATH VELT_REL_MAINPROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/veltrano/veltrano)
file(RELATIVE_PATH VELT_REL_MODULEDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/veltrano)
# The build tree keeps the modules at the same place relative to its programs (build/cli
# and build/<libdir>/veltrano), so that its programs find them as installed ones do.
set(VELT_BUILD_MODULEDIR ${PROJECT_BINARY_DIR}/${VELT_INSTALL_MODULEDIR})
