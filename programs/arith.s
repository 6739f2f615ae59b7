# Integer arithmetic and logic: ADDQ, SUBQ, AND, BIC, BIS, ORNOT, XOR, EQV and
# LDA, in register and literal forms, with wrap-around at 64 bits. Each result
# is stored to its own quadword from 0x1000 on; the expected value is beside
# the store. Every register used is set before it is read.
	.set noreorder
	.set nomacro
	.text
start:
	lda	$20, 0x1000($31)	# result area
	lda	$1, 1000($31)		# $1 = 1000
	lda	$2, -7($31)		# $2 = -7 = 0xfffffffffffffff9
	lda	$3, 0x5a5a($31)		# $3 = 0x5a5a
	lda	$4, 0x0ff0($31)		# $4 = 0x0ff0

	addq	$1, $2, $5
	stq	$5, 0($20)		# 0x1000: 1000 - 7 = 993 = 0x3e1
	subq	$2, $1, $5
	stq	$5, 8($20)		# 0x1008: -7 - 1000 = -1007 = 0xfffffffffffffc11
	addq	$1, 255, $5
	stq	$5, 16($20)		# 0x1010: 1000 + 255 = 1255 = 0x4e7
	subq	$31, 1, $6
	stq	$6, 24($20)		# 0x1018: 0 - 1 = 0xffffffffffffffff
	addq	$6, 2, $5
	stq	$5, 32($20)		# 0x1020: -1 + 2 wraps to 1
	subq	$1, 200, $5
	stq	$5, 40($20)		# 0x1028: 1000 - 200 = 800 = 0x320
	lda	$5, -16($1)
	stq	$5, 48($20)		# 0x1030: LDA 1000 - 16 = 984 = 0x3d8
	lda	$5, 0x7fff($1)
	stq	$5, 56($20)		# 0x1038: LDA 1000 + 32767 = 33767 = 0x83e7

	and	$3, $4, $5
	stq	$5, 64($20)		# 0x1040: 0x5a5a & 0x0ff0 = 0x0a50
	bic	$3, $4, $5
	stq	$5, 72($20)		# 0x1048: 0x5a5a & ~0x0ff0 = 0x500a
	bis	$3, $4, $5
	stq	$5, 80($20)		# 0x1050: 0x5a5a | 0x0ff0 = 0x5ffa
	ornot	$3, $4, $5
	stq	$5, 88($20)		# 0x1058: 0x5a5a | ~0x0ff0 = 0xfffffffffffffa5f
	xor	$3, $4, $5
	stq	$5, 96($20)		# 0x1060: 0x5a5a ^ 0x0ff0 = 0x55aa
	eqv	$3, $4, $5
	stq	$5, 104($20)		# 0x1068: ~(0x5a5a ^ 0x0ff0) = 0xffffffffffffaa55

	and	$3, 0xff, $5
	stq	$5, 112($20)		# 0x1070: 0x5a5a & 0xff = 0x5a
	bic	$2, 7, $5
	stq	$5, 120($20)		# 0x1078: 0xfffffffffffffff9 & ~7 = 0xfffffffffffffff8
	bis	$31, 0x80, $5
	stq	$5, 128($20)		# 0x1080: 0x80
	ornot	$31, 0, $5
	stq	$5, 136($20)		# 0x1088: 0 | ~0 = 0xffffffffffffffff
	xor	$2, 0xff, $5
	stq	$5, 144($20)		# 0x1090: 0xfffffffffffffff9 ^ 0xff = 0xffffffffffffff06
	eqv	$31, 5, $5
	stq	$5, 152($20)		# 0x1098: ~(0 ^ 5) = 0xfffffffffffffffa

	# 0x123456789abcdef0 built a byte at a time from 8-bit literals.
	bis	$31, 0x12, $7
	sll	$7, 8, $7
	bis	$7, 0x34, $7
	sll	$7, 8, $7
	bis	$7, 0x56, $7
	sll	$7, 8, $7
	bis	$7, 0x78, $7
	sll	$7, 8, $7
	bis	$7, 0x9a, $7
	sll	$7, 8, $7
	bis	$7, 0xbc, $7
	sll	$7, 8, $7
	bis	$7, 0xde, $7
	sll	$7, 8, $7
	bis	$7, 0xf0, $7
	stq	$7, 160($20)		# 0x10a0: 0x123456789abcdef0

	# Signed overflow wraps.
	srl	$6, 1, $8		# $8 = 0x7fffffffffffffff
	addq	$8, 1, $5
	stq	$5, 168($20)		# 0x10a8: 0x7fffffffffffffff + 1 = 0x8000000000000000
	subq	$31, $5, $9
	stq	$9, 176($20)		# 0x10b0: 0 - 0x8000000000000000 = 0x8000000000000000
	addq	$7, $8, $5
	stq	$5, 184($20)		# 0x10b8: 0x123456789abcdef0 + 0x7fffffffffffffff = 0x923456789abcdeef
	subq	$7, $6, $5
	stq	$5, 192($20)		# 0x10c0: 0x123456789abcdef0 - (-1) = 0x123456789abcdef1

	call_pal 0x555
