/*
 * Computes the value of an expression while reading it, by precedence climbing and without
 * building a tree. One state object holds the current token and the read position; the tokenizer
 * advances it, and the recursive parser combines values according to the operator priorities. A
 * sub-expression stops at the first operator that binds too weakly and hands it back to its
 * caller, which carries on from there. The first token must be read before the parser starts.
 */
#include "libs/string/eval_expression.h"

#include <cmath>
#include <cstring>

#include "base/latin1.h"
#include "libs/math/int32_rules.h"
#include "runtime/core/cmdline_number.h"

namespace {

// An operator is taken when its left priority is above the current limit, and its right priority
// is the limit for its right operand. Equal values group to the left: 8-3-2 is (8-3)-2 = 3. A
// lower right value groups to the right: "^" has 14 and 13, so 2^3^2 is 2^9 = 512.
struct vlEvalOperator {
    int32_t token;
    int32_t left;
    int32_t right;
};

// Binary operators with their left and right priorities (higher binds tighter).
constexpr vlEvalOperator kBinaryOperators[] = {
    {'+', 10, 10}, {'-', 10, 10}, {'*', 11, 11}, {'/', 11, 11}, {'\\', 11, 11}, {'%', 11, 11},
    {EVAL_TOKEN_SHL, 9, 9}, {EVAL_TOKEN_SHR, 9, 9}, {'|', 6, 6}, {'&', 8, 8}, {'~', 7, 7},
    {'^', 14, 13}, {EVAL_TOKEN_CONCAT, 5, 4}, {EVAL_TOKEN_NE, 3, 3}, {'=', 3, 3}, {'<', 3, 3},
    {EVAL_TOKEN_LE, 3, 3}, {'>', 3, 3}, {EVAL_TOKEN_GE, 3, 3}, {EVAL_TOKEN_AND, 2, 2},
    {EVAL_TOKEN_OR, 1, 1},
};
// Lies between "*" (11) and "^" (14): -2^2 is -(2^2) = -4, while -2*3 negates the 2 first.
constexpr int32_t kUnaryPriority = 12;

// Keyword operators, tried in this order.
struct vlEvalKeyword {
    const char *text;
    int32_t length;
    int32_t token;
};
constexpr vlEvalKeyword kKeywords[] = {
    {"<<", 2, EVAL_TOKEN_SHL}, {">>", 2, EVAL_TOKEN_SHR}, {"..", 2, EVAL_TOKEN_CONCAT},
    {"<>", 2, EVAL_TOKEN_NE},  {"<=", 2, EVAL_TOKEN_LE},  {">=", 2, EVAL_TOKEN_GE},
    {"and", 3, EVAL_TOKEN_AND}, {"or", 2, EVAL_TOKEN_OR},  {"not", 3, EVAL_TOKEN_NOT},
};

inline bool IsAsciiLetter(int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsAsciiDigit(int32_t c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlnum(int32_t c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

const vlEvalOperator *FindBinaryOperator(int32_t token) {
    for (const vlEvalOperator &op : kBinaryOperators)
        if (op.token == token) return &op;
    return nullptr;
}

// A word at `at` of `length` bytes, compared without regard to case, that is
// not followed by an ASCII letter or digit.
bool WordAt(const char *at, const char *word, int32_t length) {
    // Must come first: a match proves that no terminating zero lies within the word, so at[length]
    // is at worst the terminator and can be read.
    if (CompareNoCaseN(at, word, length) != 0) return false;
    return !IsAsciiAlnum(static_cast<unsigned char>(at[length]));
}

// The operands arrive by value, so `out` may point at the caller's left operand, as it does in
// EvalSubExpression.
vlErrorCode Combine(int32_t op, double a, double b, double *out) {
    switch (op) {
        case '+': *out = a + b; return 0;
        case '-': *out = a - b; return 0;
        case '*': *out = a * b; return 0;
        case '/':
            if (b == 0) return ERR_ZERODIVISION;
            *out = a / b;
            return 0;
        case '^': *out = std::pow(a, b); return 0;
        case '\\':
        case '%': {
            // In 64 bits the smallest 32-bit integer divided by -1 neither
            // traps nor overflows: 2147483648 and 0.
            const int64_t x = vlToInt32Truncated(a), y = vlToInt32Truncated(b);
            if (y == 0) return ERR_ZERODIVISION;
            *out = static_cast<double>(op == '\\' ? x / y : x % y);
            return 0;
        }
        // The mask keeps the shift count within 0 to 31, as a 32-bit shift requires; a count of 33
        // shifts by 1.
        case EVAL_TOKEN_SHL:
            *out = static_cast<double>(static_cast<uint32_t>(vlToUint32Bits(a) << (vlToInt64Truncated(b) & 31)));
            return 0;
        case EVAL_TOKEN_SHR:
            *out = static_cast<double>(vlToUint32Bits(a) >> (vlToInt64Truncated(b) & 31));
            return 0;
        case '|': *out = static_cast<double>(vlToUint32Bits(a) | vlToUint32Bits(b)); return 0;
        case '&': *out = static_cast<double>(vlToUint32Bits(a) & vlToUint32Bits(b)); return 0;
        case '~': *out = static_cast<double>(vlToUint32Bits(a) ^ vlToUint32Bits(b)); return 0;
        // The operator is parsed with its priorities but has no numeric meaning, so using it fails
        // with its own error code.
        case EVAL_TOKEN_CONCAT: return ERR_WRONGOPCST;
        case EVAL_TOKEN_NE: *out = (a != b) ? 1 : 0; return 0;
        case '=': *out = (a == b) ? 1 : 0; return 0;
        case '<': *out = (a < b) ? 1 : 0; return 0;
        case EVAL_TOKEN_LE: *out = (a <= b) ? 1 : 0; return 0;
        case '>': *out = (a > b) ? 1 : 0; return 0;
        case EVAL_TOKEN_GE: *out = (a >= b) ? 1 : 0; return 0;
        // Yields an operand, not just 1 or 0: 2 and 3 gives 3, 0 or 5 gives 5. Both sides are
        // already computed, so there is no short circuit and 0 and 1/0 still fails.
        case EVAL_TOKEN_AND: *out = (a != 0 && b != 0) ? b : 0; return 0;
        case EVAL_TOKEN_OR: *out = (a != 0) ? a : b; return 0;
        default: return ERR_SYNTAXERROR;
    }
}

// Lowers the depth again on every way out of EvalSubExpression, including the early error returns.
struct DepthGuard {
    explicit DepthGuard(vlEvalState *es) : es(es) { es->depth++; }
    ~DepthGuard() { es->depth--; }
    vlEvalState *es;
};

}  // namespace

int32_t IsValidEvalName(const char *name, size_t length) {
    if (length == 0 || length > static_cast<size_t>(VL_EVAL_MAX_NAME)) return 0;
    const int32_t first = static_cast<unsigned char>(name[0]);
    if (!IsAsciiLetter(first) && first != '_') return 0;
    for (size_t i = 1; i < length; i++) {
        const int32_t c = static_cast<unsigned char>(name[i]);
        if (!IsAsciiAlnum(c) && c != '_' && c != '$' && c != '!') return 0;
    }
    return 1;
}

vlErrorCode EvalNextToken(vlEvalState *es) {
    const char *p = es->position;
    while (*p == ' ' || *p == '\t') p++;
    const int32_t c = static_cast<unsigned char>(*p);
    if (IsAsciiDigit(c) || c == '$') {
        int32_t used = 0, error = 0;
        const long double value = ParseNumberLiteral(p, &used, &error);
        if (error != 0) return error;
        es->token = EVAL_TOKEN_VALUE;
        es->value = static_cast<double>(value);
        es->position = p + used;
        return 0;
    }
    // Keywords are tried before variables, so a variable named "and" is accepted by
    // IsValidEvalName but can never be read.
    for (const vlEvalKeyword &k : kKeywords) {
        if (WordAt(p, k.text, k.length)) {
            es->token = k.token;
            es->position = p + k.length;
            return 0;
        }
    }
    if (es->names != nullptr) {
        const char *name = es->names;
        // `i` counts along with the names to find the matching value; the empty name ends the
        // walk. If two names are equal, the first one wins.
        for (int32_t i = 0; *name != '\0'; i++) {
            const int32_t length = static_cast<int32_t>(std::strlen(name));
            if (WordAt(p, name, length)) {
                es->token = EVAL_TOKEN_VALUE;
                es->value = es->values[i];
                es->position = p + length;
                return 0;
            }
            name += length + 1;
        }
    }
    // Any other byte is its own token, including the terminating zero, which leaves the position
    // one past the end. The parser must not read on after token 0, and it does not: that token is
    // neither a value nor an operator.
    es->token = c;
    es->position = p + 1;
    return 0;
}

// For 2+3*4 the outer call holds 2 and takes "+"; the inner call has limit 10, so it also takes
// "*" (11) and returns 12, giving 14. On entry the current token is the first of the operand.
vlErrorCode EvalSubExpression(vlEvalState *es, int32_t limit, double *value, int32_t *nextOperator) {
    // Bounds the recursion, and with it the native stack that deeply nested text could use.
    if (es->depth >= VL_EVAL_MAX_DEPTH) return ERR_COMPLEXEXPR;
    DepthGuard guard(es);
    vlErrorCode e = 0;
    double v = 0;
    int32_t op = -1;
    const int32_t token = es->token;
    if (token == '-' || token == '~' || token == EVAL_TOKEN_NOT) {
        if ((e = EvalNextToken(es)) != 0) return e;
        // `op` receives the operator that stopped the operand, and the loop below goes on with it:
        // in -2+3 the inner call returns 2 and "+", giving 1.
        if ((e = EvalSubExpression(es, kUnaryPriority, &v, &op)) != 0) return e;
        if (token == '-') {
            v = -v;
        } else if (token == '~') {
            // The result is unsigned: ~0 is 4294967295.
            v = static_cast<double>(~static_cast<uint32_t>(static_cast<uint64_t>(vlToInt64Truncated(v))));
        } else {
            v = (v == 0) ? 1 : 0;
        }
    } else {
        if (token == '(') {
            if ((e = EvalNextToken(es)) != 0) return e;
            int32_t inner = -1;
            // The limit -1 lets every binary operator in. `inner` is not needed, because the token
            // that ended the group has to be ")".
            if ((e = EvalSubExpression(es, -1, &v, &inner)) != 0) return e;
            if (es->token != ')') return ERR_UNMPARENTHESES;
        } else if (token == EVAL_TOKEN_VALUE) {
            v = es->value;
        } else {
            return ERR_VALUEEXPECTED;
        }
        if ((e = EvalNextToken(es)) != 0) return e;
        op = FindBinaryOperator(es->token) ? es->token : -1;
    }
    for (;;) {
        const vlEvalOperator *binary = (op >= 0) ? FindBinaryOperator(op) : nullptr;
        if (binary == nullptr || binary->left <= limit) break;
        if ((e = EvalNextToken(es)) != 0) return e;
        double right = 0;
        int32_t following = -1;
        if ((e = EvalSubExpression(es, binary->right, &right, &following)) != 0) return e;
        if ((e = Combine(binary->token, v, right, &v)) != 0) return e;
        // This operator has already been read, so it is examined again against `limit` without
        // fetching a token.
        op = following;
    }
    *value = v;
    *nextOperator = op;
    return 0;
}

vlErrorCode EvalExpression(const char *text, size_t length, const char *names, const double *values,
                           double *result) {
    // Empty text fails with ERR_VALUEEXPECTED, as its first token is the terminator. A zero byte
    // inside the text also ends the parse, but the position then falls short of the real end and
    // the result is ERR_SYNTAXERROR.
    vlEvalState es;
    es.token = 0;
    es.position = text;
    es.value = 0;
    es.names = (names != nullptr && names[0] != '\0') ? names : nullptr;
    es.values = values;
    es.depth = 0;
    vlErrorCode e = EvalNextToken(&es);
    if (e != 0) return e;
    double v = 0;
    int32_t op = -1;
    if ((e = EvalSubExpression(&es, -1, &v, &op)) != 0) return e;
    // The last token read must be the terminating zero byte of the whole text.
    if (es.token != 0 || es.position != text + length + 1) return ERR_SYNTAXERROR;
    *result = v;
    return 0;
}
