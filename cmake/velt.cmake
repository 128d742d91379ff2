# Shared build rules: warning flags, sanitizers and the one-library-per-folder pattern.

add_library(velt_warnings INTERFACE)
target_compile_options(velt_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>
    # GCC 12 reports std::string appends as overlapping copies at -O2 and above (a known
    # false positive of its library headers); it would stop every release build.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
if(VELT_WERROR)
    target_compile_options(velt_warnings INTERFACE -Werror)
endif()

# With libFuzzer every library gets coverage instrumentation, not only the targets.
if(VELT_LIBFUZZER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VELT_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# velt_add_library(<name> [QT] DEPENDS <targets...>)
# Builds velt_<name> from every .cpp in the calling folder (not its sub-folders).
# With QT the sources may use Qt's meta-object compiler.
function(velt_add_library name)
    cmake_parse_arguments(ARG "QT" "" "DEPENDS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(target velt_${name})
    if(srcs)
        add_library(${target} STATIC ${srcs})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} PRIVATE velt_warnings)
        if(ARG_QT)
            set_target_properties(${target} PROPERTIES AUTOMOC ON)
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
    endif()
endfunction()

# velt_add_tests(<folder> LIBS <targets...> [QT])
# Every test_*.cpp in the calling folder becomes one GoogleTest program, so a broken
# test file never stops the others from building. With QT the tests run offscreen
# and without leak detection (Qt's plugins keep memory until exit).
function(velt_add_tests folder)
    cmake_parse_arguments(ARG "QT" "" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
    foreach(src ${tests})
        get_filename_component(stem ${src} NAME_WE)
        set(exe ${folder}_${stem})
        add_executable(${exe} ${src})
        target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock velt_warnings)
        target_compile_definitions(${exe} PRIVATE
            VELT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/${folder}"
            VELT_BINARY_DIR="${PROJECT_BINARY_DIR}"
            VELT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
        # The environment goes through `env` as the test's launcher, because list-valued
        # test properties do not survive the discovery step.
        set(launcher /usr/bin/env "VELT_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data/${folder}")
        if(ARG_QT)
            set_target_properties(${exe} PROPERTIES AUTOMOC ON)
            list(APPEND launcher "QT_QPA_PLATFORM=offscreen" "ASAN_OPTIONS=detect_leaks=0")
        endif()
        set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
        gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT 600)
    endforeach()
endfunction()
