# The language master files "veltrano-eng.itl", "-ger", "-fra" and "-esp", copied next to
# the other factory files. Included from data/CMakeLists.txt.
file(GLOB lang_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/lang/veltrano-*.itl)
set(lang_outputs "")
foreach(src ${lang_srcs})
    get_filename_component(name ${src} NAME)
    add_custom_command(
        OUTPUT ${velt_data_out}/${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${velt_data_out}
        COMMAND ${CMAKE_COMMAND} -E copy ${src} ${velt_data_out}/${name}
        DEPENDS ${src}
        VERBATIM)
    list(APPEND lang_outputs ${velt_data_out}/${name})
endforeach()
add_custom_target(velt_data_lang ALL DEPENDS ${lang_outputs})
add_dependencies(velt_data velt_data_lang)
