// PatternFindStr with its iterator, and PatternReplaceStr. Matcher errors
// are raised at once; a replacement of the wrong type is returned.
#include "libs/library_buffer_sink.h"
#include "libs/math/int32_rules.h"
#include "libs/string/commands/string_commands.h"
#include "libs/string/pattern_match.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"

namespace {

// Pushes the captures of the match [start, end) (the whole match when the
// pattern has none) and returns their count.
int32_t PushCaptures(vlVmState *state, const vlMatchState *ms, const char *start, const char *end) {
    const int32_t n = CaptureCount(ms);
    // The number of captures depends on the pattern, so room is reserved before the first push.
    if (!VmCheckStack(state, n)) RaiseError(state, ERR_STACK);
    for (int32_t i = 0; i < n; i++) {
        const char *bytes = nullptr;
        size_t length = 0;
        int32_t isPosition = 0;
        int64_t position = 0;
        const vlErrorCode e = GetMatchCapture(ms, i, start, end, &bytes, &length, &isPosition, &position);
        if (e != 0) RaiseError(state, e);
        // A position capture has no bytes; it becomes a number instead of a string.
        if (isPosition) VmPushNumber(state, static_cast<double>(position));
        else VmPushBytes(state, bytes, length);
    }
    return n;
}

// The iterator: upvalues 1 subject, 2 pattern, 3 start position.
int32_t PatternFindNext(vlVmState *state) {
    const char *subject = VmToString(state, VmUpvalueIndex(1));
    const size_t length = VmStringLength(state, VmUpvalueIndex(1));
    const char *pattern = VmToString(state, VmUpvalueIndex(2));
    // Starts at 0 and is rewritten after each match, so successive calls walk through the subject.
    int64_t position = vlToInt64Truncated(VmToNumber(state, VmUpvalueIndex(3)));
    if (subject == nullptr || pattern == nullptr) return 0;
    vlMatchState ms;
    InitMatchState(&ms, state, subject, length);
    const char *start = nullptr, *end = nullptr;
    const int32_t found = PatternFindNextMatch(&ms, pattern, &position, &start, &end);
    // Matcher errors are recorded in the match state, so they are tested before `found` is trusted
    // to mean "no match".
    if (ms.error != 0) RaiseError(state, ms.error);
    if (!found) return 0;
    // The new position is stored before the captures are pushed, since VmReplace takes its value
    // from the top of the stack.
    VmPushNumber(state, static_cast<double>(position));
    VmReplace(state, VmUpvalueIndex(3));
    return PushCaptures(state, &ms, start, end);
}

// Shared by AddBytes and CallReplacement, so unmatched text and function results land in one
// buffer in the order they are produced.
struct ReplaceContext {
    vlVmState *state;
    vlVmBuffer *buffer;
};

vlErrorCode AddBytes(void *context, const char *bytes, size_t length) {
    return AddBytesToVmBuffer(static_cast<ReplaceContext *>(context)->buffer, bytes, length);
}

// Calls the replacement function (argument 3) with the captures; a string or
// number result is appended, anything else deletes the match.
vlErrorCode CallReplacement(void *context, vlMatchState *ms, const char *start, const char *end) {
    ReplaceContext *c = static_cast<ReplaceContext *>(context);
    vlVmState *state = c->state;
    if (!VmCheckStack(state, 2)) RaiseError(state, ERR_STACK);
    // The call consumes the function, so a copy is pushed and argument 3 stays in place for the
    // next match. With two captures the stack holds function, first, second, and VmCall leaves one
    // result.
    VmPushCopy(state, 3);
    const int32_t n = PushCaptures(state, ms, start, end);
    const int32_t r = VmCall(state, n, 1);
    if (r != 0) {
        // Drops the value the failed call left and hands the code to PatternReplace.
        VmSetTop(state, -2);
        return r;
    }
    const int32_t type = VmType(state, -1);
    if (type == VM_TSTRING || type == VM_TNUMBER) {
        VmBufferAddValue(c->buffer);
    } else {
        // Nothing is appended, but the result must still come off the stack to keep it level
        // between matches.
        VmSetTop(state, -2);
    }
    return 0;
}

}  // namespace

int32_t CmdPatternFindStr(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    GetArgString(state, 1, nullptr);
    GetArgString(state, 2, nullptr);
    // The three pushes become upvalues 1 to 3 in this order, which PatternFindNext relies on. No
    // matching happens here, so an error in the pattern shows up only when the iterator is called.
    VmPushCopy(state, 1);
    VmPushCopy(state, 2);
    VmPushNumber(state, 0);
    VmPushNativeClosure(state, PatternFindNext, 3);
    return 1;
}

int32_t CmdPatternReplaceStr(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    size_t length = 0;
    const char *subject = GetArgString(state, 1, &length);
    const char *pattern = GetArgString(state, 2, nullptr);
    const int32_t type = VmType(state, 3);
    if (type != VM_TSTRING && type != VM_TNUMBER && type != VM_TFUNCTION) return ERR_WRONGUSAGE;
    // The default is one more than the length because an empty match can also occur at the end:
    // "abc" has four such places. A fraction is cut off, so 2.9 allows 2 replacements.
    const int64_t max = vlToInt64Truncated(GetArgNumberOpt(state, 4, static_cast<double>(length) + 1));
    size_t replacementLength = 0;
    const char *replacement = (type == VM_TFUNCTION) ? nullptr : GetArgString(state, 3, &replacementLength);

    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    ReplaceContext context{state, &buffer};
    // With a function, `replacement` is null and the third member is set; otherwise the text is
    // used and that member is null.
    vlReplaceSink sink{&context, AddBytes, type == VM_TFUNCTION ? CallReplacement : nullptr};
    vlMatchState ms;
    InitMatchState(&ms, state, subject, length);
    int64_t count = 0;
    const vlErrorCode e = PatternReplace(&ms, pattern, replacement, replacementLength, max, &sink, &count);
    if (e != 0) RaiseError(state, e);
    VmBufferPushResult(&buffer);
    // The count goes on top of the finished string, giving the results in the order string, count.
    VmPushNumber(state, static_cast<double>(count));
    return 2;
}
