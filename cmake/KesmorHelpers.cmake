# kesmor_add_tests(<module> SOURCES ... LIBS ...)
# One GoogleTest executable per module, registered with CTest under the module's name,
# so that `ctest -R <module>` runs it.
function(kesmor_add_tests module)
  if(NOT KESMOR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # a module whose tests are not written yet
  endif()
  set(exe ${module}_tests)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} kesmor_testing GTest::gtest GTest::gtest_main)
  add_test(NAME ${module} COMMAND ${exe})
  set_tests_properties(${module} PROPERTIES TIMEOUT 900)
endfunction()
