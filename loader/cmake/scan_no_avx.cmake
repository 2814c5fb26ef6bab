# Script mode (cmake -P): fails when the shared object IMAGE uses AVX registers (ymm or zmm).
# OBJDUMP: the objdump program.
execute_process(
  COMMAND ${OBJDUMP} -d --no-show-raw-insn ${IMAGE}
  OUTPUT_VARIABLE disassembly
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${IMAGE}")
endif()
string(REGEX MATCHALL "[^\n]*%[yz]mm[0-9]+[^\n]*" avx_lines "${disassembly}")
list(LENGTH avx_lines count)
if(count GREATER 0)
  list(SUBLIST avx_lines 0 5 first)
  list(JOIN first "\n" shown)
  message(FATAL_ERROR "${IMAGE} uses AVX registers in ${count} instructions, for example:\n${shown}")
endif()
message(STATUS "${IMAGE}: no AVX registers")
