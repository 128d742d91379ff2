# Where `cmake --install` and the Debian package put the suite: programs in bin, the
# workbench (started by startvelt only) in libexec/veltrano, the factory files and samples
# in share/veltrano. Installed programs find these from their own location through the
# relative paths below, so no absolute path of the build or the prefix is compiled in.
include(GNUInstallDirs)
set(VELT_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/veltrano)
set(VELT_INSTALL_MAINDIR ${CMAKE_INSTALL_LIBEXECDIR}/veltrano)
file(RELATIVE_PATH VELT_REL_DATADIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/veltrano)
file(RELATIVE_PATH VELT_REL_MAINPROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/veltrano/veltrano)
