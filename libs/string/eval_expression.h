// The expression evaluator behind Eval: arithmetic, bitwise, comparison and
// logical operators over numbers and named variables, computed while the
// text is parsed. Self-contained (no virtual machine); any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"

// Tokens above the byte values.
enum vlEvalToken : int32_t {
    EVAL_TOKEN_SHL = 256,      // "<<"
    EVAL_TOKEN_SHR = 257,      // ">>"
    EVAL_TOKEN_CONCAT = 258,   // ".."
    EVAL_TOKEN_NE = 259,       // "<>"
    EVAL_TOKEN_LE = 260,       // "<="
    EVAL_TOKEN_GE = 261,       // ">="
    EVAL_TOKEN_AND = 262,
    EVAL_TOKEN_OR = 263,
    EVAL_TOKEN_NOT = 264,
    EVAL_TOKEN_VALUE = 265,
};

// Nesting of parentheses, unary operators and right operands beyond which
// the expression is refused with ERR_COMPLEXEXPR.
constexpr int32_t VL_EVAL_MAX_DEPTH = 200;
// Longest variable name.
constexpr int32_t VL_EVAL_MAX_NAME = 64;

struct vlEvalState {
    int32_t token;             // current token
    const char *position;      // just behind the current token
    double value;              // value of an EVAL_TOKEN_VALUE token
    const char *names;         // NUL-separated names ended by an empty name, or NULL
    const double *values;      // one per name
    int32_t depth;             // current nesting of EvalSubExpression
};

// 1 when the name is a valid variable name: 1 to 64 bytes, an ASCII letter
// or "_" first, then ASCII letters, digits, "_", "$" and "!".
int32_t IsValidEvalName(const char *name, size_t length);

// Reads the next token: 0 or an error code of the number parser.
vlErrorCode EvalNextToken(vlEvalState *es);

// Parses and computes a sub-expression whose binary operators have a left
// priority above `limit`; *value receives its value and *nextOperator the
// binary operator that stopped it (-1 when the token is no binary operator).
vlErrorCode EvalSubExpression(vlEvalState *es, int32_t limit, double *value, int32_t *nextOperator);

// Evaluates the text of `length` bytes (text[length] must be 0). `names` and
// `values` describe the variables (NULL: none). The whole text must be one
// expression. Returns 0 with *result, or an error code.
vlErrorCode EvalExpression(const char *text, size_t length, const char *names, const double *values,
                           double *result);
