// Listing parser of the test assembler: text -> vlAsmFunction tree.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "runtime/vm/vm_opcodes.h"
#include "tools/vlasm/src/vlasm_listing.h"

namespace {

// One operand token: its text and whether it was a quoted string (whose
// escapes are already decoded into text).
struct Token {
  std::string text;
  // A quoted token is never read as a label, directive, number, register or nil: "nil" in quotes
  // is a string constant, while the bare word nil is the nil constant.
  bool quoted = false;
};

// A jump read before its label was defined. It holds an index into the code rather than a pointer,
// because the vector may move as instructions are appended; FinishFunction patches the word at
// that index.
struct PendingJump {
  size_t pc;           // index of the jumping instruction
  std::string label;
  int line;            // listing line, for the error message
};

// A function being assembled, with what it still has to resolve at ".end".
struct Frame {
  std::unique_ptr<vlAsmFunction> fn;
  // Label name to the index of the instruction that follows it. Each function has its own map, so
  // an inner function can reuse a name but cannot jump to an outer label.
  std::map<std::string, size_t> labels;
  std::vector<PendingJump> jumps;
  // Set by the first ".line". From then on the function's lines vector must stay as long as its
  // code.
  bool haveLine = false;
  int32_t currentLine = 0;
  bool maxStackSet = false;
  bool upvaluesSet = false;
  // Slots used so far, raised by Need and used only when ".maxstack" is absent. Starting at 2
  // makes that the smallest computed stack, even for a function that touches register 0 alone.
  uint32_t neededStack = 2;
};

// Reads a listing line by line. frames_ is the stack of open functions: element 0 is the implicit
// main function and the last one receives every label, directive and instruction. ".function"
// pushes a frame; ".end" completes it through FinishFunction and moves the result into the frame
// below. Labels may be used before they are defined, so such jumps wait in the frame until its
// function closes.
class Parser {
 public:
  std::unique_ptr<vlAsmFunction> Run(const std::string& text, std::string* error);

 private:
  // Keeps only the first message, so a caller further up cannot overwrite the precise one. It
  // returns false to let callers write "return Fail(...)". The message takes its line from line_,
  // which code reporting about an earlier line must set first.
  bool Fail(const std::string& message) {
    if (error_.empty()) error_ = "line " + std::to_string(line_) + ": " + message;
    return false;
  }
  bool Tokenize(const std::string& line, std::vector<Token>* out);
  bool Directive(const std::vector<Token>& t);
  bool Instruction(const std::vector<Token>& t);
  bool FinishFunction(Frame* f);
  bool Integer(const Token& t, int64_t lo, int64_t hi, const char* what, int64_t* out);
  bool Register(const Token& t, uint32_t* out);
  bool ConstantLiteral(const Token& t, uint32_t* index);
  bool RK(const Token& t, uint32_t* out);
  bool JumpOperand(const Token& t, size_t pc, int32_t* offset, bool* pending, std::string* label);
  // Takes a count of slots, not a register number: using register 5 means Need(6).
  void Need(uint32_t slots) {
    Frame& f = frames_.back();
    if (slots > f.neededStack) f.neededStack = slots;
  }

  std::vector<Frame> frames_;
  std::string error_;
  int line_ = 0;
};

// Compared with frames_.size(), which also counts the main frame, so 200 levels of ".function"
// below the main function are accepted and the next one is refused.
constexpr size_t kMaxNesting = 200;

// A comma separates operands just as a space does, so "ADD 0, 1, 2" and "ADD 0 1 2" read the same.
// The carriage return is here because Run cuts lines at the newline only.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; }

bool HexDigit(char c, int* v) {
  if (c >= '0' && c <= '9') { *v = c - '0'; return true; }
  if (c >= 'a' && c <= 'f') { *v = c - 'a' + 10; return true; }
  if (c >= 'A' && c <= 'F') { *v = c - 'A' + 10; return true; }
  return false;
}

// Splits one line into tokens and appends them to *out. A semicolon inside quotes is text, since
// the string loop consumes it: LOADK 0, "a;b" ; note gives three tokens. A quote also ends a bare
// word, so no blank is needed before a string.
bool Parser::Tokenize(const std::string& line, std::vector<Token>* out) {
  size_t i = 0, n = line.size();
  while (i < n) {
    char c = line[i];
    if (IsBlank(c)) { i++; continue; }
    if (c == ';') break;
    Token tok;
    if (c == '"') {
      tok.quoted = true;
      i++;
      bool closed = false;
      while (i < n) {
        char d = line[i++];
        if (d == '"') { closed = true; break; }
        if (d != '\\') { tok.text.push_back(d); continue; }
        // A backslash as the last character leaves closed false and is reported as an unterminated
        // string.
        if (i >= n) break;
        char e = line[i++];
        switch (e) {
          case 'n': tok.text.push_back('\n'); break;
          case 't': tok.text.push_back('\t'); break;
          case 'r': tok.text.push_back('\r'); break;
          case 'a': tok.text.push_back('\a'); break;
          case 'b': tok.text.push_back('\b'); break;
          case 'f': tok.text.push_back('\f'); break;
          case 'v': tok.text.push_back('\v'); break;
          case '\\': case '"': case '\'': case '?': tok.text.push_back(e); break;
          // Takes at most two digits: \x414 is the byte 0x41 followed by the character 4.
          case 'x': {
            int v = 0, d1 = 0, count = 0;
            while (count < 2 && i < n && HexDigit(line[i], &d1)) { v = v * 16 + d1; i++; count++; }
            if (count == 0) return Fail("\\x needs hexadecimal digits");
            tok.text.push_back(static_cast<char>(v));
            break;
          }
          default:
            // Takes up to three octal digits, so \0 gives a NUL byte and \1234 is byte 83 followed
            // by the character 4. Three digits can reach 511, hence the check: \400 would be 256.
            if (e >= '0' && e <= '7') {
              int v = e - '0', count = 1;
              while (count < 3 && i < n && line[i] >= '0' && line[i] <= '7') { v = v * 8 + (line[i] - '0'); i++; count++; }
              if (v > 255) return Fail("octal escape above \\377");
              tok.text.push_back(static_cast<char>(v));
            } else {
              return Fail(std::string("unknown escape \\") + e);
            }
        }
      }
      if (!closed) return Fail("unterminated string");
    } else {
      while (i < n && !IsBlank(line[i]) && line[i] != ';' && line[i] != '"') tok.text.push_back(line[i++]);
    }
    // An empty string "" is pushed too. It is the one way to get a token with empty text, which is
    // why code that looks at text[0] tests for emptiness first.
    out->push_back(tok);
  }
  return true;
}

// Parses a whole token as a number in lo..hi, both ends included. Base 0 means C notation: 0x10 is
// 16 and 010 is 8. *out is written only on success.
bool Parser::Integer(const Token& t, int64_t lo, int64_t hi, const char* what, int64_t* out) {
  if (t.quoted || t.text.empty()) return Fail(std::string(what) + " expected, found \"" + t.text + "\"");
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.text.c_str(), &end, 0);
  // errno catches values too large for long long, and the end pointer catches trailing characters
  // as in "12x".
  if (errno != 0 || *end != '\0') return Fail(std::string(what) + " expected, found \"" + t.text + "\"");
  if (v < lo || v > hi) {
    return Fail(std::string(what) + " " + t.text + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
  }
  *out = v;
  return true;
}

// Besides reading the number, it records the register as used, so an operand parsed here needs no
// Need call of its own. Operands that imply further registers add those separately.
bool Parser::Register(const Token& t, uint32_t* out) {
  int64_t v;
  if (!Integer(t, 0, VM_MAXSTACK - 1, "register", &v)) return false;
  *out = static_cast<uint32_t>(v);
  Need(*out + 1);
  return true;
}

// Adds (or finds) a constant written as a literal; refuses plain numbers.
bool Parser::ConstantLiteral(const Token& t, uint32_t* index) {
  vlAsmConstant k;
  if (t.quoted) {
    k.kind = VLASM_K_STRING;
    k.text = t.text;
  } else if (t.text == "nil") {
    k.kind = VLASM_K_NIL;
  } else if (!t.text.empty() && t.text[0] == '#') {
    const char* s = t.text.c_str() + 1;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s, &end);
    // The first test refuses a lone "#", where strtod consumes nothing; the second refuses
    // trailing characters.
    if (end == s || *end != '\0') return Fail("bad number constant \"" + t.text + "\"");
    k.kind = VLASM_K_NUMBER;
    k.number = v;
  } else {
    return Fail("constant expected (#number, \"string\" or nil), found \"" + t.text + "\"");
  }
  std::vector<vlAsmConstant>& ks = frames_.back().fn->constants;
  for (size_t i = 0; i < ks.size(); i++) {
    const vlAsmConstant& o = ks[i];
    if (o.kind != k.kind) continue;
    // Numbers are compared by their bytes, not with ==. That keeps 0 and -0 as two constants and
    // lets a NaN match an identical NaN, which == would get wrong both ways.
    bool same = (k.kind == VLASM_K_NIL) || (k.kind == VLASM_K_STRING && o.text == k.text) ||
                (k.kind == VLASM_K_NUMBER && std::memcmp(&o.number, &k.number, sizeof(double)) == 0);
    if (same) { *index = static_cast<uint32_t>(i); return true; }
  }
  // Keeps every index within the Bx field of the instructions that name a constant directly.
  if (ks.size() >= VM_MAXARG_BX) return Fail("too many constants");
  ks.push_back(k);
  *index = static_cast<uint32_t>(ks.size() - 1);
  return true;
}

// A leading digit means a register, so 1 is register 1 and #1 is the number one. Constants are
// told apart from registers by adding VM_RK_CONSTANT to their index.
bool Parser::RK(const Token& t, uint32_t* out) {
  if (!t.quoted && !t.text.empty() && (std::isdigit(static_cast<unsigned char>(t.text[0])))) return Register(t, out);
  uint32_t k;
  if (!ConstantLiteral(t, &k)) return false;
  // Indexes are given out in order of first use, so a constant that first appears late in a large
  // function may not fit here. LOADK into a register still reaches it, as Bx has its own limit.
  if (k + VM_RK_CONSTANT > VM_MAXARG_B) {
    return Fail("constant " + std::to_string(k) + " cannot be an RK operand (only the first " +
                std::to_string(VM_MAXARG_B - VM_RK_CONSTANT + 1) + " can)");
  }
  *out = k + VM_RK_CONSTANT;
  return true;
}

// A jump target: "@label" (resolved now or at ".end") or a plain signed offset.
bool Parser::JumpOperand(const Token& t, size_t pc, int32_t* offset, bool* pending, std::string* label) {
  *pending = false;
  if (!t.quoted && t.text.size() > 1 && t.text[0] == '@') {
    *label = t.text.substr(1);
    Frame& f = frames_.back();
    // A label already in the map is at or before this instruction. Offsets count from the
    // instruction after the jump: label at 3 and jump at 7 give 3 - 7 - 1 = -5, and 8 - 5 is 3
    // again. A label right before the jump gives -1, a jump to itself.
    auto it = f.labels.find(*label);
    if (it == f.labels.end()) {
      *pending = true;
      *offset = 0;
      return true;
    }
    *offset = static_cast<int32_t>(static_cast<int64_t>(it->second) - static_cast<int64_t>(pc) - 1);
    return true;
  }
  int64_t v;
  // The range reaches one further forward than backward because the field stores the offset with a
  // bias added. Offset 0 means the next instruction.
  if (!Integer(t, -VM_BIAS_JUMP, VM_BIAS_JUMP + 1, "jump target (@label)", &v)) return false;
  *offset = static_cast<int32_t>(v);
  return true;
}

// Applies one directive to the innermost open function. The switch between functions happens here
// too: ".function" and ".end" are the only places where frames_ grows or shrinks after the start.
bool Parser::Directive(const std::vector<Token>& t) {
  const std::string& d = t[0].text;
  Frame& f = frames_.back();
  vlAsmFunction& fn = *f.fn;
  auto argc = [&](size_t n) {
    if (t.size() != n + 1) return Fail(d + " takes " + std::to_string(n) + " operand(s)");
    return true;
  };
  int64_t v;
  if (d == ".function") {
    if (!argc(1)) return false;
    // Building, dumping and freeing walk the nesting recursively.
    if (frames_.size() > kMaxNesting) return Fail("functions nested more than " + std::to_string(kMaxNesting) + " deep");
    Frame nf;
    nf.fn.reset(new vlAsmFunction);
    nf.fn->name = t[1].text;
    nf.fn->listingLine = line_;
    // Prefers the line the enclosing function set with ".line"; without one, or when it is 0, the
    // listing's own line is used. Run later resets this to 0 for a function it makes the main one.
    nf.fn->lineDefined = f.haveLine && f.currentLine > 0 ? f.currentLine : line_;
    // This may move the frames, so f and fn must not be used after it.
    frames_.push_back(std::move(nf));
    return true;
  }
  if (d == ".end") {
    if (!argc(0)) return false;
    if (frames_.size() < 2) return Fail(".end without .function");
    if (!FinishFunction(&frames_.back())) return false;
    // The function is taken out before pop_back destroys its frame. It then goes to the end of the
    // parent's list, so siblings are numbered in listing order and CLOSURE 0 names the first.
    std::unique_ptr<vlAsmFunction> done = std::move(frames_.back().fn);
    frames_.pop_back();
    frames_.back().fn->nested.push_back(std::move(done));
    return true;
  }
  if (d == ".source") {
    if (!argc(1)) return false;
    if (!t[1].quoted) return Fail(".source needs a quoted text");
    fn.source = t[1].text;
    fn.hasSource = true;
    return true;
  }
  if (d == ".params") {
    if (!argc(1) || !Integer(t[1], 0, VM_MAXSTACK, "parameter count", &v)) return false;
    fn.params = static_cast<uint8_t>(v);
    return true;
  }
  if (d == ".vararg") {
    if (!argc(0)) return false;
    fn.vararg = 1;
    return true;
  }
  if (d == ".maxstack") {
    if (!argc(1) || !Integer(t[1], 0, VM_MAXSTACK, "stack size", &v)) return false;
    fn.maxStack = static_cast<uint8_t>(v);
    f.maxStackSet = true;
    return true;
  }
  if (d == ".upvalues") {
    if (!argc(1) || !Integer(t[1], 0, 255, "upvalue count", &v)) return false;
    fn.upvalues = static_cast<uint8_t>(v);
    f.upvaluesSet = true;
    return true;
  }
  if (d == ".upvalname") {
    if (!argc(1)) return false;
    fn.upvalueNames.push_back(t[1].text);
    return true;
  }
  if (d == ".local") {
    int64_t s, e;
    if (!argc(3) || !Integer(t[2], 0, INT32_MAX, "start index", &s) || !Integer(t[3], 0, INT32_MAX, "end index", &e)) {
      return false;
    }
    vlAsmLocal l;
    l.name = t[1].text;
    l.start = static_cast<int32_t>(s);
    l.end = static_cast<int32_t>(e);
    fn.locals.push_back(l);
    return true;
  }
  if (d == ".line") {
    if (!argc(1) || !Integer(t[1], 0, INT32_MAX, "line number", &v)) return false;
    if (!f.haveLine) fn.lines.assign(fn.code.size(), 0);
    f.haveLine = true;
    f.currentLine = static_cast<int32_t>(v);
    return true;
  }
  return Fail("unknown directive " + d);
}

int FindOpcode(const std::string& name) {
  for (int i = 0; i < VM_OP_COUNT; i++) {
    if (name == kVmOpNames[i]) return i;
  }
  return -1;
}

// Packs a size into a 3-bit value and an exponent, halving with rounding up so the stored size is
// never below the one asked for. 100 goes 50, 25, 13, 7 in four steps and becomes (4 << 3) | 7 =
// 39, which stands for 7 * 16 = 112. Sizes below 8 are stored as they are.
uint32_t PackTableSize(uint64_t size) {
  uint32_t e = 0;
  while (size >= 8) {
    size = (size + 1) >> 1;
    e++;
  }
  return (e << 3) | static_cast<uint32_t>(size);
}

// Parses the operands of one instruction, encodes the word and appends it at the end. pc is
// therefore the index the word will get, and a failed line adds no code. Each case also raises the
// stack estimate for registers the instruction uses without naming them.
bool Parser::Instruction(const std::vector<Token>& t) {
  int op = FindOpcode(t[0].text);
  if (op < 0) return Fail("unknown instruction \"" + t[0].text + "\"");
  Frame& f = frames_.back();
  vlAsmFunction& fn = *f.fn;
  size_t pc = fn.code.size();
  size_t nops = t.size() - 1;
  auto count = [&](size_t lo, size_t hi) {
    if (nops < lo || nops > hi) {
      if (lo == hi) return Fail(t[0].text + " takes " + std::to_string(lo) + " operands");
      return Fail(t[0].text + " takes " + std::to_string(lo) + " to " + std::to_string(hi) + " operands");
    }
    return true;
  };
  auto plain = [&](size_t i, uint32_t max, const char* what, uint32_t* out) {
    int64_t v;
    if (!Integer(t[i], 0, max, what, &v)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
  };
  uint32_t a = 0, b = 0, c = 0, bx = 0, word = 0;
  int32_t offset = 0;
  bool pending = false;
  std::string label;
  const uint8_t mode = kVmOpModes[op];

  switch (op) {
    case VM_OP_JMP: {
      if (!count(1, 2)) return false;
      uint32_t kind = 0;
      if (nops == 2) {
        if (t[2].text != "gosub") return Fail("JMP: the second operand can only be gosub");
        kind = VM_JUMP_GOSUB;
      }
      if (!JumpOperand(t[1], pc, &offset, &pending, &label)) return false;
      word = VmEncodeJump(offset, kind);
      break;
    }
    case VM_OP_FORLOOP:
    case VM_OP_TFORPREP:
      if (!count(2, 2) || !Register(t[1], &a) || !JumpOperand(t[2], pc, &offset, &pending, &label)) return false;
      // Counts the registers after a that the loop keeps its state in: up to a + 2 for FORLOOP and
      // a + 1 for TFORPREP.
      Need(a + (op == VM_OP_FORLOOP ? 3 : 2));
      // While the label is pending, offset is only a placeholder 0; FinishFunction repeats this
      // test on the real distance.
      if (!pending && (offset < -VM_BIAS_SBX || offset > VM_BIAS_SBX + 1)) return Fail("jump too far");
      word = VmEncodeAsBx(op, a, offset);
      break;
    case VM_OP_LOADK:
    case VM_OP_GETGLOBAL:
    case VM_OP_SETGLOBAL:
      if (!count(2, 2) || !Register(t[1], &a) || !ConstantLiteral(t[2], &bx)) return false;
      if (op != VM_OP_LOADK && fn.constants[bx].kind != VLASM_K_STRING) {
        return Fail(t[0].text + " needs a string constant");
      }
      word = VmEncodeABx(op, a, bx);
      break;
    case VM_OP_SETLIST:
    case VM_OP_SETLISTO:
      if (!count(2, 2) || !Register(t[1], &a) || !plain(2, VM_MAXARG_BX, "item index", &bx)) return false;
      // The low five bits of the item index give the position in the current batch of 32. Index 34
      // gives 2, so the items occupy a + 1 to a + 3 and a + 4 slots are needed.
      Need(a + (op == VM_OP_SETLIST ? (bx & 31) + 2 : 1));
      word = VmEncodeABx(op, a, bx);
      break;
    case VM_OP_CLOSURE:
      // The index cannot be checked yet, because the inner function may stand further down.
      // FinishFunction does it.
      if (!count(2, 2) || !Register(t[1], &a) || !plain(2, VM_MAXARG_BX, "prototype index", &bx)) return false;
      word = VmEncodeABx(op, a, bx);
      break;
    case VM_OP_NEWTABLE: {
      int64_t size;
      if (!count(3, 3) || !Register(t[1], &a) || !Integer(t[2], 0, INT32_MAX, "array size", &size) ||
          !plain(3, VM_MAXARG_C, "hash size log2", &c)) {
        return false;
      }
      word = VmEncodeABC(op, a, PackTableSize(static_cast<uint64_t>(size)), c);
      break;
    }
    case VM_OP_CLOSE:
      if (!count(1, 1) || !Register(t[1], &a)) return false;
      word = VmEncodeABC(op, a, 0, 0);
      break;
    case VM_OP_TFORLOOP:
      if (!count(2, 2) || !Register(t[1], &a) || !plain(2, VM_MAXARG_C, "result count", &c)) return false;
      Need(a + c + 6);
      word = VmEncodeABC(op, a, 0, c);
      break;
    case VM_OP_RETURN:
      if (!count(2, 3) || !Register(t[1], &a) || !plain(2, VM_MAXARG_B, "result count", &b)) return false;
      if (nops == 3 && !plain(3, VM_MAXARG_C, "C operand", &c)) return false;
      // B is one more than the number of values: a = 2 and b = 3 return registers 2 and 3, which
      // takes 4 slots. With 0 or 1 there is no fixed list to count.
      if (b > 1) Need(a + b - 1);
      word = VmEncodeABC(op, a, b, c);
      break;
    case VM_OP_GETUPVAL:
    case VM_OP_SETUPVAL:
      if (!count(2, 2) || !Register(t[1], &a) || !plain(2, 255, "upvalue index", &b)) return false;
      word = VmEncodeABC(op, a, b, 0);
      break;
    case VM_OP_LOADNIL:
      if (!count(2, 2) || !Register(t[1], &a) || !Register(t[2], &b)) return false;
      word = VmEncodeABC(op, a, b, 0);
      break;
    case VM_OP_CONCAT:
      if (!count(3, 3) || !Register(t[1], &a) || !Register(t[2], &b) || !Register(t[3], &c)) return false;
      if (b >= c) return Fail("CONCAT needs B below C");
      word = VmEncodeABC(op, a, b, c);
      break;
    case VM_OP_CALL:
    case VM_OP_TAILCALL:
      if (!count(3, 3) || !Register(t[1], &a) || !plain(2, VM_MAXARG_B, "argument count", &b) ||
          !plain(3, VM_MAXARG_C, "result count", &c)) {
        return false;
      }
      // B covers the called function and its b - 1 arguments, and C is one more than the number of
      // results. For a = 4, b = 3, c = 2 the call needs 7 slots and the result 5, so 7 counts. A
      // zero gives no fixed count and adds nothing.
      if (b > 0) Need(a + b);
      if (c > 1) Need(a + c - 1);
      word = VmEncodeABC(op, a, b, c);
      break;
    case VM_OP_LOADBOOL:
    case VM_OP_TEST:
      if (!count(3, 3) || !Register(t[1], &a)) return false;
      // The two share a shape, but B is a register for TEST and a plain number for LOADBOOL.
      if (op == VM_OP_TEST ? !Register(t[2], &b) : !plain(2, VM_MAXARG_B, "B operand", &b)) return false;
      if (!plain(3, VM_MAXARG_C, "C operand", &c)) return false;
      word = VmEncodeABC(op, a, b, c);
      break;
    default: {
      // The generic ABC shapes: A then B (register or RK) then C (RK) when the mode has it.
      const bool hasC = (mode & VM_MODE_C_RK) != 0;
      if (!count(hasC ? 3 : 2, hasC ? 3 : 2)) return false;
      // The comparisons have no target register: their A is the outcome to test for, 0 or 1, and
      // must not count as stack use.
      const bool aIsRegister = op != VM_OP_EQ && op != VM_OP_LT && op != VM_OP_LE;
      if (aIsRegister ? !Register(t[1], &a) : !plain(1, 1, "expected result (0 or 1)", &a)) return false;
      if (mode & VM_MODE_B_RK) {
        if (!RK(t[2], &b)) return false;
      } else if (!Register(t[2], &b)) {
        return false;
      }
      if (hasC && !RK(t[3], &c)) return false;
      // SELF also writes the register after a, which no operand names.
      if (op == VM_OP_SELF) Need(a + 2);
      word = VmEncodeABC(op, a, b, c);
      break;
    }
  }
  if (pending) f.jumps.push_back(PendingJump{pc, label, line_});
  fn.code.push_back(word);
  if (f.haveLine) fn.lines.push_back(f.currentLine);
  return true;
}

// Completes a function once all its lines are read; Directive calls it at ".end" and Run at the
// end of the text for the main function. It patches the waiting jumps, then settles the upvalue
// count, the CLOSURE indexes and the stack size, none of which is known before.
bool Parser::FinishFunction(Frame* f) {
  vlAsmFunction& fn = *f->fn;
  for (const PendingJump& j : f->jumps) {
    auto it = f->labels.find(j.label);
    if (it == f->labels.end()) {
      // Points the message at the jump itself instead of the ".end" being read.
      line_ = j.line;
      return Fail("undefined label @" + j.label);
    }
    int64_t offset = static_cast<int64_t>(it->second) - static_cast<int64_t>(j.pc) - 1;
    uint32_t& w = fn.code[j.pc];
    // JMP has a layout of its own, so its jump kind is read back from the word and kept. The other
    // jumping instructions keep their opcode and A.
    if (VmGetOpcode(w) == VM_OP_JMP) {
      w = VmEncodeJump(static_cast<int32_t>(offset), VmGetJumpKind(w));
    } else {
      if (offset < -VM_BIAS_SBX || offset > VM_BIAS_SBX + 1) {
        line_ = j.line;
        return Fail("jump too far");
      }
      w = VmEncodeAsBx(VmGetOpcode(w), VmGetA(w), static_cast<int32_t>(offset));
    }
  }
  // Without ".upvalues" the names give the count. It is capped before the cast, so 300 names
  // become 255 and fail the comparison below; a bare cast would wrap to 44.
  if (!f->upvaluesSet) fn.upvalues = static_cast<uint8_t>(fn.upvalueNames.size() > 255 ? 255 : fn.upvalueNames.size());
  if (!fn.upvalueNames.empty() && fn.upvalueNames.size() != fn.upvalues) {
    return Fail("function " + fn.name + ": " + std::to_string(fn.upvalueNames.size()) + " upvalue names for " +
                std::to_string(fn.upvalues) + " upvalues");
  }
  for (size_t pc = 0; pc < fn.code.size(); pc++) {
    uint32_t w = fn.code[pc];
    if (VmGetOpcode(w) == VM_OP_CLOSURE && VmGetBx(w) >= fn.nested.size()) {
      return Fail("function " + fn.name + ": CLOSURE " + std::to_string(VmGetBx(w)) + " names no nested function");
    }
  }
  if (!f->maxStackSet) {
    uint32_t need = f->neededStack;
    // Parameters take slots even if no instruction names them, and a vararg function takes one
    // more. With 3 parameters and ".vararg", a function using only register 0 gets 4 slots rather
    // than 2.
    if (fn.params + fn.vararg > need) need = fn.params + fn.vararg;
    fn.maxStack = static_cast<uint8_t>(need > VM_MAXSTACK ? VM_MAXSTACK : need);
  }
  if (fn.code.empty() || VmGetOpcode(fn.code.back()) != VM_OP_RETURN) {
    return Fail("function " + fn.name + " does not end with RETURN");
  }
  return true;
}

// Drives the parse: each line is a label, a directive or an instruction, and the first failure
// ends the loop with error_ set. Afterwards it decides which function is the main one. *error is
// written only when nullptr is returned.
std::unique_ptr<vlAsmFunction> Parser::Run(const std::string& text, std::string* error) {
  frames_.clear();
  Frame root;
  root.fn.reset(new vlAsmFunction);
  root.fn->name = "main";
  frames_.push_back(std::move(root));
  bool rootUsed = false;  // anything but nested functions at the top level
  bool rootCode = false;  // an instruction or a label at the top level
  std::string rootDirective;  // the first top-level directive but ".function"
  int rootDirectiveLine = 0;
  int lastContentLine = 1;

  size_t pos = 0;
  line_ = 0;
  // With <= an empty text still counts as one line, and a last line without a newline is read like
  // the others.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string lineText = text.substr(pos, eol - pos);
    pos = eol + 1;
    line_++;
    std::vector<Token> tokens;
    if (!Tokenize(lineText, &tokens)) break;
    if (tokens.empty()) continue;
    lastContentLine = line_;
    const Token& first = tokens[0];
    if (!first.quoted && first.text.size() > 1 && first.text.back() == ':') {
      if (tokens.size() != 1) { Fail("a label stands on a line of its own"); break; }
      std::string name = first.text.substr(0, first.text.size() - 1);
      Frame& f = frames_.back();
      if (f.labels.count(name)) { Fail("label " + name + " defined twice"); break; }
      // The label marks the next instruction to be added, so code.size() is its index.
      f.labels[name] = f.fn->code.size();
      if (frames_.size() == 1) rootUsed = rootCode = true;
      continue;
    }
    if (!first.quoted && !first.text.empty() && first.text[0] == '.') {
      // A top-level ".function" does not count as using the main function. That is what lets a
      // listing made of a single function be recognised below.
      const bool topLevelFunction = frames_.size() == 1 && (first.text == ".function");
      if (frames_.size() == 1 && !topLevelFunction) {
        rootUsed = true;
        if (rootDirective.empty()) {
          rootDirective = first.text;
          rootDirectiveLine = line_;
        }
      }
      if (!Directive(tokens)) break;
      continue;
    }
    if (frames_.size() == 1) rootUsed = rootCode = true;
    if (!Instruction(tokens)) break;
  }
  if (error_.empty() && frames_.size() > 1) {
    // The innermost open function is the one reported, at the line where it began.
    line_ = frames_.back().fn->listingLine;
    Fail(".function " + frames_.back().fn->name + " has no .end");
  }
  if (error_.empty()) {
    Frame& root = frames_[0];
    if (!rootUsed && root.fn->nested.size() == 1) {
      // The listing is one ".function ... .end": that function is the main one.
      std::unique_ptr<vlAsmFunction> main = std::move(root.fn->nested[0]);
      main->lineDefined = 0;
      return main;
    }
    if (!rootCode && !rootDirective.empty() && !root.fn->nested.empty()) {
      // Directives outside every ".function" describe the main code; with
      // no main code they were meant for the function that follows.
      line_ = rootDirectiveLine;
      Fail(rootDirective + " stands before .function, so it belongs to the main code, which has no "
           "instructions: put it inside the .function");
      *error = error_;
      return nullptr;
    }
    // Errors about the main function as a whole, such as a missing RETURN, are reported at the
    // last line that is not blank or a comment.
    line_ = lastContentLine;
    if (!FinishFunction(&root)) {
      *error = error_;
      return nullptr;
    }
    // root is a reference to the frame, so the move must be written out.
    return std::move(root.fn);
  }
  *error = error_;
  return nullptr;
}

}  // namespace

// Uses a new Parser for each listing, because Run resets the frames but not a recorded error.
std::unique_ptr<vlAsmFunction> VlasmParse(const std::string& text, std::string* error) {
  Parser p;
  return p.Run(text, error);
}
