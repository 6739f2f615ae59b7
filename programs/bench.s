# A long-running integer loop for the speed benchmark: 20000 iterations of
# adds, a multiply, logic, shifts and a data-dependent branch; no loads or
# stores. Registers at the HALT, as the reference emulator leaves them:
#   $2 = 1, $3 = 0x270f9, $4 = 3, $5 = 0x270f1, $6 = 1, $7 = 0x4e1f, others 0.
	.set noreorder
	.set nomacro
	.text
	lda	$1, 20000($31)
	lda	$2, 1($31)
	lda	$3, 0($31)
loop:	addq	$3, $2, $3
	mulq	$2, 3, $4
	xor	$3, $4, $5
	and	$5, 1, $6
	beq	$6, skip
	addq	$3, 7, $3
skip:	subq	$1, 1, $1
	srl	$3, 3, $7
	bne	$1, loop
	call_pal 0x555
