# A store burst that fills the load/store queue. The loop below runs sixteen
# times; its body is a burst of 24 stores to a block of its own. The first
# pass brings the loop into the instruction cache; from then on two stores
# dispatch a cycle and, once done, retire two a cycle, while the queue sends
# only one a cycle to memory, so committed stores pile up in the queue until
# it is full and holds dispatch. The loop branch is mispredicted until the
# branch history is all taken (each flush keeps the committed stores still
# waiting in the queue) and its exit is mispredicted: the stores that retired
# before the exit branch are committed but wait in the full queue when it
# flushes, and must all reach memory.
#   0x1000 + 0xc0 * i + 8 * k: i + 1, for pass i = 0..15 and store k = 0..23
#     (0x1000..0x10b8: 1, 0x10c0..0x1178: 2, ..., 0x1b40..0x1bf8: 0x10)
#   0x2100: 0x10 (passes)
# Every register used is set before it is read.
	.set noreorder
	.set nomacro
	.text
start:
	lda	$11, 0x1000($31)	# the pass's block
	lda	$2, 1($31)		# the pass's value
	lda	$3, 16($31)		# passes left
	bis	$31, $31, $4		# passes done
burst:
	stq	$2, 0($11)
	stq	$2, 8($11)
	stq	$2, 16($11)
	stq	$2, 24($11)
	stq	$2, 32($11)
	stq	$2, 40($11)
	stq	$2, 48($11)
	stq	$2, 56($11)
	stq	$2, 64($11)
	stq	$2, 72($11)
	stq	$2, 80($11)
	stq	$2, 88($11)
	stq	$2, 96($11)
	stq	$2, 104($11)
	stq	$2, 112($11)
	stq	$2, 120($11)
	stq	$2, 128($11)
	stq	$2, 136($11)
	stq	$2, 144($11)
	stq	$2, 152($11)
	stq	$2, 160($11)
	stq	$2, 168($11)
	stq	$2, 176($11)
	stq	$2, 184($11)
	addq	$2, 1, $2
	lda	$11, 0xc0($11)
	addq	$4, 1, $4
	subq	$3, 1, $3
	bne	$3, burst
	stq	$4, 0x2100($31)		# 0x2100: 0x10
	call_pal 0x555
