# The maker's neutral branding definition file and its splash picture, written by the
# vendors' tool veltbrand so that its digest and picture bracket are those the program
# checks. Included from data/CMakeLists.txt (uses velt_data_out and the target velt_data).
set(branding_src ${CMAKE_CURRENT_SOURCE_DIR}/branding)
set(branding_outputs
    ${velt_data_out}/veltlogo.bmp
    ${velt_data_out}/veltbranding_tovani.txt)
add_custom_command(
    OUTPUT ${branding_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${velt_data_out}
    COMMAND ${CMAKE_COMMAND} -E copy ${branding_src}/veltlogo.bmp ${velt_data_out}/veltlogo.bmp
    COMMAND veltbrand ${branding_src}/veltbranding_tovani.settings
            ${velt_data_out}/veltbranding_tovani.txt ${velt_data_out}
    DEPENDS veltbrand ${branding_src}/veltbranding_tovani.settings ${branding_src}/veltlogo.bmp
    COMMENT "Writing the maker's neutral branding definition file"
    VERBATIM)
add_custom_target(velt_data_branding ALL DEPENDS ${branding_outputs})
add_dependencies(velt_data velt_data_branding)
