// Clearing what the collector would take for references a process no longer holds.
//
// The collector scans a process it has stopped from the frame of the signal handler that
// stops it up to the base of its stack. That frame, and the signal frame under it, which
// holds the process's whole register state, vector registers included, lie over the dead
// area below the process's innermost frame; whatever that area or those registers still
// hold counts as a reference. Earlier deeper calls leave copies of references there, the
// C library's block moves leave them in the vector registers (memcpy and memset use
// zmm16-31 on AVX-512 hosts), and so does the collector's own marking. A process that waits
// can be stopped many times before it runs again, so it clears all of that first: the dead
// stack area, the vector registers the host has and the integer registers a call may
// clobber. A new process starts with its creator's vector registers and clears them too.
//
// KR_ClearDeadState is written in assembly so that no frame layout can leave a gap in what
// it clears (a sanitizer's redzones around a buffer, a compiler's ordering of locals): it
// zeroes the TAVRO_DEAD_STACK_BYTES just below its own return address, which is the area the
// caller's next calls, the signal frame and the red zone take, without moving the stack
// pointer.
#include <cstdint>

#include "platform/kernel/kernel_internal.h"

// Deeper than the signal frame with the whole AVX-512 state (about 3.5 KB) and the
// collector's handler frames, and than the collector's own frames below an explicit
// collection.
#define TAVRO_DEAD_STACK_BYTES 16384

// The vector registers KR_ClearDeadState clears, as a VectorClearing (kernel_internal.h).
// Until it is set at load, only xmm0-15, which every x86-64 host has.
extern "C" {
__attribute__((visibility("hidden"))) uint8_t tavro_kernel_vector_kind = 0;
}

namespace tavro::kernel {

VectorClearing HostVectorClearing() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f"))
    return __builtin_cpu_supports("avx512vl") ? VectorClearing::kZmmByEvex128
                                              : VectorClearing::kZmm;
  if (__builtin_cpu_supports("avx")) return VectorClearing::kYmm;
  return VectorClearing::kXmm;
}

VectorClearing UseVectorClearing(VectorClearing clearing) {
  const auto kind = static_cast<uint8_t>(clearing);
  return static_cast<VectorClearing>(
      __atomic_exchange_n(&tavro_kernel_vector_kind, kind, __ATOMIC_RELAXED));
}

}  // namespace tavro::kernel

namespace {
// Chosen once at load, as the block moves choose their path.
__attribute__((constructor(101))) void ChooseVectorClearing() {
  tavro::kernel::UseVectorClearing(tavro::kernel::HostVectorClearing());
}
}  // namespace

#define TAVRO_STR2(x) #x
#define TAVRO_STR(x) TAVRO_STR2(x)

// VZEROALL clears ymm0-15, and zmm0-15 whole on an AVX-512 host; zmm16-31 need their own.
asm(R"(
  .pushsection .text
  .p2align 4
  .globl KR_ClearDeadState
  .type KR_ClearDeadState, @function
KR_ClearDeadState:
  .cfi_startproc
  lea -)" TAVRO_STR(TAVRO_DEAD_STACK_BYTES) R"((%rsp), %rdi
  mov $)" TAVRO_STR(TAVRO_DEAD_STACK_BYTES) R"(, %ecx
  xor %eax, %eax
  rep stosb
  movzbl tavro_kernel_vector_kind(%rip), %eax
  test %eax, %eax
  jz .Lxmm_only
  vzeroall
  cmp $2, %eax
  jb .Lintegers
  je .Lzmm_by_evex128
  .irp r,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
  vpxord %zmm\r, %zmm\r, %zmm\r
  .endr
  jmp .Lintegers
.Lzmm_by_evex128:
  .irp r,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
  vpxord %xmm\r, %xmm\r, %xmm\r
  .endr
  jmp .Lintegers
.Lxmm_only:
  .irp r,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
  xorps %xmm\r, %xmm\r
  .endr
.Lintegers:
  xor %eax, %eax
  xor %ecx, %ecx
  xor %edx, %edx
  xor %esi, %esi
  xor %edi, %edi
  xor %r8d, %r8d
  xor %r9d, %r9d
  xor %r10d, %r10d
  xor %r11d, %r11d
  ret
  .cfi_endproc
  .size KR_ClearDeadState, .-KR_ClearDeadState
  .popsection
)");
