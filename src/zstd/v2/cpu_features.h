// The hot loops are built twice on x86-64, as libzstd builds its own: for any
// processor, and with BMI2, whose shifts by a register leave CL free and take
// one instruction; which one runs is chosen at run time.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZVK_ZSTD_BMI2 1
#define ZVK_ZSTD_TARGET_BMI2 __attribute__((target("bmi2")))
#endif

namespace zvk::zstd::v2 {

#ifdef ZVK_ZSTD_BMI2
inline bool hasBmi2() {
  static const bool has = __builtin_cpu_supports("bmi2");
  return has;
}
#endif

}  // namespace zvk::zstd::v2
