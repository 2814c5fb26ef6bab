#pragma once
// Replacement points for tests only: they let a test act as a processor or a kernel that
// this machine is not. The module never calls them.

#include "kesmor/loader/build_level.hpp"

namespace kesmor::loader::test_points {

// Signature of memfd_create(2).
using MemfdCreate = int (*)(const char* name, unsigned int flags);

// Must be called before the first cpu_level or allowed_level of the process.
void use_cpu_probe(const CpuProbe& probe) noexcept;

// Replaces the memfd_create call of load_from_memory; null restores the system call.
void use_memfd_create(MemfdCreate create) noexcept;

}  // namespace kesmor::loader::test_points
