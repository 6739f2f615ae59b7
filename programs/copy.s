# A copy loop: twelve words of the image's data are copied to 0x1000, two
# per iteration, then the copy is read back and summed.
#   0x1000..0x1058: 1, 2, 4, ..., 0x800 (2^0 .. 2^11)
#   0x1100: the sum read back from the copy = 0xfff
# Every register used is set before it is read.
	.set noreorder
	.set nomacro
	.text
start:
	lda	$1, data-start($31)	# source
	lda	$2, 0x1000($31)		# destination
	lda	$3, 6($31)		# pairs left
copy:	ldq	$4, 0($1)
	ldq	$5, 8($1)
	stq	$4, 0($2)
	stq	$5, 8($2)
	lda	$1, 16($1)
	lda	$2, 16($2)
	subq	$3, 1, $3
	bne	$3, copy

	lda	$2, 0x1000($31)
	lda	$3, 12($31)
	bis	$31, $31, $6
sum:	ldq	$4, 0($2)
	addq	$6, $4, $6
	lda	$2, 8($2)
	subq	$3, 1, $3
	bgt	$3, sum
	stq	$6, 0x1100($31)		# 0x1100: 0xfff
	call_pal 0x555

	.balignl 8, 0x47ff041f	# NOP words up to the data
data:	.quad	1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800
