# Compares, signed and unsigned: CMPEQ, CMPLT, CMPLE, CMPULT and CMPULE on a
# table of operand pairs, register and literal forms. For pair i the word at
# 0x1000 + 8*i holds (i+1)*0x100 with the five outcomes in bits 0..4:
#   bit 0 EQ, bit 1 LT (signed), bit 2 LE (signed), bit 3 ULT, bit 4 ULE
# Every register used is set before it is read.
	.set noreorder
	.set nomacro

	# $10 = ((idx+1) << 8) | outcomes of a against b; stored at idx*8($20).
	.macro	compare5 a, b, idx
	lda	$10, (\idx+1)*256($31)
	cmpeq	\a, \b, $11
	bis	$10, $11, $10
	cmplt	\a, \b, $11
	sll	$11, 1, $11
	bis	$10, $11, $10
	cmple	\a, \b, $11
	sll	$11, 2, $11
	bis	$10, $11, $10
	cmpult	\a, \b, $11
	sll	$11, 3, $11
	bis	$10, $11, $10
	cmpule	\a, \b, $11
	sll	$11, 4, $11
	bis	$10, $11, $10
	stq	$10, \idx*8($20)
	.endm

	.text
start:
	lda	$20, 0x1000($31)	# result area
	lda	$1, 5($31)		# 5
	lda	$2, 3($31)		# 3
	lda	$3, 7($31)		# 7
	ornot	$31, $31, $4		# -1 = 0xffffffffffffffff
	sll	$4, 63, $5		# min = 0x8000000000000000
	srl	$4, 1, $6		# max = 0x7fffffffffffffff
	lda	$7, -2($31)		# -2 = 0xfffffffffffffffe
	lda	$8, 255($31)		# 255
	lda	$9, 5($31)		# a second 5, another register

	compare5 $1, $9, 0	# 0x1000: 5 vs 5:      EQ LE ULE   -> 0x115
	compare5 $2, $3, 1	# 0x1008: 3 vs 7:      LT LE ULT ULE -> 0x21e
	compare5 $3, $2, 2	# 0x1010: 7 vs 3:      none        -> 0x300
	compare5 $4, $31, 3	# 0x1018: -1 vs 0:     LT LE       -> 0x406
	compare5 $31, $4, 4	# 0x1020: 0 vs -1:     ULT ULE     -> 0x518
	compare5 $5, $6, 5	# 0x1028: min vs max:  LT LE       -> 0x606
	compare5 $6, $5, 6	# 0x1030: max vs min:  ULT ULE     -> 0x718
	compare5 $7, $4, 7	# 0x1038: -2 vs -1:    LT LE ULT ULE -> 0x81e
	compare5 $5, $5, 8	# 0x1040: min vs min:  EQ LE ULE   -> 0x915
	compare5 $8, 255, 9	# 0x1048: 255 vs #255: EQ LE ULE   -> 0xa15
	compare5 $4, 255, 10	# 0x1050: -1 vs #255:  LT LE       -> 0xb06
	compare5 $31, 0, 11	# 0x1058: 0 vs #0:     EQ LE ULE   -> 0xc15
	compare5 $1, 6, 12	# 0x1060: 5 vs #6:     LT LE ULT ULE -> 0xd1e
	compare5 $8, 254, 13	# 0x1068: 255 vs #254: none        -> 0xe00

	call_pal 0x555
