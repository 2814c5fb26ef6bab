# The four real stored builds: this same source tree configured and built four times, once
# per CPU level, with only the plug-in folders, then embedded as kesmor_loader_builds.
# Off by default (KESMOR_LOADER_PLUGIN_BUILDS, declared at the top): each pass compiles the whole
# plug-in. The folders of one pass are the top level's KESMOR_PLUGIN_BUILD_MODULES.
set(KESMOR_PLUGIN_BUILD_FILE "plugin/build/KES-MOR.clap"
  CACHE STRING "The plug-in build's shared object, relative to its build folder")

if(KESMOR_LOADER_PLUGIN_BUILDS)
  include(ExternalProject)
  set(KESMOR_OBJDUMP_SCAN ${CMAKE_CURRENT_LIST_DIR}/scan_no_avx.cmake)
  find_program(KESMOR_OBJDUMP objdump REQUIRED)
  list(JOIN KESMOR_PLUGIN_BUILD_MODULES "|" plugin_modules)

  set(plugin_builds "")
  foreach(level 4 3 2 1)
    if(level EQUAL 1)
      set(march x86-64)
    else()
      set(march x86-64-v${level})
    endif()
    set(binary_dir ${CMAKE_CURRENT_BINARY_DIR}/plugin-v${level})
    set(built ${binary_dir}/${KESMOR_PLUGIN_BUILD_FILE})
    ExternalProject_Add(kesmor_plugin_v${level}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${binary_dir}
      LIST_SEPARATOR |
      CMAKE_ARGS
        -G ${CMAKE_GENERATOR}
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
        -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
        -DKESMOR_MARCH=${march}
        -DKESMOR_TESTS=OFF
        -DKESMOR_TOOLS=OFF
        -DKESMOR_WERROR=${KESMOR_WERROR}
        -DKESMOR_SANITIZE=${KESMOR_SANITIZE}
        -DKESMOR_TSAN=${KESMOR_TSAN}
        -DKESMOR_LOADER_PLUGIN_BUILDS=OFF
        -DKESMOR_MODULES=${plugin_modules}
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS ${built})
    # The v1 and v2 builds must not contain AVX: a processor without it would fault.
    if(level LESS_EQUAL 2)
      ExternalProject_Add_Step(kesmor_plugin_v${level} scan_no_avx
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${KESMOR_OBJDUMP} -DIMAGE=${built} -P ${KESMOR_OBJDUMP_SCAN}
        DEPENDEES build
        DEPENDERS install
        ALWAYS ON)
    endif()
    list(APPEND plugin_builds ${built})
  endforeach()

  # The host-level tests load the four files directly (rows 4, 3, 2, 1).
  set_property(GLOBAL PROPERTY KESMOR_PLUGIN_BUILD_FILES "${plugin_builds}")
  kesmor_embed_builds(kesmor_loader_builds ${plugin_builds})
  add_dependencies(kesmor_loader_builds
    kesmor_plugin_v4 kesmor_plugin_v3 kesmor_plugin_v2 kesmor_plugin_v1)
endif()

if(KESMOR_LOADER_PLUGIN_BUILDS AND KESMOR_TESTS)
  add_executable(loader_real_builds_smoke ${CMAKE_CURRENT_LIST_DIR}/../tests/real_builds_smoke.cpp)
  target_link_libraries(loader_real_builds_smoke PRIVATE kesmor_loader kesmor_loader_builds)
  # One fresh process per scenario: the level the processor allows, then VEK_SIMD at each level
  # (a level the processor cannot run is skipped).
  foreach(level cpu 4 3 2 1)
    add_test(NAME loader_real_builds_${level} COMMAND loader_real_builds_smoke ${level})
    if(level STREQUAL "cpu")
      set(simd "VEK_SIMD=unset:")
    else()
      set(simd "VEK_SIMD=set:v${level}")
    endif()
    set_tests_properties(loader_real_builds_${level} PROPERTIES
      ENVIRONMENT_MODIFICATION "${simd};VEK_SIMD_LOG=unset:;VEK_SIMD_CACHE=set:${CMAKE_CURRENT_BINARY_DIR}/real-builds-cache"
      SKIP_RETURN_CODE 77
      TIMEOUT 60)
  endforeach()
endif()
