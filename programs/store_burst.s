# Store bursts. First forty stores in a row, more than the load/store queue
# holds: stores leave only after they retire, one at a time, so the queue
# fills and holds dispatch. Then a loop whose body is a burst of six stores
# and whose exit is mispredicted: the stores that retired before the exit
# branch are committed but may still wait in the queue when it flushes, and
# must all reach memory.
#   0x1000..0x1138: 1..40 (word k holds k + 1)
#   0x2000..0x2028: 0x68..0x6d (the last of five iterations, from 0x50 + 4 * 6)
#   0x2100: 0x5 (iterations)
# Every register used is set before it is read.
	.set noreorder
	.set nomacro
	.text
start:
	lda	$10, 0x1000($31)
	lda	$1, 1($31)
	stq	$1, 0($10)
	lda	$1, 2($31)
	stq	$1, 8($10)
	lda	$1, 3($31)
	stq	$1, 16($10)
	lda	$1, 4($31)
	stq	$1, 24($10)
	lda	$1, 5($31)
	stq	$1, 32($10)
	lda	$1, 6($31)
	stq	$1, 40($10)
	lda	$1, 7($31)
	stq	$1, 48($10)
	lda	$1, 8($31)
	stq	$1, 56($10)
	lda	$1, 9($31)
	stq	$1, 64($10)
	lda	$1, 10($31)
	stq	$1, 72($10)
	lda	$1, 11($31)
	stq	$1, 80($10)
	lda	$1, 12($31)
	stq	$1, 88($10)
	lda	$1, 13($31)
	stq	$1, 96($10)
	lda	$1, 14($31)
	stq	$1, 104($10)
	lda	$1, 15($31)
	stq	$1, 112($10)
	lda	$1, 16($31)
	stq	$1, 120($10)
	lda	$1, 17($31)
	stq	$1, 128($10)
	lda	$1, 18($31)
	stq	$1, 136($10)
	lda	$1, 19($31)
	stq	$1, 144($10)
	lda	$1, 20($31)
	stq	$1, 152($10)
	lda	$1, 21($31)
	stq	$1, 160($10)
	lda	$1, 22($31)
	stq	$1, 168($10)
	lda	$1, 23($31)
	stq	$1, 176($10)
	lda	$1, 24($31)
	stq	$1, 184($10)
	lda	$1, 25($31)
	stq	$1, 192($10)
	lda	$1, 26($31)
	stq	$1, 200($10)
	lda	$1, 27($31)
	stq	$1, 208($10)
	lda	$1, 28($31)
	stq	$1, 216($10)
	lda	$1, 29($31)
	stq	$1, 224($10)
	lda	$1, 30($31)
	stq	$1, 232($10)
	lda	$1, 31($31)
	stq	$1, 240($10)
	lda	$1, 32($31)
	stq	$1, 248($10)
	lda	$1, 33($31)
	stq	$1, 256($10)
	lda	$1, 34($31)
	stq	$1, 264($10)
	lda	$1, 35($31)
	stq	$1, 272($10)
	lda	$1, 36($31)
	stq	$1, 280($10)
	lda	$1, 37($31)
	stq	$1, 288($10)
	lda	$1, 38($31)
	stq	$1, 296($10)
	lda	$1, 39($31)
	stq	$1, 304($10)
	lda	$1, 40($31)
	stq	$1, 312($10)
	lda	$11, 0x2000($31)
	lda	$2, 0x50($31)
	lda	$3, 5($31)		# iterations left
	bis	$31, $31, $4		# iterations done
burst:	stq	$2, 0($11)
	addq	$2, 1, $5
	stq	$5, 8($11)
	addq	$2, 2, $5
	stq	$5, 16($11)
	addq	$2, 3, $5
	stq	$5, 24($11)
	addq	$2, 4, $5
	stq	$5, 32($11)
	addq	$2, 5, $5
	stq	$5, 40($11)
	addq	$2, 6, $2
	addq	$4, 1, $4
	subq	$3, 1, $3
	bne	$3, burst
	stq	$4, 0x2100($31)	# 0x2100: 5
	call_pal 0x555
