# Branches and jumps to their own next instruction while the branch target
# buffer names another address (after reset every entry names 0): fetch goes
# on at the entry, so each of them must count as mispredicted and restart at
# its next instruction. Then the same jumps in a loop, once trained.
#   0x1000: 3 (each of the three leading adds done once)
#   0x1008: 3 * 4 = 0xc (the loop's adds)
# Every register used is set before it is read.
	.set noreorder
	.set nomacro
	.text
start:
	addq	$3, 1, $3
	br	$31, next1		# BR to the next instruction
next1:	addq	$3, 1, $3
	lda	$4, next2-start($31)
	jmp	$31, ($4)		# a jump whose register names the next instruction
next2:	addq	$3, 1, $3
	stq	$3, 0x1000($31)		# 0x1000: 3

	lda	$5, 4($31)
	bis	$31, $31, $6
loop:	bsr	$26, next3		# BSR to the next instruction
next3:	addq	$6, 1, $6
	lda	$4, next4-start($31)
	jsr	$27, ($4)		# JSR to the next instruction
next4:	addq	$6, 1, $6
	br	$31, next5
next5:	addq	$6, 1, $6
	subq	$5, 1, $5
	bne	$5, loop
	stq	$6, 0x1008($31)		# 0x1008: 0xc
	call_pal 0x555
