# kesmor_params: the parameter set, the host-state record and the editor-side setter interface.
find_package(nlohmann_json 3 REQUIRED)

file(GLOB KESMOR_PARAMS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/params/*.cpp)
add_library(kesmor_params STATIC ${KESMOR_PARAMS_SOURCES})
target_include_directories(kesmor_params PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/params/include)
target_link_libraries(kesmor_params PUBLIC kesmor_common kesmor_version kesmor_preamp kesmor_compressor PRIVATE nlohmann_json::nlohmann_json)

file(GLOB KESMOR_PARAMS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/params_*.cpp)
kesmor_add_tests(params SOURCES ${KESMOR_PARAMS_TESTS} LIBS kesmor_params)
if(TARGET params_tests)
  # the JSON tree is the library's own; its test reaches the private header
  target_include_directories(params_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/params)
endif()
