# Entry stub of the reference run under qemu-alpha (Linux user mode).
#
# Linked above the program's 64 KB image (tools/reference.ld). It installs one
# signal handler on an alternate signal stack of its own, clears every integer
# register and jumps to address 0. The program ends at its HALT word
# (call_pal 0x555), which the emulator reports as SIGILL; a fault ends it with
# another signal. The handler then writes one record to standard output and
# exits:
#   8 words   header: magic, signal number, si_code, faulting address,
#             pc of the signal context, 3 zero words
#   32 words  the integer registers r0..r31 of the signal context
#   65536 bytes  the memory image from address 0
# The host side (tools/reference-run) decides from the header whether the
# program reached its HALT.

	.set noreorder
	.set nomacro
	.set noat

	SYS_write        = 4
	SYS_sigaltstack  = 235
	SYS_rt_sigaction = 352
	SYS_exit_group   = 405

	SA_ONSTACK = 0x01
	SA_SIGINFO = 0x40

	IMAGE_BYTES = 0x10000
	ALTSTACK_BYTES = 0x10000

	# Offsets in the Alpha Linux ucontext and siginfo.
	UC_MCONTEXT = 48
	SC_PC = 16
	SC_REGS = 32
	SI_CODE = 8
	SI_ADDR = 16

	.text
	.globl _start
_start:
	br	$9, base		# $9 = address of base
base:
	# sigaltstack(&altstack_desc, 0)
	lda	$16, altstack_desc-base($9)
	bis	$31, $31, $17
	lda	$0, SYS_sigaltstack($31)
	callsys
	bne	$19, fail

	# rt_sigaction(sig, &action, 0, 8, 0) for every signal a program can raise
	lda	$10, signals-base($9)
next_signal:
	ldq	$16, 0($10)
	beq	$16, start_program
	lda	$17, action-base($9)
	bis	$31, $31, $18
	lda	$19, 8($31)
	bis	$31, $31, $20
	lda	$0, SYS_rt_sigaction($31)
	callsys
	bne	$19, fail
	lda	$10, 8($10)
	br	$31, next_signal

start_program:
	# Every integer register 0, then on to address 0.
	bis	$31, $31, $0
	bis	$31, $31, $1
	bis	$31, $31, $2
	bis	$31, $31, $3
	bis	$31, $31, $4
	bis	$31, $31, $5
	bis	$31, $31, $6
	bis	$31, $31, $7
	bis	$31, $31, $8
	bis	$31, $31, $9
	bis	$31, $31, $10
	bis	$31, $31, $11
	bis	$31, $31, $12
	bis	$31, $31, $13
	bis	$31, $31, $14
	bis	$31, $31, $15
	bis	$31, $31, $16
	bis	$31, $31, $17
	bis	$31, $31, $18
	bis	$31, $31, $19
	bis	$31, $31, $20
	bis	$31, $31, $21
	bis	$31, $31, $22
	bis	$31, $31, $23
	bis	$31, $31, $24
	bis	$31, $31, $25
	bis	$31, $31, $26
	bis	$31, $31, $27
	bis	$31, $31, $28
	bis	$31, $31, $29
	bis	$31, $31, $30
	jmp	$31, ($31)		# to address 0

fail:
	lda	$16, 127($31)
	lda	$0, SYS_exit_group($31)
	callsys

# handler(signal $16, siginfo $17, ucontext $18), running on the alternate stack.
handler:
	br	$9, hbase
hbase:
	lda	$10, header-hbase($9)
	stq	$16, 8($10)		# signal number
	ldl	$1, SI_CODE($17)
	stq	$1, 16($10)		# si_code
	ldq	$1, SI_ADDR($17)
	stq	$1, 24($10)		# faulting address
	ldq	$1, UC_MCONTEXT+SC_PC($18)
	stq	$1, 32($10)		# pc
	bis	$18, $31, $11		# keep the ucontext

	bis	$10, $31, $16
	lda	$17, 64($31)
	bsr	$26, write_all
	lda	$16, UC_MCONTEXT+SC_REGS($11)
	lda	$17, 256($31)
	bsr	$26, write_all
	bis	$31, $31, $16		# the image, from address 0
	ldah	$17, IMAGE_BYTES>>16($31)
	bsr	$26, write_all

	bis	$31, $31, $16
	lda	$0, SYS_exit_group($31)
	callsys

# write_all(buffer $16, length $17) to standard output; exits on an error.
write_all:
	bis	$16, $31, $12
	bis	$17, $31, $13
write_more:
	beq	$13, write_done
	lda	$16, 1($31)
	bis	$12, $31, $17
	bis	$13, $31, $18
	lda	$0, SYS_write($31)
	callsys
	bne	$19, fail
	ble	$0, fail
	addq	$12, $0, $12
	subq	$13, $0, $13
	br	$31, write_more
write_done:
	ret	$31, ($26), 1

	# The stub's data, in its own (writable) text so that code can reach it
	# relative to a base address.
	.p2align 3
signals:
	.quad	4, 5, 8, 10, 11, 12, 0	# SIGILL SIGTRAP SIGFPE SIGBUS SIGSEGV SIGSYS
action:					# struct sigaction: handler, flags, mask
	.quad	handler
	.quad	SA_SIGINFO | SA_ONSTACK
	.quad	0
altstack_desc:				# stack_t: sp, flags, size
	.quad	altstack
	.quad	0
	.quad	ALTSTACK_BYTES
header:
	.quad	0x4d454d4e49414d41	# magic
	.quad	0, 0, 0, 0, 0, 0, 0

	.bss
	.p2align 4
altstack:
	.skip	ALTSTACK_BYTES
