# kesmor_plugin: the plug-in core (core/) and the build entry with its factories and descriptor
# (entry/). The entry's stand-in processor is used only while the core has no plugin_core.cpp.
file(GLOB KESMOR_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/core/*.cpp)
file(GLOB KESMOR_ENTRY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/entry/*.cpp)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/core/plugin_core.cpp)
  list(REMOVE_ITEM KESMOR_ENTRY_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/entry/standin_processor.cpp)
  set(KESMOR_PLUGIN_HAS_CORE ON CACHE INTERNAL "The build runs the real plug-in core")
else()
  set(KESMOR_PLUGIN_HAS_CORE OFF CACHE INTERNAL "The build runs the real plug-in core")
endif()

add_library(kesmor_plugin STATIC ${KESMOR_CORE_SOURCES} ${KESMOR_ENTRY_SOURCES})
target_include_directories(kesmor_plugin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(kesmor_plugin PUBLIC kesmor_dsp kesmor_editor kesmor_framework kesmor_params kesmor_clap_abi kesmor_common)
