# Building a 10 MB string by 10^6 appends of a 10-byte piece, as
# runtime/vm/bench/interp_append_1e6.vls, in a function (where CPython
# appends in place).
def build(count, piece):
    s = ""
    for i in range(count):
        s = s + piece
    return s


s = build(1000000, "0123456789")
assert len(s) == 10000000
