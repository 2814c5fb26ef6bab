# kesmor_presets: the preset library (folder, list, file reader and writer, save, delete, apply).
# The Unicode tables it needs (lower-case mapping, white space) are generated at build time
# from the Unicode character database, so the plug-in needs no library for them at run time.

set(KESMOR_UNICODE_DATA_DIR "/usr/share/unicode" CACHE PATH
    "Folder of the Unicode character database (UnicodeData.txt, SpecialCasing.txt, PropList.txt, DerivedCoreProperties.txt)")

# The generator runs on the build machine, so it is built for the baseline CPU level whatever
# level this tree targets.
add_executable(kesmor_unicode_table_generator ${CMAKE_CURRENT_SOURCE_DIR}/presets/generator/unicode_tables.cpp)
target_compile_options(kesmor_unicode_table_generator PRIVATE -march=x86-64 -mtune=generic)

set(kesmor_unicode_inputs
  ${KESMOR_UNICODE_DATA_DIR}/UnicodeData.txt
  ${KESMOR_UNICODE_DATA_DIR}/SpecialCasing.txt
  ${KESMOR_UNICODE_DATA_DIR}/PropList.txt
  ${KESMOR_UNICODE_DATA_DIR}/DerivedCoreProperties.txt)
set(kesmor_unicode_tables_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/unicode_tables.cpp)
add_custom_command(
  OUTPUT ${kesmor_unicode_tables_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND kesmor_unicode_table_generator ${kesmor_unicode_inputs} ${kesmor_unicode_tables_cpp}
  DEPENDS kesmor_unicode_table_generator ${kesmor_unicode_inputs}
  COMMENT "Generating the Unicode tables of the preset library"
  VERBATIM)

file(GLOB kesmor_presets_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/presets/*.cpp)
add_library(kesmor_presets STATIC ${kesmor_presets_sources} ${kesmor_unicode_tables_cpp})
target_include_directories(kesmor_presets
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/presets/include
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/presets)
target_link_libraries(kesmor_presets PUBLIC kesmor_params kesmor_common)

file(GLOB kesmor_presets_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/presets_*.cpp)
kesmor_add_tests(presets SOURCES ${kesmor_presets_test_sources} LIBS kesmor_presets)
if(TARGET presets_tests)
  target_compile_definitions(presets_tests PRIVATE
    KESMOR_PRESETS_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/presets")
endif()

# The fuzz targets of the preset reader and the host-state reader need clang's libFuzzer, so
# their own script builds them, outside this tree's compiler settings. This target runs each
# for 60 s (not part of the default build).
add_custom_target(presets_fuzz
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run.sh 60 ${CMAKE_CURRENT_BINARY_DIR}/fuzz
  USES_TERMINAL VERBATIM)
