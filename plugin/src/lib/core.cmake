# kesmor_plugin: the plug-in core (core/) and the build entry with its factories and descriptor
# (entry/).
file(GLOB KESMOR_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/core/*.cpp)
file(GLOB KESMOR_ENTRY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/entry/*.cpp)

add_library(kesmor_plugin STATIC ${KESMOR_CORE_SOURCES} ${KESMOR_ENTRY_SOURCES})
target_include_directories(kesmor_plugin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(kesmor_plugin PUBLIC kesmor_dsp kesmor_editor kesmor_framework kesmor_params kesmor_clap_abi kesmor_common)
