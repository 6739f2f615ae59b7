# Calls and returns in a loop, without any load or store: the results stay in
# registers. Ten times the loop calls f with BSR; f calls g with BSR from
# inside (its own return address kept in $25) and returns with RET; on odd
# counts the loop also calls h through a register with JSR. f and g return to
# the same call site each time; h is called from a second site.
#   f: $2 += 3, $3 += 1, then g: $2 *= 2, $4 += 1
#   h: $5 += $1 (the count), $6 += 1
# Expected registers at the HALT (every other register is 0):
#   $1  = 0                      the count at the end
#   $2  = 6138 = 0x17fa          a(n+1) = 2 * (a(n) + 3), a(0) = 0: a(10) = 6 * (2^10 - 1)
#   $3  = 10 = 0xa               calls of f
#   $4  = 10 = 0xa               calls of g
#   $5  = 25 = 0x19              9 + 7 + 5 + 3 + 1 (h runs on the odd counts)
#   $6  = 5                      calls of h
#   $7  = 1                      the odd test of the last count (1)
#   $25 = 0x20                   f's return address: after the BSR in the loop
#   $26 = 0x2c                   the last link written: h's call on count 1,
#                                after f's and g's links
#   $27 = 0x58                   the address of h
	.set noreorder
	.set nomacro
	.text
start:
	lda	$1, 10($31)		# count
	bis	$31, $31, $2
	bis	$31, $31, $3
	bis	$31, $31, $4
	bis	$31, $31, $5
	bis	$31, $31, $6
	lda	$27, h-start($31)
loop:	bsr	$26, f			# at 0x1c
	and	$1, 1, $7		# 0x20
	beq	$7, even
	jsr	$26, ($27)		# at 0x28
even:	subq	$1, 1, $1
	bne	$1, loop
	call_pal 0x555

f:	addq	$2, 3, $2
	addq	$3, 1, $3
	bis	$26, $31, $25
	bsr	$26, g
	ret	$31, ($25), 1

g:	addq	$2, $2, $2
	addq	$4, 1, $4
	ret	$31, ($26), 1

h:	addq	$5, $1, $5		# at 0x58
	addq	$6, 1, $6
	ret	$31, ($26), 1
