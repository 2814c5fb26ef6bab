# kesmor_core: the plug-in core (core/): the processor the framework drives, the second-channel
# worker, the model rebuild task and the gain-reduction meter.
file(GLOB KESMOR_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/core/*.cpp)

add_library(kesmor_core STATIC ${KESMOR_CORE_SOURCES})
target_include_directories(kesmor_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/core/include)
target_link_libraries(kesmor_core PUBLIC kesmor_dsp kesmor_params kesmor_processor kesmor_common)
