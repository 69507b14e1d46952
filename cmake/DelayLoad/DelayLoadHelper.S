// Delay-load binding for x86-64 that keeps the floating-point argument registers.
// dlltool's tail-merge thunk saves rcx, rdx, r8 and r9 around __delayLoadHelper2 but not
// xmm0-xmm3, so without this wrapper the first call of every delay-loaded function would reach
// it with its float and double arguments overwritten by the binding code. The wrapper saves
// them and calls MinGW's own helper, linked here under another name.
    .text
    .globl __delayLoadHelper2
    .def __delayLoadHelper2; .scl 2; .type 32; .endef
    .seh_proc __delayLoadHelper2
__delayLoadHelper2:
    subq $0x68, %rsp
    .seh_stackalloc 0x68
    movaps %xmm0, 0x20(%rsp)
    .seh_savexmm %xmm0, 0x20
    movaps %xmm1, 0x30(%rsp)
    .seh_savexmm %xmm1, 0x30
    movaps %xmm2, 0x40(%rsp)
    .seh_savexmm %xmm2, 0x40
    movaps %xmm3, 0x50(%rsp)
    .seh_savexmm %xmm3, 0x50
    .seh_endprologue
    call __vtlDelayLoadHelper2
    movaps 0x20(%rsp), %xmm0
    movaps 0x30(%rsp), %xmm1
    movaps 0x40(%rsp), %xmm2
    movaps 0x50(%rsp), %xmm3
    addq $0x68, %rsp
    ret
    .seh_endproc
