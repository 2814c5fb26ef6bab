# Tests of the plug-in core, the second-channel worker and the model rebuild task (CTest "plugin_core").
file(GLOB KESMOR_CORE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/core_*.cpp)
kesmor_add_tests(plugin_core SOURCES ${KESMOR_CORE_TEST_SOURCES}
  LIBS kesmor_core kesmor_dsp kesmor_params)
