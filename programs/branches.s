# Every conditional branch, taken and not taken, on the values at the edges of
# its condition, then backward branches and BR with its link register.
# Case i stores to 0x1000 + 8*i: 1 when the branch was taken, 2 when not.
# Every register used is set before it is read.
	.set noreorder
	.set nomacro

	# Stores 1 at idx*8($20) when "op reg" branches, 2 when it falls through.
	.macro	branch_case op, reg, idx
	bis	$31, 1, $10
	\op	\reg, 1f
	bis	$31, 2, $10
1:	stq	$10, \idx*8($20)
	.endm

	.text
start:
	lda	$20, 0x1000($31)	# result area
	lda	$1, 2($31)		# 2: even, positive
	lda	$2, 3($31)		# 3: odd, positive
	lda	$3, 5($31)		# 5
	ornot	$31, $31, $4		# -1
	sll	$4, 63, $5		# min = 0x8000000000000000 (even)
	srl	$4, 1, $6		# max = 0x7fffffffffffffff (odd)
	lda	$7, 1($31)		# 1

	branch_case blbc, $1, 0		# 0x1000: BLBC 2    taken     -> 1
	branch_case blbc, $2, 1		# 0x1008: BLBC 3    not taken -> 2
	branch_case beq, $31, 2		# 0x1010: BEQ 0     taken     -> 1
	branch_case beq, $3, 3		# 0x1018: BEQ 5     not taken -> 2
	branch_case blt, $5, 4		# 0x1020: BLT min   taken     -> 1
	branch_case blt, $6, 5		# 0x1028: BLT max   not taken -> 2
	branch_case blt, $31, 6		# 0x1030: BLT 0     not taken -> 2
	branch_case ble, $31, 7		# 0x1038: BLE 0     taken     -> 1
	branch_case ble, $4, 8		# 0x1040: BLE -1    taken     -> 1
	branch_case ble, $7, 9		# 0x1048: BLE 1     not taken -> 2
	branch_case blbs, $2, 10	# 0x1050: BLBS 3    taken     -> 1
	branch_case blbs, $1, 11	# 0x1058: BLBS 2    not taken -> 2
	branch_case bne, $3, 12		# 0x1060: BNE 5     taken     -> 1
	branch_case bne, $31, 13	# 0x1068: BNE 0     not taken -> 2
	branch_case bge, $31, 14	# 0x1070: BGE 0     taken     -> 1
	branch_case bge, $4, 15		# 0x1078: BGE -1    not taken -> 2
	branch_case bgt, $7, 16		# 0x1080: BGT 1     taken     -> 1
	branch_case bgt, $31, 17	# 0x1088: BGT 0     not taken -> 2
	branch_case bgt, $5, 18		# 0x1090: BGT min   not taken -> 2
	branch_case bge, $6, 19		# 0x1098: BGE max   taken     -> 1
	branch_case blbs, $4, 20	# 0x10a0: BLBS -1   taken     -> 1
	branch_case blbc, $5, 21	# 0x10a8: BLBC min  taken     -> 1

	# A backward BNE, taken four times and then not.
	lda	$11, 5($31)
	bis	$31, $31, $12
back:	addq	$12, 3, $12
	subq	$11, 1, $11
	bne	$11, back
	stq	$12, 176($20)		# 0x10b0: 5 * 3 = 15 = 0xf

	# A backward BGT over two blocks: counts down 3, 2, 1 through both.
	lda	$11, 3($31)
	bis	$31, $31, $12
	br	$31, second
first:	addq	$12, 16, $12		# runs 2 times
second:	addq	$12, 1, $12		# runs 3 times
	subq	$11, 1, $11
	bgt	$11, first
	stq	$12, 184($20)		# 0x10b8: 2 * 16 + 3 = 35 = 0x23

	# BR writes the address of the word after it into its register.
	br	$13, over
	stq	$20, 208($20)		# skipped: 0x10d0 stays 0
over:	lda	$14, over-start-4($31)	# address of the skipped word
	cmpeq	$13, $14, $15
	stq	$15, 192($20)		# 0x10c0: the link is right -> 1
	subq	$13, $14, $15
	addq	$15, 7, $15
	stq	$15, 200($20)		# 0x10c8: link - expected + 7 = 7

	call_pal 0x555
