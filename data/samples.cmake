# Sample files of the workbench, written by tools/veltsamples from the two measured BHVO-2
# spectra of the tests into ${velt_data_out}/samples: a LIBS map cube, a spectra
# collection, a spectral library, a CSV spectrum and a particle file. Included from
# data/CMakeLists.txt; the workbench's build brings them along.
set(samples_out ${velt_data_out}/samples)
set(samples_csv ${PROJECT_SOURCE_DIR}/tests/data/emission/bhvo2)
set(samples_outputs
    ${samples_out}/bhvo2_libs_map.img
    ${samples_out}/bhvo2_spectra.scl
    ${samples_out}/bhvo2_library.sli
    ${samples_out}/bhvo2_particles.txt
    ${samples_out}/chemcam_bhvo2.csv)
add_custom_command(
    OUTPUT ${samples_outputs}
    COMMAND veltsamples ${samples_csv}/chemcam_bhvo2_loc1_spectrum.csv
            ${samples_csv}/supercam_1545mm_loc1_spectrum.csv ${samples_out}
    DEPENDS veltsamples ${samples_csv}/chemcam_bhvo2_loc1_spectrum.csv
            ${samples_csv}/supercam_1545mm_loc1_spectrum.csv
    COMMENT "Writing the workbench's sample files"
    VERBATIM)
add_custom_target(velt_data_samples DEPENDS ${samples_outputs})
if(TARGET velt_workbench)
    add_dependencies(velt_workbench velt_data_samples)
endif()
