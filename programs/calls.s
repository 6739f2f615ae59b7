# Subroutine calls and jumps: BSR and RET, JSR through a register, nested calls
# with the return address kept in another register, JMP through a register
# (with and without a link, and with the two low bits of the target set), a
# jump table indexed by a computed address, and RET to a computed address.
# Results are stored from 0x1000 on; a word at 0x1100 + 8*n is written only by
# code that must be skipped, so those words stay 0.
# Every register used is set before it is read.
	.set noreorder
	.set nomacro
	.text
start:
	lda	$20, 0x1000($31)	# result area
	lda	$21, 0x1100($31)	# must stay 0

	# BSR and RET.
	lda	$16, 6($31)
	bsr	$26, square
link1:	stq	$0, 0($20)		# 0x1000: 6 * 6 = 36 = 0x24
	stq	$26, 8($20)		# 0x1008: the link, address of link1 = 0x10
	lda	$1, link1-start($31)
	cmpeq	$26, $1, $2
	stq	$2, 16($20)		# 0x1010: link == link1 -> 1

	# JSR through a register.
	lda	$27, square-start($31)
	lda	$16, 7($31)
	jsr	$26, ($27)
link2:	stq	$0, 24($20)		# 0x1018: 7 * 7 = 49 = 0x31
	lda	$1, link2-start($31)
	cmpeq	$26, $1, $2
	stq	$2, 32($20)		# 0x1020: link == link2 -> 1

	# Nested calls: sum_squares calls square twice.
	lda	$16, 3($31)
	lda	$17, 4($31)
	bsr	$26, sum_squares
	stq	$0, 40($20)		# 0x1028: 3 * 3 + 4 * 4 = 25 = 0x19

	# JMP through a register, no link.
	lda	$1, target1-start($31)
	jmp	$31, ($1)
	stq	$20, 0($21)		# skipped: 0x1100 stays 0
target1:
	lda	$2, 0x111($31)
	stq	$2, 48($20)		# 0x1030: 0x111

	# JMP with a link and a target whose two low bits are set: they are ignored.
	lda	$1, target2-start+3($31)
	jmp	$3, ($1)
link3:	stq	$20, 8($21)		# skipped: 0x1108 stays 0
target2:
	lda	$2, 0x222($31)
	stq	$2, 56($20)		# 0x1038: 0x222
	lda	$1, link3-start($31)
	cmpeq	$3, $1, $2
	stq	$2, 64($20)		# 0x1040: link == link3 -> 1

	# A jump table: entry k is at table + 4*k; k = 2 selects case2.
	lda	$4, 2($31)
	addq	$4, $4, $5
	addq	$5, $5, $5		# 4 * k = 8
	lda	$6, table-start($31)
	addq	$6, $5, $6
	jmp	$31, ($6)
table:	br	$31, case0
	br	$31, case1
	br	$31, case2
	br	$31, case3
case0:	lda	$7, 0x100($31)
	br	$31, cases_done
case1:	lda	$7, 0x101($31)
	br	$31, cases_done
case2:	lda	$7, 0x102($31)
	br	$31, cases_done
case3:	lda	$7, 0x103($31)
cases_done:
	stq	$7, 72($20)		# 0x1048: case2 -> 0x102

	# RET to a computed address.
	lda	$26, back-start($31)
	ret	$31, ($26), 1
	stq	$20, 16($21)		# skipped: 0x1110 stays 0
back:	lda	$2, 0x333($31)
	stq	$2, 80($20)		# 0x1050: 0x333

	call_pal 0x555

# square: $0 = $16 * $16; returns through $26.
square:
	mulq	$16, $16, $0
	ret	$31, ($26), 1

# sum_squares: $0 = $16 * $16 + $17 * $17; keeps its return address in $9
# and its partial sum in $8 while it calls square.
sum_squares:
	bis	$26, $31, $9
	bsr	$26, square
	bis	$0, $31, $8
	bis	$17, $31, $16
	bsr	$26, square
	addq	$8, $0, $0
	ret	$31, ($9), 1
