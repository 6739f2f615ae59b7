# A recursive quicksort over arrays of 64-bit quadwords, written as gcc -O2
# writes such C code for Alpha: stack frames made with lda $30,-N($30), the
# return address and callee-saved registers kept in them with stq and ldq,
# calls through the literal pool (ldq $27 and jsr) and by bsr, ret through
# $26, arguments in $16-$19 and the result in $0. The C it stands for:
#
#   long a1[1024], a2[256], out[8];
#   void fill(long *a, long n, unsigned long x, long shift) {
#     for (; n > 0; n--) { x = x * 6364136223846793005 + 1442695040888963407;
#                          *a++ = (long)x >> shift; }
#   }
#   long partition(long *a, long lo, long hi);   /* Lomuto, middle pivot */
#   void quicksort(long *a, long lo, long hi) {
#     while (lo < hi) { long p = partition(a, lo, hi);
#                       quicksort(a, lo, p - 1); lo = p + 1; }
#   }
#   void check(long *a, long n, long *o);   /* o[0] = pairs out of order,
#                     o[1] = sum of (i + 1) * a[i], o[2] = a[0], o[3] = a[n-1] */
#   int main(void) {
#     fill(a1, 1024, 12345, 40); quicksort(a1, 0, 1023); check(a1, 1024, out);
#     fill(a2, 256, 777, 59);    quicksort(a2, 0, 255);  check(a2, 256, out + 4);
#     return 0;
#   }
#
# The first array holds signed 24-bit values, the second values from -16 to
# 15, so that it is full of equal keys. out is at 0x1000, a1 at 0x2000, a2
# at 0x4000; both arrays stay sorted in memory, and out[0] and out[4] are 0:
#   out = {0, 1435413874683, -8382877, 8387231, 0, 194257, -16, 15}
# The stack starts at the top of memory, 0x10000. About 172,000 instructions:
# 335,000 cycles on the out-of-order core, 861,000 on the in-order one.
	.set noreorder
	.set nomacro
	.text
_start:
	lda	$30, 0x4000($31)
	sll	$30, 2, $30		# stack pointer: 0x10000
	lda	$29, data-_start($31)	# global pointer: the literal pool
	bsr	$26, main
	call_pal 0x555

# int main(void)
main:
	lda	$30, -32($30)
	stq	$26, 0($30)
	stq	$9, 8($30)
	stq	$10, 16($30)
	stq	$11, 24($30)
	lda	$9, 40($29)		# the rounds: array, n, seed, shift
	lda	$10, 2($31)		# rounds left
	ldq	$11, 32($29)		# out
$Lmain_round:
	ldq	$16, 0($9)
	ldq	$17, 8($9)
	ldq	$18, 16($9)
	ldq	$19, 24($9)
	ldq	$27, 0($29)		# fill
	jsr	$26, ($27)
	ldq	$16, 0($9)
	bis	$31, $31, $17
	ldq	$18, 8($9)
	subq	$18, 1, $18
	bsr	$26, quicksort
	ldq	$16, 0($9)
	ldq	$17, 8($9)
	bis	$31, $11, $18
	bsr	$26, check
	lda	$9, 32($9)
	lda	$11, 32($11)
	subq	$10, 1, $10
	bne	$10, $Lmain_round
	bis	$31, $31, $0
	ldq	$26, 0($30)
	ldq	$9, 8($30)
	ldq	$10, 16($30)
	ldq	$11, 24($30)
	lda	$30, 32($30)
	ret	$31, ($26), 1

# void fill(long *a, long n, unsigned long x, long shift)
fill:
	ldq	$1, 16($29)		# multiplier
	ldq	$2, 24($29)		# increment
	ble	$17, $Lfill_out
$Lfill_loop:
	mulq	$18, $1, $18
	addq	$18, $2, $18
	sra	$18, $19, $3
	stq	$3, 0($16)
	subq	$17, 1, $17
	lda	$16, 8($16)
	bgt	$17, $Lfill_loop
$Lfill_out:
	ret	$31, ($26), 1

# void quicksort(long *a, long lo, long hi)
quicksort:
	lda	$30, -32($30)
	stq	$26, 0($30)
	stq	$9, 8($30)
	stq	$10, 16($30)
	stq	$11, 24($30)
	bis	$31, $16, $9		# a
	bis	$31, $17, $10		# lo
	bis	$31, $18, $11		# hi
	cmplt	$10, $11, $1
	beq	$1, $Lqs_out
$Lqs_loop:
	bis	$31, $9, $16
	bis	$31, $10, $17
	bis	$31, $11, $18
	ldq	$27, 8($29)		# partition
	jsr	$26, ($27)
	lda	$18, -1($0)		# quicksort(a, lo, p - 1)
	bis	$31, $9, $16
	bis	$31, $10, $17
	lda	$10, 1($0)		# then lo = p + 1
	bsr	$26, quicksort
	cmplt	$10, $11, $1
	bne	$1, $Lqs_loop
$Lqs_out:
	ldq	$26, 0($30)
	ldq	$9, 8($30)
	ldq	$10, 16($30)
	ldq	$11, 24($30)
	lda	$30, 32($30)
	ret	$31, ($26), 1

# long partition(long *a, long lo, long hi), lo < hi: the middle element is
# the pivot; returns its final index.
partition:
	subq	$18, $17, $1
	sra	$1, 1, $1
	addq	$17, $1, $1
	sll	$1, 3, $1
	addq	$16, $1, $1		# &a[mid]
	sll	$18, 3, $2
	addq	$16, $2, $2		# &a[hi]
	ldq	$5, 0($1)		# pivot
	ldq	$3, 0($2)
	stq	$5, 0($2)
	stq	$3, 0($1)
	sll	$17, 3, $3
	addq	$16, $3, $3		# &a[i], i = lo
	bis	$31, $3, $4		# &a[j], j = lo
	cmpult	$4, $2, $6
	beq	$6, $Lpart_done
$Lpart_loop:
	ldq	$7, 0($4)
	cmplt	$7, $5, $6
	beq	$6, $Lpart_next
	ldq	$8, 0($3)		# swap a[i] and a[j], i++
	stq	$7, 0($3)
	stq	$8, 0($4)
	lda	$3, 8($3)
$Lpart_next:
	lda	$4, 8($4)
	cmpult	$4, $2, $6
	bne	$6, $Lpart_loop
$Lpart_done:
	ldq	$7, 0($3)		# the pivot to a[i]
	stq	$5, 0($3)
	stq	$7, 0($2)
	subq	$3, $16, $0
	sra	$0, 3, $0
	ret	$31, ($26), 1

# void check(long *a, long n, long *o), n > 0
check:
	ldq	$1, 0($16)		# the element before
	stq	$1, 16($18)
	bis	$31, $31, $2		# pairs out of order
	bis	$31, $31, $3		# checksum
	bis	$31, $31, $4		# i + 1
$Lcheck_loop:
	ldq	$5, 0($16)
	cmplt	$5, $1, $6
	addq	$2, $6, $2
	addq	$4, 1, $4
	mulq	$5, $4, $7
	addq	$3, $7, $3
	bis	$31, $5, $1
	lda	$16, 8($16)
	cmplt	$4, $17, $6
	bne	$6, $Lcheck_loop
	stq	$2, 0($18)
	stq	$3, 8($18)
	stq	$1, 24($18)
	ret	$31, ($26), 1

# The literal pool, at the global pointer. out and the arrays lie in the
# zero memory above the image.
	.balignl 8, 0x47ff041f		# NOP words up to the pool
data:
	.quad	fill-_start		# 0
	.quad	partition-_start	# 8
	.quad	6364136223846793005	# 16
	.quad	1442695040888963407	# 24
	.quad	0x1000			# 32: out
	.quad	0x2000, 1024, 12345, 40	# 40: the rounds: a1
	.quad	0x4000, 256, 777, 59	#     a2
