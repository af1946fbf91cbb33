/* The impulse-response tables, generated at build time, as constant data. The assembler finds the block through
   the include path that CMake passes (-Wa,-I<build folder>). */
#if defined(_WIN32)
    .section .rdata, "dr"
#else
    .section .rodata
#endif
    .balign 64
    .globl tarvex_impulse_response_data
#if defined(__ELF__)
    .hidden tarvex_impulse_response_data
    .type tarvex_impulse_response_data, @object
#endif
tarvex_impulse_response_data:
    .incbin "impulse_responses.bin"
#if defined(__ELF__)
    .size tarvex_impulse_response_data, . - tarvex_impulse_response_data
    .section .note.GNU-stack, "", @progbits
#endif
