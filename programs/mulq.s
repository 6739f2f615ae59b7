# MULQ: the low 64 bits of the product, in register and literal forms, with
# negative operands, wrap-around, and back-to-back dependent multiplies whose
# products feed the next multiply and the next store. Each result is stored to
# its own quadword from 0x1000 on; the expected value is beside the store.
# Every register used is set before it is read.
	.set noreorder
	.set nomacro
	.text
start:
	lda	$20, 0x1000($31)	# result area
	lda	$1, 7($31)		# 7
	lda	$2, 6($31)		# 6
	lda	$3, -3($31)		# -3
	lda	$4, 5($31)		# 5
	lda	$5, -4($31)		# -4
	lda	$6, 1000($31)		# 1000
	ornot	$31, $31, $7		# -1 = 0xffffffffffffffff
	bis	$31, 1, $8
	sll	$8, 32, $8
	bis	$8, 1, $8		# $8 = 0x0000000100000001

	mulq	$1, $2, $9
	stq	$9, 0($20)		# 0x1000: 7 * 6 = 42 = 0x2a
	mulq	$3, $4, $9
	stq	$9, 8($20)		# 0x1008: -3 * 5 = -15 = 0xfffffffffffffff1
	mulq	$5, $5, $9
	stq	$9, 16($20)		# 0x1010: -4 * -4 = 16 = 0x10
	mulq	$8, $8, $9
	stq	$9, 24($20)		# 0x1018: (2^32 + 1)^2 mod 2^64 = 2^33 + 1 = 0x0000000200000001
	mulq	$7, $7, $9
	stq	$9, 32($20)		# 0x1020: -1 * -1 = 1
	mulq	$6, 255, $9
	stq	$9, 40($20)		# 0x1028: 1000 * 255 = 255000 = 0x3e418
	mulq	$7, 2, $9
	stq	$9, 48($20)		# 0x1030: -1 * 2 = 0xfffffffffffffffe
	mulq	$1, 0, $9
	addq	$9, 3, $9
	stq	$9, 56($20)		# 0x1038: 7 * 0 + 3 = 3

	# A dependent chain: each product is the next multiply's operand.
	lda	$10, 3($31)
	mulq	$10, $10, $11		# 9
	mulq	$11, $10, $12		# 27
	mulq	$12, $12, $13		# 729
	mulq	$13, $13, $14		# 531441
	mulq	$14, $14, $15		# 282429536481 = 0x41c21cb8e1
	stq	$15, 64($20)		# 0x1040: 3^24 = 0x00000041c21cb8e1
	mulq	$15, $15, $16		# 3^48 = 79766443076872509863361
	stq	$16, 72($20)		# 0x1048: 3^48 mod 2^64 = 0x25c56daffabc35c1 (see below)
	mulq	$16, $11, $17
	stq	$17, 80($20)		# 0x1050: 3^50 mod 2^64 = 0x53f0db2fd09de3c9 (see below)
	addq	$11, $12, $18		# 9 + 27 = 36: a product used by an ALU op
	stq	$18, 88($20)		# 0x1058: 36 = 0x24

	call_pal 0x555
# 3^48 = 79766443076872509863361 = 4324 * 2^64 + 2721702152408675777,
#      and 2721702152408675777 = 0x25c56daffabc35c1
# 3^50 = 9 * 3^48; its low 64 bits are 9 * 0x25c56daffabc35c1 mod 2^64
#      = 0x153f0db2fd09de3c9 mod 2^64 = 0x53f0db2fd09de3c9
