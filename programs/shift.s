# Shifts: SRL, SLL and SRA by literal and by register, of negative and
# positive words, by 0, by 63, and by counts of 64 and more (only the low six
# bits of the count matter). Each result is stored to its own quadword from
# 0x1000 on; the expected value is beside the store.
# Every register used is set before it is read.
	.set noreorder
	.set nomacro
	.text
start:
	lda	$20, 0x1000($31)	# result area
	ornot	$31, $31, $1
	sll	$1, 60, $1
	bis	$1, 0xff, $1		# a = $1 = 0xf0000000000000ff (negative)
	bis	$31, 0x01, $2
	sll	$2, 8, $2
	bis	$2, 0x23, $2
	sll	$2, 8, $2
	bis	$2, 0x45, $2
	sll	$2, 8, $2
	bis	$2, 0x67, $2
	sll	$2, 8, $2
	bis	$2, 0x89, $2
	sll	$2, 8, $2
	bis	$2, 0xab, $2
	sll	$2, 8, $2
	bis	$2, 0xcd, $2
	sll	$2, 8, $2
	bis	$2, 0xef, $2		# b = $2 = 0x0123456789abcdef (positive)
	lda	$3, 64($31)		# count 64: shifts by 0
	lda	$4, 68($31)		# count 68: shifts by 4
	lda	$5, 0x13f($31)		# count 0x13f: shifts by 63
	lda	$6, 32($31)		# count 32
	bis	$31, 1, $7
	sll	$7, 63, $7		# min = $7 = 0x8000000000000000
	lda	$8, -2($31)		# -2

	srl	$1, 4, $9
	stq	$9, 0($20)		# 0x1000: a SRL 4  = 0x0f0000000000000f
	sra	$1, 4, $9
	stq	$9, 8($20)		# 0x1008: a SRA 4  = 0xff0000000000000f
	sll	$1, 4, $9
	stq	$9, 16($20)		# 0x1010: a SLL 4  = 0x0000000000000ff0
	sra	$1, 63, $9
	stq	$9, 24($20)		# 0x1018: a SRA 63 = 0xffffffffffffffff
	srl	$1, 63, $9
	stq	$9, 32($20)		# 0x1020: a SRL 63 = 0x0000000000000001
	sll	$1, 63, $9
	stq	$9, 40($20)		# 0x1028: a SLL 63 = 0x8000000000000000
	sra	$1, 0, $9
	stq	$9, 48($20)		# 0x1030: a SRA 0  = 0xf0000000000000ff
	srl	$1, 0, $9
	stq	$9, 56($20)		# 0x1038: a SRL 0  = 0xf0000000000000ff
	sll	$1, 0, $9
	stq	$9, 64($20)		# 0x1040: a SLL 0  = 0xf0000000000000ff
	sra	$1, $3, $9
	stq	$9, 72($20)		# 0x1048: a SRA 64 = a = 0xf0000000000000ff
	sra	$1, $4, $9
	stq	$9, 80($20)		# 0x1050: a SRA 68 = 0xff0000000000000f
	sll	$1, $5, $9
	stq	$9, 88($20)		# 0x1058: a SLL 0x13f = 0x8000000000000000
	srl	$1, $6, $9
	stq	$9, 96($20)		# 0x1060: a SRL 32 = 0x00000000f0000000
	sra	$1, $6, $9
	stq	$9, 104($20)		# 0x1068: a SRA 32 = 0xfffffffff0000000

	sra	$2, 8, $9
	stq	$9, 112($20)		# 0x1070: b SRA 8  = 0x000123456789abcd
	srl	$2, 8, $9
	stq	$9, 120($20)		# 0x1078: b SRL 8  = 0x000123456789abcd
	sll	$2, 8, $9
	stq	$9, 128($20)		# 0x1080: b SLL 8  = 0x23456789abcdef00
	sra	$2, 56, $9
	stq	$9, 136($20)		# 0x1088: b SRA 56 = 0x0000000000000001
	sll	$2, 255, $9
	stq	$9, 144($20)		# 0x1090: b SLL #255 (63) = 0x8000000000000000

	sra	$7, 63, $9
	stq	$9, 152($20)		# 0x1098: min SRA 63 = 0xffffffffffffffff
	sra	$7, 1, $9
	stq	$9, 160($20)		# 0x10a0: min SRA 1  = 0xc000000000000000
	srl	$7, 1, $9
	stq	$9, 168($20)		# 0x10a8: min SRL 1  = 0x4000000000000000
	sra	$8, 1, $9
	stq	$9, 176($20)		# 0x10b0: -2 SRA 1   = 0xffffffffffffffff
	srl	$8, 1, $9
	stq	$9, 184($20)		# 0x10b8: -2 SRL 1   = 0x7fffffffffffffff

	call_pal 0x555
