# Building a 500 KB string by 50 000 appends of a 10-byte piece, as
# runtime/vm/bench/interp_append_5e4.vls, in a function (where CPython
# appends in place).
def build(count, piece):
    s = ""
    for i in range(count):
        s = s + piece
    return s


s = build(50000, "0123456789")
assert len(s) == 500000
