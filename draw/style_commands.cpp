// SetFillStyle, SetFormStyle and SetLineWidth: the commands that change
// gDrawStyle. A refused call leaves the style as it was.
#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

// Each command reads the script's arguments and changes the one global style that later drawing
// uses. SetFillStyle and SetFormStyle edit a local copy and assign it to gDrawStyle only after
// ValidateDrawStyle has corrected it, so an error return halfway changes nothing. SetLineWidth
// checks its value and writes the field directly.
int32_t CmdSetFillStyle(vlVmState *state) {
    CheckArgCount(state, 1, 6);
    const int32_t count = VmGetTop(state);
    const int32_t style = GetArgInteger(state, 1);
    // The cast turns a negative style into a huge value, so one comparison refuses both -1 and 4.
    if (static_cast<uint32_t>(style) > 3) return ERR_WRONGUSAGE;
    vlDrawStyle next = gDrawStyle;
    next.fillStyle = style;
    switch (style) {
    case FILLNONE: next.lineWidth = GetArgIntegerOpt(state, 2, 1); break;
    case FILLGRADIENT: {
        // Arguments left out keep the gradient values of earlier calls.
        if (count >= 2) next.gradient.type = GetArgInteger(state, 2);
        if (count >= 3) next.gradient.startColour = GetArgInteger(state, 3);
        if (count >= 4) next.gradient.endColour = GetArgInteger(state, 4);
        const vlErrorCode e = ParseGradientArgs(state, 5, &next.gradient);
        if (e) return e;
        break;
    }
    case FILLTEXTURE:
        // Unlike the gradient, a texture keeps nothing: without arguments the brush reference
        // becomes id 0 and the offsets 0.
        next.textureBrush = count >= 2 ? GetArgObjectRef(state, 2) : vlObjectRef{0, nullptr};
        next.textureX = GetArgIntegerOpt(state, 3, 0);
        next.textureY = GetArgIntegerOpt(state, 4, 0);
        break;
    default: break;
    }
    ValidateDrawStyle(&next);
    gDrawStyle = next;
    return 0;
}

int32_t CmdSetFormStyle(vlVmState *state) {
    CheckArgCount(state, 1, 4);
    const int32_t count = VmGetTop(state);
    const int32_t style = GetArgInteger(state, 1);
    vlDrawStyle next = gDrawStyle;
    // A bit test, so 1 | 32 also lands here: it drops every effect and ignores further arguments.
    // The branches below compare exactly and add to the effects already on.
    if (style & FORM_NORMAL) {
        next.formStyle = FORM_NORMAL;
    } else if (style == FORM_SHADOW) {
        if (count >= 2) next.shadowColour = GetArgInteger(state, 2);
        if (count >= 3) next.shadowDistance = GetArgInteger(state, 3);
        if (count >= 4) next.shadowDirection = GetArgInteger(state, 4);
        next.formStyle |= FORM_SHADOW;
    } else if (style == FORM_EDGE) {
        // Only the forms (EDGE, colour) and (EDGE, colour, size) set anything.
        if (count == 2 || count == 3) next.edgeColour = GetArgInteger(state, 2);
        if (count == 3) next.edgeSize = GetArgInteger(state, 3);
        next.formStyle |= FORM_EDGE;
    } else {
        if (count > 1) return ERR_TOOMANYARGS;
        next.formStyle |= style;
    }
    ValidateDrawStyle(&next);
    gDrawStyle = next;
    return 0;
}

int32_t CmdSetLineWidth(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t width = GetArgInteger(state, 1);
    if (width < 1) return ERR_WRONGUSAGE;
    gDrawStyle.lineWidth = width;
    return 0;
}
