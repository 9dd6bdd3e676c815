# Building a string by 10^4 concatenations, as runtime/vm/bench/interp_concat.vls,
# in a function (where CPython appends in place).
def build(count, piece):
    s = ""
    for i in range(count):
        s = s + piece
    return s


s = build(10000, "x")
assert len(s) == 10000
