# kesmor_embed_builds(<target> <so-for-v4> <so-for-v3> <so-for-v2> <so-for-v1>)
#
# Makes the static library <target> that defines kesmor::loader::BUILD_IMAGES: the four
# shared objects embedded unchanged in read-only data, each with its SHA-256 (computed when
# the module is built) and its level, in the order 4, 3, 2, 1. Each argument is a file path
# or the name of a CMake target that produces the shared object. Link the table after
# kesmor_loader, which refers to it.
set(KESMOR_EMBED_TABLE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_builds_table.cmake)

function(kesmor_embed_builds target so_v4 so_v3 so_v2 so_v1)
  set(files "")
  set(depends "")
  foreach(so IN ITEMS ${so_v4} ${so_v3} ${so_v2} ${so_v1})
    if(TARGET ${so})
      list(APPEND files "$<TARGET_FILE:${so}>")
      list(APPEND depends ${so})
    else()
      cmake_path(ABSOLUTE_PATH so BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} OUTPUT_VARIABLE path)
      list(APPEND files "${path}")
      list(APPEND depends "${path}")
    endif()
  endforeach()
  # The list goes through the command line as one argument.
  list(JOIN files "|" joined)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${output}" "-DPREFIX=${target}" "-DIMAGES=${joined}"
            -P ${KESMOR_EMBED_TABLE_SCRIPT}
    DEPENDS ${depends} ${KESMOR_EMBED_TABLE_SCRIPT}
    COMMENT "Embedding the stored builds into ${target}"
    VERBATIM)
  add_library(${target} STATIC ${output})
  # The table needs only the row type, not the loader itself.
  target_include_directories(${target} PRIVATE ${KESMOR_LOADER_INCLUDE_DIR})
endfunction()
