# A small loop that writes its results to memory: the Fibonacci numbers
# F(1)..F(20) to 0x1000..0x1098, then their sum and the iteration count.
#   F(1..20) = 1 1 2 3 5 8 13 21 34 55 89 144 233 377 610 987 1597 2584 4181 6765
#   0x1000: 0x1   0x1008: 0x1   0x1010: 0x2   0x1018: 0x3   0x1020: 0x5
#   0x1028: 0x8   0x1030: 0xd   0x1038: 0x15  0x1040: 0x22  0x1048: 0x37
#   0x1050: 0x59  0x1058: 0x90  0x1060: 0xe9  0x1068: 0x179 0x1070: 0x262
#   0x1078: 0x3db 0x1080: 0x63d 0x1088: 0xa18 0x1090: 0x1055 0x1098: 0x1a6d
#   0x1100: sum = F(22) - 1 = 17710 = 0x452e
#   0x1108: iterations = 20 = 0x14
# Every register used is set before it is read.
	.set noreorder
	.set nomacro
	.text
start:
	lda	$20, 0x1000($31)	# next array slot
	bis	$31, $31, $1		# F(0) = 0
	lda	$2, 1($31)		# F(1) = 1
	bis	$31, $31, $3		# sum
	bis	$31, $31, $4		# iterations
	lda	$5, 20($31)		# numbers left
loop:
	stq	$2, 0($20)		# F(n)
	addq	$3, $2, $3		# sum += F(n)
	addq	$1, $2, $6		# F(n+1) = F(n-1) + F(n)
	bis	$2, $31, $1
	bis	$6, $31, $2
	lda	$20, 8($20)
	addq	$4, 1, $4
	subq	$5, 1, $5
	bne	$5, loop
	lda	$21, 0x1100($31)
	stq	$3, 0($21)		# 0x1100: 17710 = 0x452e
	stq	$4, 8($21)		# 0x1108: 20 = 0x14
	call_pal 0x555
