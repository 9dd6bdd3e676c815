# Recursive Fibonacci of 27, the same algorithm as runtime/vm/bench/interp_fib.vls.
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


result = fib(27)
assert result == 196418
