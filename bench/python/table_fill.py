# Filling a table with 10^6 integers (t[i] = i for i = 1..10^6), as
# runtime/vm/bench/interp_table_fill.vls. A dict keeps the table semantics.
t = {}
for i in range(1, 1000001):
    t[i] = i
assert len(t) == 1000000
