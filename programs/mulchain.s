# MULQ chains without any load or store: the results stay in registers.
# Squares of 3 each feeding the next multiply, independent multiplies back to
# back, and a loop that multiplies an accumulator (20!), then 21! which wraps.
# Expected registers at the HALT (every other register is 0):
#   $1  = 3
#   $2  = 9                      3^2
#   $3  = 81 = 0x51              3^4
#   $4  = 6561 = 0x19a1          3^8
#   $5  = 43046721 = 0x290d741   3^16
#   $6  = 0x0006954fe21e3e81     3^32 = 1853020188851841 (below 2^64)
#   $7  = 0x7932278c797ebd01     3^64 mod 2^64 = $6 * $6 mod 2^64
#   $8  = 0x6b9676a56c7c3703     3^65 mod 2^64 = 3 * $7 mod 2^64
#   $9  = 0xfffffffffffffffb     -5
#   $10 = 0xffffffffffffffdd     -5 * 7 = -35
#   $11 = 25 = 0x19              -5 * -5
#   $12 = 765 = 0x2fd            3 * 255
#   $13 = 0x21c3677c82b40000     20! = 2432902008176640000
#   $14 = 0                      the loop counter at the end
#   $15 = 0xc5077d36b8c40000     21! mod 2^64 = 51090942171709440000 - 2 * 2^64
	.set noreorder
	.set nomacro
	.text
start:
	lda	$1, 3($31)
	mulq	$1, $1, $2
	mulq	$2, $2, $3
	mulq	$3, $3, $4
	mulq	$4, $4, $5
	mulq	$5, $5, $6
	mulq	$6, $6, $7
	mulq	$7, $1, $8
	lda	$9, -5($31)
	mulq	$9, 7, $10
	mulq	$9, $9, $11
	mulq	$1, 255, $12
	lda	$13, 1($31)
	lda	$14, 20($31)
fact:	mulq	$13, $14, $13
	subq	$14, 1, $14
	bne	$14, fact
	mulq	$13, 21, $15
	call_pal 0x555
