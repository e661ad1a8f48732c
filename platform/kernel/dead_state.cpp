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

#include "platform/kernel/kernel.h"

// Deeper than the signal frame with the whole AVX-512 state (about 3.5 KB) and the
// collector's handler frames, and than the collector's own frames below an explicit
// collection.
#define TAVRO_DEAD_STACK_BYTES 16384

// The vector registers this host has, chosen once at load as the block moves choose theirs:
// 0 xmm0-15; 1 ymm0-15 (AVX); 2 zmm0-31 (AVX-512 with 128-bit EVEX forms, which clear a
// whole register without a 512-bit operation); 3 zmm0-31 (AVX-512 without them). Until it is
// set, only xmm0-15 are cleared, which every x86-64 host has.
extern "C" {
__attribute__((visibility("hidden"))) uint8_t tavro_kernel_vector_kind = 0;
}

namespace {

__attribute__((constructor(101))) void ChooseVectorKind() {
  __builtin_cpu_init();
  uint8_t kind = 0;
  if (__builtin_cpu_supports("avx512f")) {
    kind = __builtin_cpu_supports("avx512vl") ? 2 : 3;
  } else if (__builtin_cpu_supports("avx")) {
    kind = 1;
  }
  tavro_kernel_vector_kind = kind;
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
  jz 4f
  vzeroall
  cmp $2, %eax
  jb 5f
  je 2f
  vpxord %zmm16, %zmm16, %zmm16
  vpxord %zmm17, %zmm17, %zmm17
  vpxord %zmm18, %zmm18, %zmm18
  vpxord %zmm19, %zmm19, %zmm19
  vpxord %zmm20, %zmm20, %zmm20
  vpxord %zmm21, %zmm21, %zmm21
  vpxord %zmm22, %zmm22, %zmm22
  vpxord %zmm23, %zmm23, %zmm23
  vpxord %zmm24, %zmm24, %zmm24
  vpxord %zmm25, %zmm25, %zmm25
  vpxord %zmm26, %zmm26, %zmm26
  vpxord %zmm27, %zmm27, %zmm27
  vpxord %zmm28, %zmm28, %zmm28
  vpxord %zmm29, %zmm29, %zmm29
  vpxord %zmm30, %zmm30, %zmm30
  vpxord %zmm31, %zmm31, %zmm31
  jmp 5f
2:
  vpxord %xmm16, %xmm16, %xmm16
  vpxord %xmm17, %xmm17, %xmm17
  vpxord %xmm18, %xmm18, %xmm18
  vpxord %xmm19, %xmm19, %xmm19
  vpxord %xmm20, %xmm20, %xmm20
  vpxord %xmm21, %xmm21, %xmm21
  vpxord %xmm22, %xmm22, %xmm22
  vpxord %xmm23, %xmm23, %xmm23
  vpxord %xmm24, %xmm24, %xmm24
  vpxord %xmm25, %xmm25, %xmm25
  vpxord %xmm26, %xmm26, %xmm26
  vpxord %xmm27, %xmm27, %xmm27
  vpxord %xmm28, %xmm28, %xmm28
  vpxord %xmm29, %xmm29, %xmm29
  vpxord %xmm30, %xmm30, %xmm30
  vpxord %xmm31, %xmm31, %xmm31
  jmp 5f
4:
  xorps %xmm0, %xmm0
  xorps %xmm1, %xmm1
  xorps %xmm2, %xmm2
  xorps %xmm3, %xmm3
  xorps %xmm4, %xmm4
  xorps %xmm5, %xmm5
  xorps %xmm6, %xmm6
  xorps %xmm7, %xmm7
  xorps %xmm8, %xmm8
  xorps %xmm9, %xmm9
  xorps %xmm10, %xmm10
  xorps %xmm11, %xmm11
  xorps %xmm12, %xmm12
  xorps %xmm13, %xmm13
  xorps %xmm14, %xmm14
  xorps %xmm15, %xmm15
5:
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
