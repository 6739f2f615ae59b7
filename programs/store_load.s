# A store and a load of the same address back to back, twice, with the
# loaded value used at once: a load waits at the head of the queue behind
# the older store, so it reads the stored value.
#   0x800: 0x2a, then 0x2b     0x808: 0x2b + 1 = 0x2c
	.set noreorder
	.set nomacro
	.text
start:
	lda	$1, 0x2a($31)
	lda	$10, 0x800($31)
	stq	$1, 0($10)
	ldq	$2, 0($10)		# 0x2a
	addq	$2, 1, $3		# 0x2b
	stq	$3, 0($10)		# 0x800: 0x2b
	ldq	$4, 0($10)		# 0x2b
	addq	$4, 1, $5
	stq	$5, 8($10)		# 0x808: 0x2c
	call_pal 0x555
