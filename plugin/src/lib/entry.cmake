# kesmor_plugin: the build entry (entry/): clap_entry, the plug-in factory, the descriptor and the
# parts of each new instance, composed from the core, the editor in the window shell and the
# framework.
file(GLOB KESMOR_ENTRY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/entry/*.cpp)

add_library(kesmor_plugin STATIC ${KESMOR_ENTRY_SOURCES})
target_include_directories(kesmor_plugin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/entry/include)
target_link_libraries(kesmor_plugin PUBLIC kesmor_core kesmor_editor kesmor_window kesmor_framework kesmor_params
                      kesmor_clap_abi kesmor_common)
