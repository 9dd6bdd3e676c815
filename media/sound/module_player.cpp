/*
 * Plays four-voice ProTracker modules from one self-contained memory block. InitModulePlayer first
 * reports the block's size and then fills it with the state, the unpacked pattern cells and
 * working copies of the sample bytes. RenderModuleFrames drives everything else: Render cuts time
 * into runs that end at ticks, Tick reads a row or applies the running effects, and RunVoice mixes
 * each voice at twice the output rate before pairs of samples become frames. Position changes are
 * only noted by ModulePosition, under the channel mutex, and take effect at the start of the next
 * render call.
 */
#include "media/sound/module_player.h"

#include <cmath>
#include <cstring>

#include "media/sound/sample_data.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/mutex.h"

namespace {

// The code finds the name at 0, 31 sample headers of 30 bytes from 20, the song length at 950 and
// 128 order bytes from 952; patterns start at 1084.
constexpr int32_t kHeaderBytes = 1084;
// 64 rows of 4 voices with 4 bytes per cell.
constexpr int32_t kPatternBytes = 1024;
// The limits are the two ends of the finetune-0 row; slides and vibrato are clamped to them, while
// finetuned notes may lie just outside.
constexpr int32_t kMinPeriod = 113;
constexpr int32_t kMaxPeriod = 856;
// RunVoice turns a position into a byte index with a shift by 14, so this value and that shift
// must change together.
constexpr int64_t kFix = 16384;  // positions and steps in 1/16384 bytes

// The ProTracker period table: finetunes 0..7 and -8..-1, 36 notes each.
const int16_t kPeriods[16][36] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

// The positive half of a sine; Wave supplies the sign for the second half.
const uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                           255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
// Added to a voice's accumulator on each tick until it reaches 128: speed 15 flips a byte on every
// tick, speed 1 on every 26th (26 x 5 = 130).
const uint8_t kInvertSpeed[16] = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};

// A pattern cell unpacked from its 4 file bytes; `x` and `y` are the high and low half of `param`.
// A sample or period of 0 means that the cell names none.
struct vlModCell {
    int32_t period;
    int32_t sample;
    uint8_t effect, x, y, param;
};
static_assert(sizeof(vlModCell) == 12, "unpacked cell");

// Slot 0 of the table stays zeroed and serves as the silent sample, so real samples are numbered 1
// to 31 as in the cells.
struct vlModSample {
    char name[22];
    int32_t dataOffset;  // of the working bytes, from the state's start
    int64_t length, repeatStart, repeatLength, repeatEnd;  // bytes x 16384
    int32_t finetune, volume;
};

// `sample` is what sounds, `lastSample` what a row last named, and `pendingSample` one named
// without a note, which waits for the loop end. `basePeriod` is the lasting pitch, while `period`
// may be bent by arpeggio, vibrato or glissando for a tick.
struct vlModVoice {
    int32_t sample, lastSample;
    int64_t position;  // bytes x 16384; -1 silent
    int32_t basePeriod;
    int64_t step;
    int32_t lastOffset;
    int32_t slide;
    // `volume` stays within 0..63 and is what effects change; `heardVolume` is that value after
    // tremolo and is what the mixer uses.
    int32_t volume, rowVolume, heardVolume, volumeSlide;
    // Panning is the weight of the left side: 255 is fully left, 0 fully right.
    int32_t panning, finetune, flags;
    int32_t portaSpeed, targetPeriod, period;
    int32_t retrigger, cutCount, delayCount;
    int32_t arpeggio, notePeriod;
    int32_t vibSpeed, vibDepth, vibPos;
    int32_t tremSpeed, tremDepth, tremPos;
    int32_t vibWave, tremWave;
    // `funk` holds two settings: the low half switches glissando on, the high half is the speed of
    // loop inversion.
    int32_t funk, funkAcc, funkPos;
    int32_t pendingSample;
    int32_t loopRow, loopCount;
    // This row's effect, for the ticks.
    uint8_t effect, x, y, param;
    int32_t delayedNote;  // EDy: the note's period waiting for its tick
};

enum : int32_t { FLAG_STOP_AT_END = 1, FLAG_FILTER_COMMAND = 4, FLAG_WRAPPED = 8 };
enum : int32_t { VOICE_SKIP_TICK = 1, VOICE_PORTA = 2 };

// Cells and sample bytes follow this record in the same allocation and are found by offsets from
// its start, so the offsets also hold in a byte copy of the whole block.
struct vlModuleState : vlModulePlayer {
    int32_t totalBytes;
    char songName[20];
    int32_t patternCount, songLength;
    vlModSample samples[32];
    vlModVoice voices[4];
    int32_t patternsOffset;
    uint8_t order[128];
    int32_t flags, internalRate, gain;
    int32_t songPosition, row;      // the next row to read
    int32_t heardPosition, heardRow;  // the row last read
    int32_t speed, tempo;
    // Tick length and clock count internal samples, two per output frame; `ticksLeft` counts the
    // ticks remaining in the row.
    int32_t tickLength, tickClock, ticksLeft, patternDelay;
    int32_t breakPending, breakRow, jumpPending, jumpPosition, loopJump;
    int32_t filterOn, endCount;
    float b0, a1;
    float history[2][3];  // per side: x of section 1, y of section 1, y of section 2
    int32_t pendingChange, pendingPosition, pendingRow;
    int32_t rendering;    // 1 while frames are rendered (not only advanced)
    int32_t halfFrame[2]; // the first internal sample of a frame
    int32_t haveHalf;
    int64_t rowsRead;
};

vlModCell *Cells(vlModuleState *s) { return reinterpret_cast<vlModCell *>(reinterpret_cast<uint8_t *>(s) + s->patternsOffset); }
int8_t *SampleBytes(vlModuleState *s, const vlModSample &m) {
    return reinterpret_cast<int8_t *>(reinterpret_cast<uint8_t *>(s) + m.dataOffset);
}

// All 128 order bytes are scanned, also those past the song length. A highest entry of 12 gives 13
// patterns, so any order entry points at a pattern that was unpacked.
int32_t PatternCountOf(const uint8_t *image) {
    int32_t highest = 0;
    for (int32_t i = 0; i < 128; i++) highest = image[952 + i] > highest ? image[952 + i] : highest;
    return highest + 1;
}

uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The note index of a period in the finetune-0 row: the first period not
// above it, else the last.
int32_t NoteIndex(int32_t period) {
    // The row falls from 856 to 113, so the first entry not above the period is the nearest from
    // below: 430 gives index 12, whose period is 428.
    for (int32_t i = 0; i < 36; i++)
        if (kPeriods[0][i] <= period) return i;
    return 35;
}

// Glissando: the note of the next table period not below the period.
int32_t GlissandoNote(int32_t period) {
    // For 430 NoteIndex returns 12 (428), which lies below, so the result is 11 (453); an exact
    // 428 stays at 12.
    int32_t i = NoteIndex(period);
    return i > 0 && kPeriods[0][i] < period ? i - 1 : i;
}

// An arpeggio can ask for a note past the last one; the clamp then repeats the highest note.
int32_t PeriodAt(int32_t note, int32_t finetune) {
    if (note < 0) note = 0;
    if (note > 35) note = 35;
    return kPeriods[finetune & 15][note];
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void SetPeriod(vlModuleState *s, vlModVoice &v, int32_t period) {
    v.period = period;
    int64_t divisor = static_cast<int64_t>(period) * s->internalRate / 50;
    v.step = period > 0 && divisor > 0 ? 1172874197ll / divisor : 0;
}

// Returns the wave's value at a position of 0..63, between -256 and 255. The sine at 40 is entry 8
// negated, -180. Forms 1 and 3 share a ramp that climbs from 0 to 248 and continues from -256 to
// -8. Bit 2 of the form is masked off here; ReadRow uses it to keep the position over a new note.
int32_t Wave(int32_t form, int32_t position) {
    position &= 63;
    int32_t value;
    switch (form & 3) {
    case 0: value = kSine[position & 31]; break;
    case 2: value = 255; break;
    default: return position < 32 ? 8 * position : 8 * position - 512;
    }
    return position < 32 ? value : -value;
}

// Flips one loop byte at a time in the working copy, which is why the sample bytes are not read
// from the module image. It does nothing while the module is only advanced, so skipping ahead
// leaves the bytes unchanged.
void Invert(vlModuleState *s, vlModVoice &v) {
    if (!s->rendering || v.sample <= 0) return;
    const vlModSample &m = s->samples[v.sample];
    int64_t loopBytes = m.repeatLength / kFix;
    if (loopBytes <= 0) return;
    v.funkAcc += kInvertSpeed[(v.funk >> 4) & 15];
    if (v.funkAcc < 128) return;
    v.funkAcc = 0;
    // The index moves before it is used, so in a loop of several bytes the first one flipped is
    // byte 1; the test also brings back an index left over from a longer loop.
    if (++v.funkPos >= loopBytes) v.funkPos = 0;
    int8_t *at = SampleBytes(s, m) + m.repeatStart / kFix + v.funkPos;
    *at = static_cast<int8_t>(-1 - *at);
}

// Starts the note at the first byte. Without a sample the voice is marked silent, but its pitch is
// still stored.
void TriggerNote(vlModuleState *s, vlModVoice &v, int32_t period) {
    SetPeriod(s, v, period);
    v.basePeriod = period;
    v.position = v.sample > 0 ? 0 : -1;
}

// 9xx: the offset is clamped into the sample: a looped sample starts at its
// repeat start, a one-shot one past its end is silent.
void ApplyOffset(vlModuleState *s, vlModVoice &v, int32_t param) {
    // A parameter of 0 repeats the previous offset. The unit is 256 bytes, so 0x10 starts at byte
    // 4096.
    if (param) v.lastOffset = param;
    int64_t at = static_cast<int64_t>(v.lastOffset) * 256 * kFix;
    const vlModSample &m = s->samples[v.sample];
    if (at < m.length) {
        v.position = at;
    } else if (m.repeatLength > 2 * kFix) {
        v.position = m.repeatStart;
    } else {
        v.position = -1;
    }
}

// Reads the row at `songPosition` and `row` into the voices: one-time effects act here, the others
// leave their settings for TickVoice. Then it works out which row comes next, so both fields
// already point past the row being heard when it returns.
void ReadRow(vlModuleState *s) {
    int32_t pattern = s->order[s->songPosition];
    // Pattern 2, row 5 starts at cell (2 x 64 + 5) x 4 = 532.
    const vlModCell *cells = Cells(s) + (static_cast<int64_t>(pattern) * 64 + s->row) * 4;
    s->heardPosition = s->songPosition;
    s->heardRow = s->row;
    s->rowsRead++;
    for (int32_t i = 0; i < 4; i++) {
        vlModVoice &v = s->voices[i];
        const vlModCell &c = cells[i];
        v.effect = c.effect;
        v.x = c.x;
        v.y = c.y;
        v.param = c.param;
        // Tick visits the voices right after this row is read; the flag makes that first visit do
        // nothing, so at speed 6 the running effects act on five ticks.
        v.flags |= VOICE_SKIP_TICK;
        v.delayedNote = 0;
        v.cutCount = 0;
        // A sample number sets volume and finetune even without a note. With a note the sample
        // changes at once, without one it only waits for the sounding sample's end of loop.
        if (c.sample) {
            v.lastSample = c.sample;
            // A header volume of 64 is played as 63, the top of the range used throughout.
            v.volume = s->samples[c.sample].volume > 63 ? 63 : s->samples[c.sample].volume;
            v.finetune = s->samples[c.sample].finetune;
            if (c.period)
                v.sample = c.sample;
            else
                v.pendingSample = c.sample;
        } else if (c.period && (c.effect == 0 || c.effect == 0xC || c.effect == 0xF)) {
            // A note without a sample number switches to the sample last named, which may still
            // have been waiting; under other effects the voice keeps the one it is sounding.
            v.sample = v.lastSample;
        }
        // This must come before the period lookup so that the row's own note already uses the new
        // finetune.
        if (c.effect == 0xE && c.x == 5) v.finetune = c.y;
        // The file's period only identifies the note: 428 is index 12, which under finetune 1
        // plays as 425.
        int32_t notePeriod = c.period ? PeriodAt(NoteIndex(c.period), v.finetune) : 0;
        if (c.period) v.notePeriod = notePeriod;
        bool porta = c.effect == 3 || c.effect == 5;
        // A delay of 0 is no delay, so the note starts with the row.
        bool delayed = c.effect == 0xE && c.x == 0xD && c.y > 0;
        // Periods changed by the last row's effects return to the note's.
        if (v.period != v.basePeriod && v.basePeriod) SetPeriod(s, v, v.basePeriod);
        // Under effects 3 and 5 a note does not restart the sample; it becomes the target of the
        // slide below.
        if (c.period && !porta) {
            if (delayed) {
                v.delayedNote = notePeriod;
                v.delayCount = c.y;
            } else {
                TriggerNote(s, v, notePeriod);
                v.flags &= ~VOICE_PORTA;
                // The offset has to follow TriggerNote, which puts the position back to the start.
                if (c.effect == 9) ApplyOffset(s, v, c.param);
                if (!(v.vibWave & 4)) v.vibPos = 0;
                if (!(v.tremWave & 4)) v.tremPos = 0;
            }
        }
        switch (c.effect) {
        case 0x0: v.arpeggio = c.param; break;
        // A smaller period is a higher pitch, so sliding up is negative.
        case 0x1: v.slide = -c.param; break;
        case 0x2: v.slide = c.param; break;
        case 0x3:
        case 0x5:
            // Effect 5 uses its parameter for the volume slide, so only effect 3 may change the
            // slide speed; 0 keeps the old one.
            if (c.effect == 3 && c.param) v.portaSpeed = c.param;
            if (c.period) v.targetPeriod = notePeriod;
            if (v.targetPeriod) v.flags |= VOICE_PORTA;
            // The high half wins: 0x30 and 0x34 both raise the volume by 3 per tick, 0x04 lowers
            // it by 4.
            if (c.effect == 5) v.volumeSlide = c.param > 15 ? c.x : -c.y;
            break;
        case 0x4:
            if (c.x) v.vibSpeed = c.x;
            if (c.y) v.vibDepth = c.y;
            break;
        case 0x6: v.volumeSlide = c.param > 15 ? c.x : -c.y; break;
        case 0x7:
            if (c.x) v.tremSpeed = c.x;
            // Doubled because TickVoice divides tremolo by 256 but vibrato by 128.
            if (c.y) v.tremDepth = 2 * c.y;
            break;
        case 0xA: v.volumeSlide = c.param > 15 ? c.x : -c.y; break;
        case 0xB:
            s->jumpPending = 1;
            s->jumpPosition = c.param;
            // A jump to the current position or an earlier one counts as having wrapped.
            if (c.param <= s->songPosition) s->flags |= FLAG_WRAPPED;
            break;
        case 0xC: v.volume = c.param > 63 ? 63 : c.param; break;
        case 0xD: {
            // The two halves are decimal digits: 0x32 means row 32, while 0x70 means 70 and falls
            // back to row 0.
            int32_t r = c.x * 10 + c.y;
            s->breakPending = 1;
            s->breakRow = r >= 1 && r <= 63 ? r : 0;
            break;
        }
        case 0xE:
            switch (c.x) {
            case 0x0:
                if (s->flags & FLAG_FILTER_COMMAND) s->filterOn = c.y == 0 ? 1 : c.y == 1 ? 0 : s->filterOn;
                break;
            // Fine slides act once, here. The base period must follow, or the next row would put
            // the old pitch back.
            case 0x1: SetPeriod(s, v, Clamp(v.period - c.y, kMinPeriod, kMaxPeriod)); v.basePeriod = v.period; break;
            case 0x2: SetPeriod(s, v, Clamp(v.period + c.y, kMinPeriod, kMaxPeriod)); v.basePeriod = v.period; break;
            case 0x3: v.funk = (v.funk & 0xF0) | c.y; break;
            case 0x4: v.vibWave = c.y; break;
            case 0x6:
                if (c.y == 0) {
                    v.loopRow = s->row;
                } else {
                    // With y = 2 the count goes to 2 and jumps, then to 1 and jumps, then to 0 and
                    // goes on, so the passage is heard three times. The zero left behind lets the
                    // loop start afresh later.
                    if (v.loopCount == 0)
                        v.loopCount = c.y;
                    else
                        v.loopCount--;
                    if (v.loopCount > 0) {
                        s->loopJump = 1;
                        s->breakRow = v.loopRow;
                    }
                }
                break;
            case 0x7: v.tremWave = c.y; break;
            case 0x9: v.retrigger = c.y; v.delayCount = c.y; break;
            case 0xA: v.volume = v.volume + c.y > 63 ? 63 : v.volume + c.y; break;
            case 0xB: v.volume = v.volume - c.y < 0 ? 0 : v.volume - c.y; break;
            case 0xC: v.cutCount = c.y; break;
            case 0xE:
                // When several voices ask for a delay, the first nonzero one in voice order wins.
                if (s->patternDelay == 0) s->patternDelay = c.y;
                break;
            case 0xF: v.funk = (v.funk & 0x0F) | (c.y << 4); break;
            default: break;
            }
            break;
        case 0xF:
            // Parameters from 32 up set the tempo, lower ones the ticks per row. At 88200 internal
            // samples per second, tempo 125 gives 5292000 / 3000 = 1764 samples per tick, which is
            // 20 ms.
            if (c.param >= 32) {
                s->tempo = c.param;
                s->tickLength = s->internalRate * 60 / (c.param * 24);
            } else if (c.param > 0) {
                s->speed = c.param;
            } else {
                // Parameter 0 leaves the speed alone and is only counted as an end of the song.
                s->endCount++;
            }
            break;
        default: break;
        }
        v.heardVolume = v.volume;
    }
    // The next row.
    if (s->loopJump) {
        // A pattern loop stays in the same song position and overrides a break or jump from the
        // same row; `breakRow` has carried its start row here.
        s->row = s->breakRow;
        s->loopJump = 0;
        s->breakPending = s->jumpPending = 0;
        s->breakRow = 0;
        return;
    }
    if (!s->breakPending && !s->jumpPending && s->row + 1 < 64) {
        s->row++;
        return;
    }
    // A break and a jump in one row combine: the jump picks the position and the break the row
    // within it.
    s->row = s->breakPending ? s->breakRow : 0;
    int32_t next = s->jumpPending ? s->jumpPosition : s->songPosition + 1;
    s->breakPending = s->jumpPending = 0;
    s->breakRow = 0;
    // This catches both running off the end and a jump beyond it.
    if (next >= s->songLength) {
        next = 0;
        s->flags |= FLAG_WRAPPED;
        s->endCount++;
    }
    s->songPosition = next;
    // Loop marks belong to one pass through a pattern; left in place, they would send a later
    // pattern to a row it had not marked.
    for (vlModVoice &v : s->voices) v.loopRow = 0, v.loopCount = 0;
}

// Applies one tick of the row's effect to a voice. Changes that are meant to last go into
// `basePeriod` or `volume`; the rest touch only what is heard, and ReadRow restores the pitch at
// the next row.
void TickVoice(vlModuleState *s, vlModVoice &v) {
    if (v.funk > 15) Invert(s, v);
    switch (v.effect) {
    case 0x0:
        if (v.arpeggio && v.notePeriod) {
            int32_t base = NoteIndex(v.notePeriod);
            // Tick has already counted down: at speed 6 the five active ticks see 4, 3, 2, 1, 0
            // and play x, the base note, y, x, the base note.
            int32_t phase = s->ticksLeft % 3;
            int32_t add = phase == 2 ? (v.arpeggio & 15) : phase == 1 ? (v.arpeggio >> 4) : 0;
            SetPeriod(s, v, PeriodAt(base + add, v.finetune));
        }
        break;
    case 0x1:
    case 0x2:
        SetPeriod(s, v, Clamp(v.period + v.slide, kMinPeriod, kMaxPeriod));
        v.basePeriod = v.period;
        break;
    case 0x3:
    case 0x5:
        if (v.flags & VOICE_PORTA) {
            // The slide moves the base period, not the played one, so glissando's rounding does
            // not add up. From 428 to 404 at speed 10 it passes 418 and 408, then stops exactly on
            // 404.
            int32_t p = v.basePeriod;
            if (p < v.targetPeriod) p = p + v.portaSpeed > v.targetPeriod ? v.targetPeriod : p + v.portaSpeed;
            else if (p > v.targetPeriod) p = p - v.portaSpeed < v.targetPeriod ? v.targetPeriod : p - v.portaSpeed;
            v.basePeriod = p;
            if (p == v.targetPeriod) v.flags &= ~VOICE_PORTA;
            int32_t played = p;
            if (v.funk & 15) played = PeriodAt(GlissandoNote(p), v.finetune);
            SetPeriod(s, v, played);
        }
        if (v.effect == 5) v.volume = Clamp(v.volume + v.volumeSlide, 0, 63);
        break;
    case 0x4:
    case 0x6:
        v.vibPos = (v.vibPos + v.vibSpeed) & 63;
        // The swing is taken around the base period, so it does not drift: depth 4 at the peak of
        // 255 adds 1020 >> 7 = 7, turning 428 into 435.
        SetPeriod(s, v, Clamp(v.basePeriod + (Wave(v.vibWave, v.vibPos) * v.vibDepth >> 7), kMinPeriod, kMaxPeriod));
        if (v.effect == 6) v.volume = Clamp(v.volume + v.volumeSlide, 0, 63);
        break;
    case 0xA: v.volume = Clamp(v.volume + v.volumeSlide, 0, 63); break;
    case 0xE:
        // ReadRow loads the count with the interval, so an interval of 3 restarts the sample on
        // the third active tick and on every third one after it.
        if (v.x == 0x9 && v.retrigger > 0 && --v.delayCount <= 0) {
            v.delayCount = v.retrigger;
            if (v.sample > 0) v.position = 0;
        } else if (v.x == 0xC && v.cutCount > 0 && --v.cutCount == 0) {
            // A cut only silences: the position keeps moving, and a later volume command makes the
            // voice audible again.
            v.volume = 0;
        } else if (v.x == 0xD && v.delayedNote && --v.delayCount == 0) {
            // Only now does the delayed note replace the old one. If the delay is longer than the
            // row's active ticks, the next ReadRow clears the waiting note and it is not played.
            TriggerNote(s, v, v.delayedNote);
            v.delayedNote = 0;
        }
        break;
    default: break;
    }
    // Refreshed from `volume` on each active tick, so tremolo swings around the real volume and
    // leaves no trace when it ends.
    v.heardVolume = v.volume;
    if (v.effect == 0x7) {
        v.tremPos = (v.tremPos + v.tremSpeed) & 63;
        v.heardVolume = Clamp(v.volume + (Wave(v.tremWave, v.tremPos) * v.tremDepth >> 8), 0, 63);
    }
}

// Advances the song by one tick. A pattern delay spends further full rows of ticks without reading
// a cell: at speed 6 a delay of 2 stretches the row to 18 ticks. In those repeats the skip flag is
// not set, so effects act on their first tick too.
void Tick(vlModuleState *s) {
    if (s->ticksLeft == 0) {
        if (s->patternDelay > 0)
            s->patternDelay--;
        else
            ReadRow(s);
        // Taken after ReadRow, so a speed change already holds for the row that contains it.
        s->ticksLeft = s->speed;
    }
    s->ticksLeft--;
    for (vlModVoice &v : s->voices) {
        if (v.flags & VOICE_SKIP_TICK)
            v.flags &= ~VOICE_SKIP_TICK;
        else
            TickVoice(s, v);
    }
}

// Plays one voice for `n` internal samples from `at` of the run, adding
// its values to the sums (or, without sums, only moving its position).
// Between loop ends and sample ends the samples are a tight loop.
void RunVoice(vlModuleState *s, vlModVoice &v, int32_t *left, int32_t *right, int32_t n) {
    int32_t at = 0;
    // One voice contributes at most 63 x 255 x 128 = 2056320 per sample, so the sum of four fits
    // easily in 32 bits.
    const int32_t mulLeft = v.heardVolume * v.panning, mulRight = v.heardVolume * (255 - v.panning);
    while (at < n && v.position >= 0) {
        const vlModSample &m = s->samples[v.sample];
        // A loop of two bytes or less counts as none.
        const bool loops = m.repeatLength > 2 * kFix;
        const int64_t end = loops ? m.repeatEnd : m.length;
        if (v.position >= end) {
            if (!loops) {
                v.position = -1;
                break;
            }
            // The remainder keeps the overshoot past the loop end, which holds the pitch steady
            // and also copes with a step longer than the loop.
            v.position = m.repeatStart + (v.position - m.repeatStart) % m.repeatLength;
            if (v.pendingSample) {
                // The next sample takes over at its own loop; one without a
                // loop is silent from here.
                v.sample = v.pendingSample;
                v.pendingSample = 0;
                const vlModSample &next = s->samples[v.sample];
                v.position = next.repeatLength > 2 * kFix ? next.repeatStart : -1;
            }
            continue;
        }
        // The number of samples before the position reaches the end, rounded up: from 30000 to
        // 32768 in steps of 1553 it is 2. The position lies below the end here, so the count is at
        // least 1 and the loop moves on. With step 0 the same byte fills the rest of the run.
        int64_t k = v.step > 0 ? (end - v.position + v.step - 1) / v.step : n - at;
        if (k > n - at) k = n - at;
        if (left) {
            const int8_t *data = SampleBytes(s, m);
            int64_t position = v.position;
            const int64_t step = v.step;
            // A voice heard on one side only (the module's own panning)
            // adds nothing to the other.
            if (mulRight == 0) {
                for (int32_t i = at; i < at + k; i++) {
                    left[i] += data[position >> 14] * mulLeft;
                    position += step;
                }
            } else if (mulLeft == 0) {
                for (int32_t i = at; i < at + k; i++) {
                    right[i] += data[position >> 14] * mulRight;
                    position += step;
                }
            } else {
                for (int32_t i = at; i < at + k; i++) {
                    int32_t value = data[position >> 14];
                    position += step;
                    left[i] += value * mulLeft;
                    right[i] += value * mulRight;
                }
            }
            v.position = position;
        } else {
            // Moves exactly as far as mixing would have, so a skipped stretch ends at the same
            // position.
            v.position += v.step * k;
        }
        at += static_cast<int32_t>(k);
    }
}

// Two equal low-pass sections in a row. h[1] is both the last output of the first and the last
// input of the second, so the history may be written only after both results are computed.
inline int32_t Filter(vlModuleState *s, int32_t side, int32_t in) {
    float *h = s->history[side];
    float x = static_cast<float>(in);
    float y1 = s->b0 * (x + h[0]) + s->a1 * h[1];
    float y2 = s->b0 * (y1 + h[1]) + s->a1 * h[2];
    h[0] = x;
    h[1] = y1;
    h[2] = y2;
    return static_cast<int32_t>(std::lrint(y2));
}

// Caps a run so that the two sum buffers in Render take 32 KiB of stack.
constexpr int32_t kRunSamples = 4096;

// Internal samples in runs that end at ticks: the voices are mixed a run
// at a time, then the sums are filtered, clamped and paired into frames.
// Advancing without output mixes nothing (the filter's memory of a few
// samples stays as it was).
void Render(vlModuleState *s, int16_t *out, int32_t frames) {
    int32_t left[kRunSamples], right[kRunSamples];
    int64_t total = 2 * static_cast<int64_t>(frames), done = 0;
    // Holds the first internal sample of a frame when a run ends between the two. The total is
    // even, so no half frame is left over when the call returns.
    int32_t pair[2] = {0, 0};
    int64_t frame = 0;
    while (done < total) {
        // The tick comes before the run, so its new pitch and volume apply from the first sample
        // after the boundary.
        if (s->tickClock >= s->tickLength) {
            s->tickClock -= s->tickLength;
            Tick(s);
        }
        int64_t n = s->tickLength - s->tickClock;
        // At a very low rate the tick length rounds down to 0; one sample per pass keeps the loop
        // advancing.
        if (n < 1) n = 1;
        if (n > total - done) n = total - done;
        if (n > kRunSamples) n = kRunSamples;
        const int32_t run = static_cast<int32_t>(n);
        if (out) {
            memset(left, 0, sizeof(int32_t) * static_cast<size_t>(run));
            memset(right, 0, sizeof(int32_t) * static_cast<size_t>(run));
        }
        for (vlModVoice &v : s->voices) RunVoice(s, v, out ? left : nullptr, out ? right : nullptr, run);
        // This path takes samples two at a time, so the run must both start on a frame boundary
        // and have an even length.
        if (out && !s->filterOn && (done & 1) == 0 && (run & 1) == 0) {
            // Whole frames of two internal samples, unfiltered.
            for (int32_t i = 0; i < run; i += 2) {
                // The shift by 7 leaves a full-scale voice at 16065, so two voices on one side
                // still fit in 16 bits. The later shift by 9 averages the pair at gain 256: 1000
                // and 1200 give 2200 x 256 >> 9 = 1100.
                const int32_t l = Clamp(left[i] >> 7, -32768, 32767) + Clamp(left[i + 1] >> 7, -32768, 32767);
                const int32_t r = Clamp(right[i] >> 7, -32768, 32767) + Clamp(right[i + 1] >> 7, -32768, 32767);
                out[2 * frame] = static_cast<int16_t>(Clamp(l * s->gain >> 9, -32768, 32767));
                out[2 * frame + 1] = static_cast<int16_t>(Clamp(r * s->gain >> 9, -32768, 32767));
                frame++;
            }
        } else if (out) {
            for (int32_t i = 0; i < run; i++) {
                int32_t l = left[i] >> 7, r = right[i] >> 7;
                if (s->filterOn) {
                    l = Filter(s, 0, l);
                    r = Filter(s, 1, r);
                }
                pair[0] += Clamp(l, -32768, 32767);
                pair[1] += Clamp(r, -32768, 32767);
                // An odd index within the call is the second sample of its frame, whichever run it
                // falls in.
                if (((done + i) & 1) == 1) {
                    out[2 * frame] = static_cast<int16_t>(Clamp(pair[0] * s->gain >> 9, -32768, 32767));
                    out[2 * frame + 1] = static_cast<int16_t>(Clamp(pair[1] * s->gain >> 9, -32768, 32767));
                    frame++;
                    pair[0] = pair[1] = 0;
                }
            }
        }
        s->tickClock += run;
        done += run;
    }
}

}  // namespace

// Call it first with a null `state` to learn the block size, then with a zeroed or raw block of at
// least that size; it returns 1, or 0 when the image is refused. Only the image's address is
// stored, and rendering reads the copies made here.
int32_t InitModulePlayer(vlModulePlayer *state, const uint8_t *image, int32_t size, int32_t rate) {
    if (!image || size < kHeaderBytes || rate <= 0) return 0;
    int32_t patterns = PatternCountOf(image);
    int64_t sampleStart = kHeaderBytes + static_cast<int64_t>(kPatternBytes) * patterns;
    // The patterns must be complete, while sample data may be cut short.
    if (size < sampleStart) return 0;
    // The sample bytes present: each of its header length, cut at the end.
    int64_t lengths[32] = {};
    int64_t at = sampleStart, sampleBytes = 0;
    for (int32_t i = 1; i <= 31; i++) {
        // Headers give lengths in 16-bit words. If a sample wants 8000 bytes and 5000 remain, it
        // gets 5000 and the samples after it get none.
        int64_t want = static_cast<int64_t>(Be16(image + 20 + 30 * (i - 1) + 22)) * 2;
        int64_t have = size - at > 0 ? size - at : 0;
        lengths[i] = want < have ? want : have;
        at += lengths[i];
        sampleBytes += lengths[i];
    }
    // Rounded up to a multiple of 16 so that the cells behind the record are aligned.
    int64_t fixed = (static_cast<int64_t>(sizeof(vlModuleState)) + 15) & ~int64_t{15};
    int64_t total = fixed + static_cast<int64_t>(patterns) * 64 * 4 * sizeof(vlModCell) + sampleBytes;
    if (!state) return static_cast<int32_t>(total);

    vlModuleState *s = static_cast<vlModuleState *>(state);
    memset(static_cast<void *>(s), 0, static_cast<size_t>(total));
    s->moduleImage = image;
    s->moduleSize = size;
    s->totalBytes = static_cast<int32_t>(total);
    s->patternCount = patterns;
    memcpy(s->songName, image, 20);
    // Kept within 1..128, so that a song position below it is a valid index into the order table.
    s->songLength = image[950] < 1 ? 1 : image[950] > 128 ? 128 : image[950];
    memcpy(s->order, image + 952, 128);
    s->patternsOffset = static_cast<int32_t>(fixed);
    vlModCell *cells = Cells(s);
    for (int64_t i = 0; i < static_cast<int64_t>(patterns) * 256; i++) {
        const uint8_t *c = image + kHeaderBytes + 4 * i;
        vlModCell &cell = cells[i];
        // The bytes 11 AC 2C 20 unpack to period 0x1AC = 428, sample 0x12 = 18, effect C and
        // parameter 0x20; the sample number is split over bytes 0 and 2.
        cell.period = (c[0] & 0x0F) << 8 | c[1];
        int32_t sample = (c[0] & 0xF0) | (c[2] >> 4);
        cell.sample = sample <= 31 ? sample : 0;  // past the table: the silent slot
        cell.effect = c[2] & 0x0F;
        cell.param = c[3];
        cell.x = c[3] >> 4;
        cell.y = c[3] & 0x0F;
    }
    int64_t dataAt = s->patternsOffset + static_cast<int64_t>(patterns) * 256 * sizeof(vlModCell);
    // Samples lie back to back in the image and in the block, so both offsets advance by the
    // shortened length found above.
    int64_t from = sampleStart;
    for (int32_t i = 1; i <= 31; i++) {
        const uint8_t *h = image + 20 + 30 * (i - 1);
        vlModSample &m = s->samples[i];
        memcpy(m.name, h, 22);
        m.finetune = h[24] & 15;
        m.volume = h[25] > 64 ? 64 : h[25];
        int64_t length = lengths[i];
        int64_t repeatStart = static_cast<int64_t>(Be16(h + 26)) * 2;
        int64_t repeatLength = static_cast<int64_t>(Be16(h + 28)) * 2;
        // The loop is clamped into the (perhaps shortened) sample.
        if (repeatStart > length) repeatStart = length;
        if (repeatStart + repeatLength > length) repeatLength = length - repeatStart;
        m.dataOffset = static_cast<int32_t>(dataAt);
        memcpy(reinterpret_cast<uint8_t *>(s) + dataAt, image + from, static_cast<size_t>(length));
        dataAt += length;
        from += length;
        m.length = length * kFix;
        m.repeatStart = repeatStart * kFix;
        m.repeatLength = repeatLength * kFix;
        m.repeatEnd = m.repeatStart + m.repeatLength;
    }
    for (int32_t i = 0; i < 4; i++) s->voices[i].position = -1;
    // Voices 1 and 2 play on the left; 0 and 3 keep panning 0 and play on the right.
    s->voices[1].panning = s->voices[2].panning = 255;
    s->flags = FLAG_FILTER_COMMAND;
    s->internalRate = 2 * rate;
    s->gain = 256;
    // At 44100 Hz this gives a1 of about 0.565 and b0 of about 0.217. As 2 x b0 + a1 is 1, a
    // constant signal passes at its own level.
    double t = std::atan(4000.0 * M_PI / rate);
    double a1 = (1 - t) / (1 + t);
    s->a1 = static_cast<float>(a1);
    s->b0 = static_cast<float>((1 - a1) / 2);
    s->speed = 6;
    s->tempo = 125;
    // At 44100 Hz a tick is 1764 internal samples, the value ReadRow computes for tempo 125. The
    // clock starts at 0, so the first row is read only after one tick of silence, 882 frames.
    s->tickLength = 2 * rate / 50;
    return 1;
}

// Renders `frames` stereo frames, or with a null `out` only moves the song forward by that much.
void RenderModuleFrames(vlModulePlayer *state, int16_t *out, int32_t frames) {
    vlModuleState *s = static_cast<vlModuleState *>(state);
    if (s->pendingChange) {
        s->songPosition = s->pendingPosition < s->songLength ? s->pendingPosition : 0;
        s->row = 0;
        s->pendingChange = 0;
        // With no ticks left and no delay pending, the next tick reads the new row instead of
        // finishing the old one; notes already sounding carry on until then.
        s->ticksLeft = 0;
        s->patternDelay = 0;
        s->breakPending = s->jumpPending = s->loopJump = 0;
    }
    s->rendering = out != nullptr;
    Render(s, out, frames);
    s->rendering = 0;
}

// Operation 0 requests a position and returns 0; 1 and 2 return the row and position last read, or
// -1 when no channel plays this module. A position outside the song becomes 0.
int32_t ModulePosition(int32_t kind, vlModulePlayer *player, int32_t op, int32_t value) {
    if (kind != MUSIC_MODULE || !player) return 0;
    vlModuleState *s = static_cast<vlModuleState *>(player);
    // Without the audio output no channel plays it.
    if (gChannelMutex) LockMutex(gChannelMutex);
    vlSoundChannel *channel = nullptr;
    for (vlSoundChannel &ch : gSoundChannels)
        if (gChannelMutex && ch.module == player) channel = &ch;
    int32_t result = 0;
    if (op == 1 || op == 2) {
        result = !channel ? -1 : op == 1 ? s->heardRow : s->heardPosition;
    } else if (op == 0) {
        int32_t position = value >= 0 && value < s->songLength ? value : 0;
        s->pendingPosition = position;
        s->pendingRow = 0;
        s->pendingChange = 1;
        // The channel's copy has its own request fields, so the change is entered there as well as
        // in the player.
        if (channel && channel->moduleCopy) {
            vlModuleState *copy = static_cast<vlModuleState *>(channel->moduleCopy);
            copy->pendingPosition = position;
            copy->pendingRow = 0;
            copy->pendingChange = 1;
        }
    }
    if (gChannelMutex) UnlockMutex(gChannelMutex);
    return result;
}

// Takes no lock, so the caller must keep the state from being rendered meanwhile. Row and position
// are those last read, not the next ones, and a silent voice reports sample 0.
void GetModuleInfo(const vlModulePlayer *state, vlModuleInfo *info) {
    const vlModuleState *s = static_cast<const vlModuleState *>(state);
    info->patterns = s->patternCount;
    info->songLength = s->songLength;
    info->songPosition = s->heardPosition;
    info->row = s->heardRow;
    info->speed = s->speed;
    info->tempo = s->tempo;
    info->tickLength = s->tickLength;
    info->filterOn = s->filterOn;
    info->endCount = s->endCount;
    info->wrapped = (s->flags & FLAG_WRAPPED) != 0;
    info->rowsRead = s->rowsRead;
    for (int32_t i = 0; i < 4; i++) {
        info->voicePeriod[i] = s->voices[i].period;
        info->voiceVolume[i] = s->voices[i].heardVolume;
        info->voiceSample[i] = s->voices[i].position < 0 ? 0 : s->voices[i].sample;
    }
}
