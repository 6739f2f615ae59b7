# Loads and stores: a load right after a store to the same address, two stores
# to one address and a load of the later one, loads of data that the image
# itself holds, a store over such data and its reload, pointer chasing,
# negative displacements, the last quadword of memory (0xfff8), and a loop
# that stores an array and a second loop that sums it back with loads.
# Results are stored from 0x1000 on; the expected value is beside each store.
# Every register used is set before it is read.
	.set noreorder
	.set nomacro
	.text
start:
	lda	$20, 0x1000($31)	# result area
	lda	$21, 0x1100($31)

	# Store, then load the same address at once.
	lda	$1, 0x1234($31)
	stq	$1, 0($20)		# 0x1000: 0x1234
	ldq	$2, 0($20)
	addq	$2, 1, $3
	stq	$3, 8($20)		# 0x1008: 0x1234 + 1 = 0x1235

	# Two stores to one address, then a load: the later store's value.
	lda	$4, 0x55($31)
	stq	$4, 16($20)
	lda	$4, 0x66($31)
	stq	$4, 16($20)		# 0x1010: 0x66 (0x55 overwritten)
	ldq	$5, 16($20)
	stq	$5, 24($20)		# 0x1018: 0x66

	# Data from the image.
	lda	$6, data-start($31)
	ldq	$7, 0($6)		# 0x1111
	ldq	$8, 8($6)		# 0x2222
	addq	$7, $8, $9
	stq	$9, 32($20)		# 0x1020: 0x3333

	# A store over image data, then its reload.
	stq	$9, 16($6)		# data+16: 0x7777 becomes 0x3333
	ldq	$10, 16($6)
	addq	$10, $10, $10
	stq	$10, 40($20)		# 0x1028: 2 * 0x3333 = 0x6666

	# Pointer chasing: data+24 holds the address of data+32, which holds 0x4444.
	ldq	$11, 24($6)
	ldq	$12, 0($11)
	stq	$12, 48($20)		# 0x1030: 0x4444

	# A negative displacement.
	stq	$1, -8($21)		# 0x10f8: 0x1234
	ldq	$13, -8($21)
	stq	$13, 56($20)		# 0x1038: 0x1234

	# The last quadword of memory.
	lda	$22, 0x7ffc($31)
	addq	$22, $22, $22		# 0xfff8
	ornot	$31, $31, $14
	stq	$14, 0($22)		# 0xfff8: 0xffffffffffffffff
	ldq	$15, 0($22)
	srl	$15, 4, $15
	stq	$15, 64($20)		# 0x1040: 0x0fffffffffffffff

	# Read, modify and write back the same word three times.
	lda	$16, 3($31)
rmw:	ldq	$17, 0($20)
	addq	$17, 0x10, $17
	stq	$17, 0($20)		# 0x1000 at the end: 0x1234 + 3 * 0x10 = 0x1264
	subq	$16, 1, $16
	bne	$16, rmw

	# Store 1..8 to 0x1200.., then sum them back with loads.
	lda	$23, 0x1200($31)
	lda	$24, 1($31)
store_loop:
	stq	$24, 0($23)		# 0x1200..0x1238: 1, 2, 3, 4, 5, 6, 7, 8
	lda	$23, 8($23)
	addq	$24, 1, $24
	cmple	$24, 8, $25
	bne	$25, store_loop
	lda	$23, 0x1200($31)
	bis	$31, $31, $0
	lda	$24, 8($31)
sum_loop:
	ldq	$25, 0($23)
	addq	$0, $25, $0
	lda	$23, 8($23)
	subq	$24, 1, $24
	bgt	$24, sum_loop
	stq	$0, 72($20)		# 0x1048: 1 + 2 + ... + 8 = 36 = 0x24

	call_pal 0x555

	.p2align 3, 0
data:	.quad	0x1111
	.quad	0x2222
	.quad	0x7777
	.quad	data+32-start		# the address of the next word
	.quad	0x4444
