/* The impulse-response tables, generated at build time, as constant data. The assembler finds the block through
   the include path that CMake passes (-Wa,-I<build folder>). */
    .section .rodata
    .balign 64
    .globl tarvex_impulse_response_data
    .hidden tarvex_impulse_response_data
    .type tarvex_impulse_response_data, @object
tarvex_impulse_response_data:
    .incbin "impulse_responses.bin"
    .size tarvex_impulse_response_data, . - tarvex_impulse_response_data
    .section .note.GNU-stack, "", @progbits
