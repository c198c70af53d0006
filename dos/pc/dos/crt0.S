# Start-up and interrupt entry of TELDO.EXE (real mode, one 64 KiB segment).
# The C++ code is built with -m16: 32-bit registers, near calls with 32-bit return
# addresses (calll/retl), and every pointer is an offset into the one segment, so
# DS, ES and SS must all be that segment while C++ code runs.

        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cli
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp      # also clears the upper half of ESP
        sti
        cld
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb
        movl    $__init_array_start, %esi
1:      cmpl    $__init_array_end, %esi
        jae     2f
        calll   *(%esi)
        addl    $4, %esi
        jmp     1b
2:      calll   teldo_dos_run           # builds argv, calls main, exits through int 21h
        hlt                             # not reached
        jmp     2b

# Interrupt entry slots. Slot n saves the interrupted state, runs on the program's own
# stack with DS = ES = the program's segment and DF clear, and calls the C++ body held in
# teldo_isr_bodies[n]. The interrupted code may be DOS or the BIOS on their own stack
# (SS != DS): then the body runs on teldo_isr_stack; an interrupt taken while our own
# code runs stays on that stack.
        .text
        .macro  ISR_SLOT n
        .globl  teldo_isr_slot\n
teldo_isr_slot\n:
        pushal
        movl    $\n, %eax
        jmp     isr_common
        .endm

        ISR_SLOT 0                      # two for interruptEntry (com_int, new_timer)
        ISR_SLOT 1
        ISR_SLOT 2                      # the Ctrl-C handler (int 23h)

isr_common:
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %cs, %cx
        movw    %cx, %ds
        movw    %cx, %es
        incw    teldo_interrupt_count   # what waitForInterrupt compares against
        movw    %ss, %dx
        movl    %esp, %ebx
        cmpw    %cx, %dx
        je      1f
        movw    %cx, %ss
        movl    $teldo_isr_stack_top, %esp
        jmp     2f
1:      movzwl  %sp, %esp
2:      pushl   %edx
        pushl   %ebx
        cld
        calll   *teldo_isr_bodies(,%eax,4)
        popl    %ebx
        popl    %edx
        movw    %dx, %ss
        movl    %ebx, %esp              # the move after a load of SS is never interrupted
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        iret

# Critical-error handler (int 24h): "Fail" where DOS allows it (AH bit 3), so a failing
# disk read ends in an error return (a file that cannot be opened) and the program goes
# on. Where it does not, "terminate through int 23h": the Ctrl-C handler closes the port
# and restores the vectors before the program ends.
        .globl  teldo_critical_error_entry
teldo_critical_error_entry:
        testb   $0x08, %ah
        jz      1f
        movb    $3, %al
        iret
1:      movb    $2, %al
        iret

        .bss
        .balign 2
        .globl  teldo_interrupt_count
teldo_interrupt_count:
        .skip   2
        .balign 16
teldo_isr_stack:
        .skip   2048                    # the chained BIOS timer handler runs on it too
teldo_isr_stack_top:

        .section .note.GNU-stack, "", @progbits
