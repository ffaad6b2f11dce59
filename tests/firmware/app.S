@ A small Cortex-M0 application for flashing tests: a vector table with the reserved
@ slots empty, handlers in Thumb code, and a table of distinct words so that every
@ 256-byte block of the image differs from the others.
    .syntax unified
    .cpu cortex-m0
    .thumb

    .section .vectors, "a"
    .word _stack_top
    .word reset_handler
    .word nmi_handler
    .word hard_fault_handler
    .rept 7
    .word 0
    .endr
    .word svc_handler
    .word 0, 0
    .word pendsv_handler
    .word systick_handler
    .rept 30
    .word default_handler
    .endr
    .word 0
    .word default_handler

    .text
    .thumb_func
    .global reset_handler
reset_handler:
    ldr r0, =_ram_start
    movs r1, #0
1:  adds r1, #1
    str r1, [r0]
    b 1b

    .thumb_func
nmi_handler:
    b nmi_handler

    .thumb_func
hard_fault_handler:
    b hard_fault_handler

    .thumb_func
svc_handler:
    bx lr

    .thumb_func
pendsv_handler:
    bx lr

    .thumb_func
systick_handler:
    bx lr

    .thumb_func
default_handler:
    b default_handler

    .ltorg

    .section .rodata
    .balign 4
    .set i, 0
    .rept 2500
    .word 0xA5000000 + i * 0x10001
    .set i, i + 1
    .endr
