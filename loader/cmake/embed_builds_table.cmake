# Script mode (cmake -P): writes the C++ source of one table of stored builds.
# OUTPUT: the .cpp to write; PREFIX: a name unique to the table (symbol names);
# IMAGES: the four shared objects for levels 4, 3, 2, 1, separated by "|".
string(REPLACE "|" ";" images "${IMAGES}")
list(LENGTH images count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "four stored builds expected, got ${count}: ${IMAGES}")
endif()
string(MAKE_C_IDENTIFIER "${PREFIX}_image" symbol_base)

set(levels 4 3 2 1)
set(assembly "")
set(declarations "")
set(rows "")
foreach(index RANGE 3)
  list(GET images ${index} path)
  list(GET levels ${index} level)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "stored build missing: ${path}")
  endif()
  if(path MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "path cannot be embedded (quote, backslash or newline): ${path}")
  endif()
  file(SHA256 "${path}" digest)
  string(TOLOWER "${digest}" digest)
  file(SIZE "${path}" size)
  set(symbol "${symbol_base}_v${level}")
  string(APPEND assembly
    "    \".globl ${symbol}\\n\"\n"
    "    \".hidden ${symbol}\\n\"\n"
    "    \".type ${symbol}, @object\\n\"\n"
    "    \".balign 64\\n\"\n"
    "    \"${symbol}:\\n\"\n"
    "    \".incbin \\\"${path}\\\"\\n\"\n"
    "    \".size ${symbol}, . - ${symbol}\\n\"\n")
  string(APPEND declarations
    "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char ${symbol}[];\n")
  string(APPEND rows "    {\"${digest}\", ${symbol}, ${size}ull, ${level}},  // ${path}\n")
endforeach()

file(WRITE "${OUTPUT}"
"// Generated when the module is built: the stored builds, embedded unchanged.\n"
"#include \"kesmor/loader/build_image.hpp\"\n"
"\n"
"__asm__(\n"
"    \".pushsection .rodata.${symbol_base}, \\\"a\\\", @progbits\\n\"\n"
"${assembly}"
"    \".popsection\\n\");\n"
"\n"
"${declarations}"
"\n"
"namespace kesmor::loader {\n"
"\n"
"const BuildImage BUILD_IMAGES[4] = {\n"
"${rows}"
"};\n"
"\n"
"}  // namespace kesmor::loader\n")
