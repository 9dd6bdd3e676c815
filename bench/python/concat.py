# Building a string by 10^4 concatenations, as runtime/vm/bench/interp_concat.vls.
s = ""
for i in range(1, 10001):
    s = s + "x"
assert len(s) == 10000
