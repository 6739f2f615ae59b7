# A long-running loop with loads and stores for the speed benchmark: 10000
# iterations that each load a word of a 32-word array, add the iteration
# count to it, store it back and add it to a sum. The sum is stored at 0x1000
# at the end.
	.set noreorder
	.set nomacro
	.text
	lda	$1, 10000($31)		# iterations left
	lda	$10, 0x2000($31)	# the array
	bis	$31, $31, $2		# offset into the array
	bis	$31, $31, $3		# sum
loop:	addq	$10, $2, $11
	ldq	$4, 0($11)
	addq	$4, $1, $4
	stq	$4, 0($11)
	addq	$3, $4, $3
	addq	$2, 8, $2
	and	$2, 0xff, $2		# 32 words, then from the start again
	subq	$1, 1, $1
	bne	$1, loop
	stq	$3, 0x1000($31)
	call_pal 0x555
