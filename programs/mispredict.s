# Data-dependent branches that a predictor cannot learn in one pass, without
# any load or store: the results stay in registers.
# For i = 0..63 the loop tests bit i of the irregular pattern
# P = 0x6d3a5c91e2b4f087: a set bit counts in $1 and adds i to $3, a clear bit
# counts in $2. It also counts every fourth i in $4 and, through a branch on a
# MULQ result, the i whose square is odd in $5.
# Expected registers at the HALT (every other register is 0):
#   $1  = 32 = 0x20     set bits of P (bytes from the top: 5 4 4 3 4 4 4 4)
#   $2  = 32 = 0x20     clear bits of P
#   $3  = 1044 = 0x414  sum of the set bit positions; by byte from the bottom:
#         0x87: 10, 0xf0: 22+32, 0xb4: 18+64, 0xe2: 19+96, 0x91: 11+96,
#         0x5c: 15+160, 0x3a: 13+192, 0x6d: 16+280
#   $4  = 16 = 0x10     i with i & 3 == 0
#   $5  = 32 = 0x20     odd squares (odd i)
#   $6  = 64 = 0x40     the loop counter
#   $10 = 0x6d3a5c91e2b4f087   P
#   $11 = 0             P >> 63
#   $12 = 3             63 & 3
#   $13 = 3969 = 0xf81  63 * 63
#   $14 = 0             the last loop test
	.set noreorder
	.set nomacro
	.text
start:
	bis	$31, 0x6d, $10
	sll	$10, 8, $10
	bis	$10, 0x3a, $10
	sll	$10, 8, $10
	bis	$10, 0x5c, $10
	sll	$10, 8, $10
	bis	$10, 0x91, $10
	sll	$10, 8, $10
	bis	$10, 0xe2, $10
	sll	$10, 8, $10
	bis	$10, 0xb4, $10
	sll	$10, 8, $10
	bis	$10, 0xf0, $10
	sll	$10, 8, $10
	bis	$10, 0x87, $10		# P
	bis	$31, $31, $1
	bis	$31, $31, $2
	bis	$31, $31, $3
	bis	$31, $31, $4
	bis	$31, $31, $5
	bis	$31, $31, $6		# i
loop:
	srl	$10, $6, $11
	blbs	$11, one
	addq	$2, 1, $2
	br	$31, bit_done
one:	addq	$1, 1, $1
	addq	$3, $6, $3
bit_done:
	and	$6, 3, $12
	bne	$12, not_quarter
	addq	$4, 1, $4
not_quarter:
	mulq	$6, $6, $13
	blbc	$13, even_square
	addq	$5, 1, $5
even_square:
	addq	$6, 1, $6
	cmplt	$6, 64, $14
	bne	$14, loop
	call_pal 0x555
