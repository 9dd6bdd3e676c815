# A numeric for-loop summing 1..10^7, as runtime/vm/bench/interp_sum_loop.vls.
total = 0
for i in range(1, 10000001):
    total = total + i
assert total == 50000005000000
