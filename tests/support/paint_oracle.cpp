/*
 * Models, pixel by pixel, what a painter should leave in a 16- or 32-bit destination for drawing
 * modes 0 to 4, with tint, alpha, transparent colour and border weights. PaintPlain, PaintStretch
 * and BlendTexel let Prepare check the images and fill a Job, then set its path and palette, which
 * the later steps read. A source pixel then normally goes through Fetch, FormOf and BlendOne,
 * though a run table decides the form itself. The path matters because the same mode can round
 * differently from one to another. SolidPixel works without a Job but shares EffectiveMode and the
 * add and subtract helpers.
 */
#include "support/paint_oracle.h"

#include <algorithm>
#include <cstring>

namespace paint_oracle {

namespace {

struct Ch {
    std::uint32_t r, g, b;
};

Ch Split32(std::uint32_t v)
{
    return {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
}
std::uint32_t Join32(Ch c, std::uint32_t top)
{
    return (top << 24) | (c.r << 16) | (c.g << 8) | c.b;
}
Ch Split16(std::uint32_t v)
{
    return {(v >> 11) & 31, (v >> 5) & 63, v & 31};
}
std::uint32_t Join16(Ch c)
{
    return (c.r << 11) | (c.g << 5) | c.b;
}

// One channel of a "half-summed" add: the channel's upper bits are summed
// from the halves, the lowest bit comes from `low`. `hiMax` is the largest
// value of the upper part.
struct HalfSum {
    std::uint32_t hi;
    bool carry;
};
// Both lowest bits are dropped before adding, so 3 + 5 gives 1 + 2 = 3, which the caller doubles
// to 6. A carry that only the low bits would cause is missed: 255 + 1 gives 127, still within a
// hiMax of 127.
HalfSum HalfAdd(std::uint32_t s, std::uint32_t d, std::uint32_t hiMax)
{
    const std::uint32_t hi = (s >> 1) + (d >> 1);
    return {hi, hi > hiMax};
}

}  // namespace

std::vector<std::uint8_t> BorderWeights(int param, int range)
{
    param = std::clamp(param, 0, 255);
    range = std::clamp(range, 0, 255);
    std::vector<std::uint8_t> w(256);
    const int n = range + 1;
    const int q = 65536 / n;
    // Param 128 with range 255 gives n = 256, q = 256 and base = 0, so each weight equals its
    // blend value. Range 0 makes a hard edge: with param 128, value 127 gives 0, 128 gives 128 and
    // 129 gives 255.
    const int base = 256 - (q + 256) * param / 256;
    for (int v = 0; v < 256; ++v) {
        w[v] = static_cast<std::uint8_t>(std::clamp(v * 256 / n + base, 0, 255));
    }
    return w;
}

// Blue is summed exactly, green and red from halves, and a carry lands in the lowest bit of the
// next channel up. Blue 200 + 100 saturates and carries, so green 10 + 20 becomes (5 + 10) * 2 + 1
// = 31. Red's carry ends up in bit 24, and d's own top byte is lost.
std::uint32_t Add32Ref(std::uint32_t s2, std::uint32_t d, bool orLowBits)
{
    const Ch s = Split32(s2);
    const Ch t = Split32(d);
    Ch out{};
    const std::uint32_t blue = s.b + t.b;
    const bool cb = blue > 255;
    out.b = cb ? 255 : blue;
    const HalfSum g = HalfAdd(s.g, t.g, 127);
    out.g = g.carry ? 255 : ((g.hi << 1) | (cb ? 1 : 0) | (orLowBits ? ((s.g | t.g) & 1) : 0));
    const HalfSum r = HalfAdd(s.r, t.r, 127);
    out.r = r.carry ? 255 : ((r.hi << 1) | (g.carry ? 1 : 0) | (orLowBits ? ((s.r | t.r) & 1) : 0));
    return Join32(out, r.carry ? 1 : 0);
}

// Subtracts s2 from d. The bit passed up is set when the lower channel did not borrow, so even
// subtracting black changes pixels: green 20 becomes 10 * 2 + 1 = 21. A channel that borrows is
// set to 0, and the top byte is always 0.
std::uint32_t Sub32Ref(std::uint32_t s2, std::uint32_t d)
{
    const Ch s = Split32(s2);
    const Ch t = Split32(d);
    Ch out{};
    const bool nbb = t.b >= s.b;
    out.b = nbb ? t.b - s.b : 0;
    const bool nbg = (t.g >> 1) >= (s.g >> 1);
    out.g = nbg ? ((((t.g >> 1) - (s.g >> 1)) << 1) | (nbb ? 1 : 0)) : 0;
    const bool nbr = (t.r >> 1) >= (s.r >> 1);
    out.r = nbr ? ((((t.r >> 1) - (s.r >> 1)) << 1) | (nbg ? 1 : 0)) : 0;
    return Join32(out, 0);
}

// Works on all four bytes, so unlike Add32Ref it sums the top bytes as well and lets nothing pass
// between channels.
std::uint32_t AddSat32Ref(std::uint32_t s, std::uint32_t d)
{
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t v = ((s >> (8 * i)) & 0xFF) + ((d >> (8 * i)) & 0xFF);
        out |= std::min<std::uint32_t>(v, 255) << (8 * i);
    }
    return out;
}

std::uint32_t SubSat32Ref(std::uint32_t s, std::uint32_t d)
{
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = static_cast<int>((d >> (8 * i)) & 0xFF) - static_cast<int>((s >> (8 * i)) & 0xFF);
        out |= static_cast<std::uint32_t>(std::max(v, 0)) << (8 * i);
    }
    return out;
}

// Each side loses its lowest bit before the sum: 255 with 255 gives 254. The top byte becomes 0.
std::uint32_t Halve32Ref(std::uint32_t t, std::uint32_t d)
{
    const Ch a = Split32(t);
    const Ch b = Split32(d);
    return Join32({(a.r >> 1) + (b.r >> 1), (a.g >> 1) + (b.g >> 1), (a.b >> 1) + (b.b >> 1)}, 0);
}

// The 5-6-5 counterpart of Add32Ref, with half sums limited to 31 for green and 15 for red. Green
// 40 + 40 without a blue carry gives 62, not 63, while red saturates to the full 31.
std::uint32_t Add16Ref(std::uint32_t s2, std::uint32_t d, bool orLowBits)
{
    const Ch s = Split16(s2);
    const Ch t = Split16(d);
    Ch out{};
    const std::uint32_t blue = s.b + t.b;
    const bool cb = blue > 31;
    out.b = cb ? 31 : blue;
    const HalfSum g = HalfAdd(s.g, t.g, 31);
    // A saturated green gets only its upper five bits.
    out.g = ((g.carry ? 31 : g.hi) << 1) | (cb ? 1 : 0) | (orLowBits ? ((s.g | t.g) & 1) : 0);
    const HalfSum r = HalfAdd(s.r, t.r, 15);
    out.r = r.carry ? 31 : ((r.hi << 1) | (g.carry ? 1 : 0) | (orLowBits ? ((s.r | t.r) & 1) : 0));
    return Join16(out);
}

// Green takes no bit from blue here, so it always comes out even: 21 minus 0 gives 20. Red still
// gets green's bit, so red 10 minus 0 gives 11.
std::uint32_t Sub16Ref(std::uint32_t s2, std::uint32_t d)
{
    const Ch s = Split16(s2);
    const Ch t = Split16(d);
    Ch out{};
    const bool nbb = t.b >= s.b;
    out.b = nbb ? t.b - s.b : 0;
    const bool nbg = (t.g >> 1) >= (s.g >> 1);
    out.g = nbg ? (((t.g >> 1) - (s.g >> 1)) << 1) : 0;
    const bool nbr = (t.r >> 1) >= (s.r >> 1);
    out.r = nbr ? ((((t.r >> 1) - (s.r >> 1)) << 1) | (nbg ? 1 : 0)) : 0;
    return Join16(out);
}

std::uint32_t Halve16Ref(std::uint32_t t, std::uint32_t d)
{
    const Ch a = Split16(t);
    const Ch b = Split16(d);
    return Join16({(a.r >> 1) + (b.r >> 1), (a.g >> 1) + (b.g >> 1), (a.b >> 1) + (b.b >> 1)});
}

// Models two 16-bit pixels added as one word, where the left pixel's red carry runs into the right
// pixel's blue. With left red 20 + 20 the halves sum to 20, above 15, so right blue 4 + 6 becomes
// (2 + 3) * 2 + 1 = 11; alone it would be 10.
void AddPair16Ref(std::uint32_t sLeft, std::uint32_t sRight, std::uint32_t dLeft, std::uint32_t dRight,
                  std::uint32_t* left, std::uint32_t* right)
{
    *left = Add16Ref(sLeft, dLeft, false);
    const bool leftRedCarry = HalfAdd(Split16(sLeft).r, Split16(dLeft).r, 15).carry;
    const Ch s = Split16(sRight);
    const Ch t = Split16(dRight);
    Ch out{};
    // The right pixel's blue is summed from its halves; its lowest bit is the
    // left pixel's red carry.
    const HalfSum b = HalfAdd(s.b, t.b, 15);
    out.b = b.carry ? 31 : ((b.hi << 1) | (leftRedCarry ? 1 : 0));
    const HalfSum g = HalfAdd(s.g, t.g, 31);
    out.g = ((g.carry ? 31 : g.hi) << 1) | (b.carry ? 1 : 0);
    const HalfSum r = HalfAdd(s.r, t.r, 15);
    out.r = r.carry ? 31 : ((r.hi << 1) | (g.carry ? 1 : 0));
    *right = Join16(out);
}

void SubPair16Ref(std::uint32_t sLeft, std::uint32_t sRight, std::uint32_t dLeft, std::uint32_t dRight,
                  std::uint32_t* left, std::uint32_t* right)
{
    *left = Sub16Ref(sLeft, dLeft);
    const bool leftRedBorrow = (Split16(dLeft).r >> 1) < (Split16(sLeft).r >> 1);
    const Ch s = Split16(sRight);
    const Ch t = Split16(dRight);
    Ch out{};
    const bool nbb = (t.b >> 1) >= (s.b >> 1);
    // Blue loses its exact difference in a pair: 10 minus 4 gives (5 - 2) * 2 + 1 = 7 when the
    // left red did not borrow, and 6 when it did.
    out.b = nbb ? ((((t.b >> 1) - (s.b >> 1)) << 1) | (leftRedBorrow ? 0 : 1)) : 0;
    const bool nbg = (t.g >> 1) >= (s.g >> 1);
    out.g = nbg ? (((t.g >> 1) - (s.g >> 1)) << 1) : 0;
    const bool nbr = (t.r >> 1) >= (s.r >> 1);
    out.r = nbr ? ((((t.r >> 1) - (s.r >> 1)) << 1) | (nbg ? 1 : 0)) : 0;
    *right = Join16(out);
}

namespace {

// Which kind of painter is modelled. It decides the shortcuts in Unscaled255 and the blends, and
// how FormOf treats alpha 0.
enum class Path { PlainPixel, PlainRun, Stretch, Transformed };
enum class Form { Skip, Opaque, Weighted };

struct Job {
    const OracleImage* src;
    const OracleImage* blend;
    OracleState st;
    std::vector<std::uint8_t> border;
    Path path;
    int mode;
    bool tint;
    bool plainCase;
    std::uint8_t palette[1024];  // the palette the source's indices read
};

std::uint32_t Load(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    }
    return v;
}
void Store(std::uint8_t* p, int bytes, std::uint32_t v)
{
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

int SourceBytes(const OracleImage& img)
{
    if (img.palette) {
        return 1;
    }
    if (img.alpha) {
        return 4;
    }
    return img.colourType == 0 ? 2 : 4;
}

struct Texel {
    std::uint32_t raw;     // as stored (index, 16-bit value or 32-bit word)
    std::uint32_t colour;  // direct colour or palette entry
    std::uint32_t alpha;
};

Texel Fetch(const Job& job, int sx, int sy)
{
    const OracleImage& s = *job.src;
    const std::uint8_t* p = s.pixels + static_cast<std::ptrdiff_t>(sy) * s.pitch + sx * SourceBytes(s);
    const int entry = s.colourType == 0 ? 2 : 4;
    Texel t{};
    if (s.palette) {
        t.raw = p[0];
        t.colour = Load(job.palette + t.raw * entry, entry);
    } else if (s.colourType == 0) {
        t.raw = Load(p, 2);
        t.colour = t.raw;
        t.alpha = s.alpha ? p[2] : 0;
    } else {
        t.raw = Load(p, 4);
        t.colour = t.raw;
        t.alpha = s.alpha ? (t.raw >> 24) : 0;
    }
    return t;
}

// The raw value is compared, which for palette images is the index and not its colour. At 32 bits
// the top byte counts too, so a pixel that differs from the key only there is painted.
bool IsKey(const OracleImage& s, std::uint32_t raw)
{
    if (s.palette) {
        return raw == (s.transColour & 0xFF);
    }
    if (s.colourType == 0) {
        return raw == (s.transColour & 0xFFFF);
    }
    return raw == s.transColour;
}

Form FormOf(const Job& job, const Texel& t, int trans)
{
    const OracleImage& s = *job.src;
    if (!s.alpha) {
        return (trans != 0 && IsKey(s, t.raw)) ? Form::Skip : Form::Opaque;
    }
    if (trans == 0) {
        // Without transparency a picture's own alpha takes no part.
        return Form::Opaque;
    }
    if (t.alpha == 0) {
        // Multiply paints alpha 0 with weight 0 (black), except in the
        // stretched painter, which leaves the destination alone.
        return (job.mode == 4 && job.path != Path::Stretch) ? Form::Weighted : Form::Skip;
    }
    // 255 counts as opaque because weights are over 256: as a weight, 200 over 0 would give 200 *
    // 255 >> 8 = 199.
    return t.alpha == 255 ? Form::Opaque : Form::Weighted;
}

// Tells whether add and subtract take the source colour as it is at parameter 255. Elsewhere it is
// scaled by 255 / 256, which turns 255 into 254. The path must be set before this is asked.
bool Unscaled255(const Job& job)
{
    if (!job.plainCase || job.st.param != 255) {
        return false;
    }
    if (job.path == Path::PlainPixel) {
        return job.mode == 2 || job.mode == 3;
    }
    return job.path == Path::Stretch && job.mode == 3;
}

std::uint32_t Blend32(const Job& job, const Texel& tx, Form form, int blendByte, std::uint32_t d)
{
    const int p = job.st.param;
    const std::uint32_t b = job.st.bright;
    Ch c = Split32(tx.colour);
    if (job.tint) {
        // A tint byte of 255 still scales by 255 / 256, so with a tint of 0xFFFFFE red 255 drops
        // to 254.
        c = {((b >> 16) & 0xFF) * c.r >> 8, ((b >> 8) & 0xFF) * c.g >> 8, (b & 0xFF) * c.b >> 8};
    }
    // w is the product of the weights and k the shift that undoes their scale, 8 bits for each.
    // Parameter 128 and border weight 64 give w = 8192 and k = 16, so 200 over 100 becomes 112.
    // The lerp needs w no larger than 1 << k, so the parameter must not exceed 256.
    std::uint64_t w = 1;
    int k = 0;
    const auto weigh = [&](std::uint32_t x) {
        w *= x;
        k += 8;
    };
    if (job.mode >= 1 && job.mode <= 3) {
        weigh(p);
    }
    if (job.blend != nullptr) {
        weigh(job.border[blendByte]);
    }
    if (form == Form::Weighted) {
        weigh(tx.alpha);
    }
    const Ch dc = Split32(d);
    const std::uint32_t top = d >> 24;
    const auto lerp = [&](std::uint32_t tv, std::uint32_t dv) {
        return static_cast<std::uint32_t>((tv * w + dv * ((1ull << k) - w)) >> k);
    };
    switch (job.mode) {
    case 0:
        if (k == 0) {
            // The untinted copy takes the source's top byte as well; the tinted one and the lerps
            // keep the destination's.
            return job.tint ? Join32(c, top) : tx.colour;
        }
        return Join32({lerp(c.r, dc.r), lerp(c.g, dc.g), lerp(c.b, dc.b)}, top);
    case 1:
        if (job.path == Path::PlainPixel && job.plainCase && p == 128) {
            return Halve32Ref(tx.colour, d);
        }
        return Join32({lerp(c.r, dc.r), lerp(c.g, dc.g), lerp(c.b, dc.b)}, top);
    case 2:
    case 3: {
        // At full strength the MMX flag picks between separate saturation of all four bytes and
        // the half-summed form, in which carries cross channels.
        if (Unscaled255(job)) {
            if (job.mode == 2) {
                return job.st.mmx ? AddSat32Ref(tx.colour, d) : Add32Ref(tx.colour, d, false);
            }
            return job.st.mmx ? SubSat32Ref(tx.colour, d) : Sub32Ref(tx.colour, d);
        }
        const Ch s2{static_cast<std::uint32_t>(c.r * w >> k), static_cast<std::uint32_t>(c.g * w >> k),
                    static_cast<std::uint32_t>(c.b * w >> k)};
        return job.mode == 2 ? Add32Ref(Join32(s2, 0), d, true) : Sub32Ref(Join32(s2, 0), d);
    }
    default: {
        // Only mode 4 gets here, since EffectiveMode lets no higher mode through. Weights darken
        // the result rather than bring back the destination, and even unweighted 255 times 255
        // gives 254.
        const auto mul = [&](std::uint32_t tv, std::uint32_t dv) {
            return static_cast<std::uint32_t>((tv * w * dv) >> (8 + k));
        };
        return Join32({mul(c.r, dc.r), mul(c.g, dc.g), mul(c.b, dc.b)}, top);
    }
    }
}

std::uint32_t Blend16(const Job& job, const Texel& tx, Form form, int blendByte, std::uint32_t d)
{
    const int p = job.st.param;
    const std::uint32_t bright = job.st.bright;
    const Ch col = Split16(tx.colour);
    const Ch bt{(bright >> 16) & 0xFF, (bright >> 8) & 0xFF, bright & 0xFF};
    Ch c = col;
    if (job.tint) {
        c = {bt.r * col.r >> 8, bt.g * col.g >> 8, bt.b * col.b >> 8};
    }
    // Weights other than the parameter.
    std::uint64_t wx = 1;
    int kx = 0;
    if (job.blend != nullptr) {
        wx *= job.border[blendByte];
        kx += 8;
    }
    if (form == Form::Weighted) {
        wx *= tx.alpha;
        kx += 8;
    }
    const Ch dc = Split16(d);
    const auto lerpBy = [&](std::uint64_t w, int k) {
        const auto one = [&](std::uint32_t tv, std::uint32_t dv) {
            return static_cast<std::uint32_t>((tv * w + dv * ((1ull << k) - w)) >> k);
        };
        return Join16({one(c.r, dc.r), one(c.g, dc.g), one(c.b, dc.b)});
    };
    switch (job.mode) {
    case 0:
        return kx == 0 ? Join16(c) : lerpBy(wx, kx);
    case 1:
        if (job.path == Path::PlainPixel && job.plainCase && p == 128) {
            return Halve16Ref(tx.colour, d);
        }
        if (kx == 0) {
            if (job.path == Path::PlainPixel && job.plainCase) {
                // The parameter shrinks to the range 0 to 63 here: 254 becomes 63 and yields the
                // source exactly, 31 over 0 staying 31, while 1 to 3 become 0 and leave the
                // destination as it was.
                const int a = p >> 2;
                const auto six = [a](std::uint32_t j, std::uint32_t k) {
                    return static_cast<std::uint32_t>((a * static_cast<int>(j) + (63 - a) * static_cast<int>(k)) / 63);
                };
                return Join16({six(c.r, dc.r), six(c.g, dc.g), six(c.b, dc.b)});
            }
            const auto diff = [p](std::uint32_t tv, std::uint32_t dv) {
                // Signed, and the division truncates toward zero, so the result leans toward the
                // destination: at 254, 31 over 0 gives 30 and 0 over 31 gives 1.
                const int j = static_cast<int>(tv) - static_cast<int>(dv);
                return static_cast<std::uint32_t>(static_cast<int>(dv) + p * j / 255);
            };
            return Join16({diff(c.r, dc.r), diff(c.g, dc.g), diff(c.b, dc.b)});
        }
        return lerpBy(wx * p, kx + 8);
    case 2:
    case 3: {
        if (Unscaled255(job)) {
            return job.mode == 2 ? Add16Ref(tx.colour, d, false) : Sub16Ref(tx.colour, d);
        }
        Ch s2{};
        // The order changes the rounding: 31 with alpha 250 and tint 20 goes to 30 and then 2, but
        // tint first would give 2 and then 1.
        if (job.tint && form == Form::Weighted && job.blend == nullptr) {
            // Alpha applies before the tint here.
            const auto one = [&](std::uint32_t v, std::uint32_t b) {
                return static_cast<std::uint32_t>(p) * ((b * ((v * tx.alpha) >> 8)) >> 8) >> 8;
            };
            s2 = {one(col.r, bt.r), one(col.g, bt.g), one(col.b, bt.b)};
        } else {
            const auto one = [&](std::uint32_t v) {
                return static_cast<std::uint32_t>(p) * static_cast<std::uint32_t>((v * wx) >> kx) >> 8;
            };
            s2 = {one(c.r), one(c.g), one(c.b)};
        }
        return job.mode == 2 ? Add16Ref(Join16(s2), d, true) : Sub16Ref(Join16(s2), d);
    }
    default: {
        const auto mul = [&](std::uint32_t tv, std::uint32_t dv, int bits) {
            return static_cast<std::uint32_t>((tv * wx * dv) >> (bits + kx));
        };
        return Join16({mul(c.r, dc.r, 5), mul(c.g, dc.g, 6), mul(c.b, dc.b, 5)});
    }
    }
}

std::uint32_t BlendOne(const Job& job, const Texel& tx, Form form, int blendByte, std::uint32_t d)
{
    return job.src->colourType == 0 ? Blend16(job, tx, form, blendByte, d) : Blend32(job, tx, form, blendByte, d);
}

int BlendByte(const Job& job, int sx, int sy)
{
    if (job.blend == nullptr) {
        return 0;
    }
    // Indexed by source position, not destination, so the border pattern stretches and mirrors
    // with the picture.
    return job.blend->pixels[static_cast<std::ptrdiff_t>(sy) * job.blend->pitch + sx];
}

int DestBytes(const OracleImage& d)
{
    return d.colourType == 0 ? 2 : 4;
}

// The parameter rules: -1 when nothing is painted.
int EffectiveMode(const OracleState& st)
{
    // Parameter 0 must stop add and subtract too, because Sub32Ref with black would still set low
    // bits. Modes 0 and 4 ignore the parameter.
    if (st.mode < 0 || st.mode > 4 || (st.mode >= 1 && st.mode <= 3 && st.param == 0)) {
        return -1;
    }
    // Parameter 255 becomes a plain copy, where the lerp would leave 1 / 256 of the destination.
    return (st.mode == 1 && st.param == 255) ? 0 : st.mode;
}

// Common refusals; fills the job's mode, tint and plain case. False when
// nothing is painted.
bool Prepare(Job& job, const OracleImage& dst, const OracleImage& src, const OracleImage* blend,
             const OracleState& st)
{
    if (src.colourType != dst.colourType || dst.palette || dst.alpha) {
        return false;
    }
    if (src.colourType != 0 && src.colourType != 1) {
        return false;
    }
    if (src.pixels == nullptr || dst.pixels == nullptr) {
        return false;
    }
    // BlendByte reads with source coordinates and no check of its own, so the blend image must
    // cover the whole source.
    if (blend != nullptr && (blend->width < src.width || blend->height < src.height || blend->pixels == nullptr)) {
        return false;
    }
    const int mode = EffectiveMode(st);
    if (mode < 0) {
        return false;
    }
    job.src = &src;
    job.blend = blend;
    job.st = st;
    job.border = BorderWeights(st.borderParam, st.borderRange);
    job.mode = mode;
    // The top byte of bright is ignored: 0xFFFFFFFF means no tint, as 0xFFFFFF does.
    job.tint = (st.bright & 0xFFFFFF) != 0xFFFFFF;
    job.plainCase = blend == nullptr && !job.tint && !src.alpha;
    return true;
}

void CopyCountedPalette(Job& job, const OracleImage& src)
{
    // Clearing first makes indices at or past the count read as 0: with a count of 10, index 12
    // gives black. The clamp below keeps the copy within the 1024-byte table.
    std::memset(job.palette, 0, sizeof job.palette);
    if (src.palette && src.paletteEntries != nullptr) {
        const int entry = src.colourType == 0 ? 2 : 4;
        const int count = std::clamp(src.paletteCount, 0, 256);
        std::memcpy(job.palette, src.paletteEntries, static_cast<std::size_t>(count) * entry);
    }
}

struct Clip {
    int left, top, w, h;
};

// Right and bottom edges are exclusive. A picture 20 wide at x = -5, with a draw area from 0 to 10
// on a wide enough destination, gives left 0 and width 10.
bool ClipTo(const OracleImage& dst, const OracleState& st, long long x0, long long y0, long long x1, long long y1,
            Clip* out)
{
    const long long l = std::max({x0, static_cast<long long>(st.drawArea.left), 0ll});
    const long long t = std::max({y0, static_cast<long long>(st.drawArea.top), 0ll});
    const long long r = std::min({x1, static_cast<long long>(st.drawArea.right), static_cast<long long>(dst.width)});
    const long long b = std::min({y1, static_cast<long long>(st.drawArea.bottom), static_cast<long long>(dst.height)});
    if (r <= l || b <= t) {
        return false;
    }
    *out = {static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)};
    return true;
}

std::uint8_t* DestAt(OracleImage& dst, int x, int y)
{
    return dst.pixels + static_cast<std::ptrdiff_t>(y) * dst.pitch + x * DestBytes(dst);
}

// The codes carry no row offsets, so each row is read up to its end code, and drawing cannot start
// in the middle of a picture. FormOf is not asked: kind 0 is skipped even in mode 4, where the
// per-pixel path paints alpha 0 black.
void PaintRunTable(OracleImage& dst, const Job& job, int left, int top)
{
    const OracleImage& s = *job.src;
    const std::uint8_t* code = s.runTable;
    const int db = DestBytes(dst);
    for (int y = 0; y < s.height; ++y) {
        int x = 0;
        for (;;) {
            const std::uint8_t c = *code++;
            const int kind = c >> 6;
            if (kind == 3) {
                break;
            }
            const int n = (c & 63) + 1;
            for (int i = 0; i < n && x < s.width; ++i, ++x) {
                if (kind == 0) {
                    continue;
                }
                const Form form = (kind == 2 && s.alpha) ? Form::Weighted : Form::Opaque;
                const Texel tx = Fetch(job, x, y);
                std::uint8_t* d = DestAt(dst, left + x, top + y);
                Store(d, db, BlendOne(job, tx, form, BlendByte(job, x, y), Load(d, db)));
            }
        }
    }
}

}  // namespace

void PaintPlain(OracleImage& dst, const OracleImage& src, int x, int y, int trans, const OracleImage* blend,
                const OracleState& st)
{
    Job job{};
    if (!Prepare(job, dst, src, blend, st)) {
        return;
    }
    Clip c{};
    if (!ClipTo(dst, st, x, y, static_cast<long long>(x) + src.width, static_cast<long long>(y) + src.height, &c)) {
        return;
    }
    CopyCountedPalette(job, src);
    const int sx0 = c.left - x;
    const int sy0 = c.top - y;
    const int db = DestBytes(dst);
    // The run table serves only unclipped pictures drawn with trans exactly 1. As the run path has
    // no unscaled add or subtract, clipping a picture can change its pixels at parameter 255.
    if (trans == 1 && src.runTableValid && src.runTable != nullptr && c.w == src.width && c.h == src.height) {
        job.path = Path::PlainRun;
        PaintRunTable(dst, job, c.left, c.top);
        return;
    }
    job.path = Path::PlainPixel;
    const bool pairs = src.colourType == 0 && Unscaled255(job);
    for (int j = 0; j < c.h; ++j) {
        const int sy = sy0 + j;
        for (int i = 0; i < c.w; ++i) {
            const int sx = sx0 + i;
            const Texel tx = Fetch(job, sx, sy);
            const Form form = FormOf(job, tx, trans);
            std::uint8_t* d = DestAt(dst, c.left + i, c.top + j);
            // Pairs count from the clipped left edge, so moving that edge by one pixel pairs other
            // neighbours. An odd last column is painted alone.
            if (pairs && (i % 2) == 0 && i + 1 < c.w) {
                const Texel tx2 = Fetch(job, sx + 1, sy);
                const Form form2 = FormOf(job, tx2, trans);
                // If either pixel is transparent no pair is made: the left one is handled below,
                // the right one in the next round, where i is odd.
                if (form != Form::Skip && form2 != Form::Skip) {
                    std::uint32_t l = 0;
                    std::uint32_t r = 0;
                    if (job.mode == 2) {
                        AddPair16Ref(tx.colour, tx2.colour, Load(d, 2), Load(d + 2, 2), &l, &r);
                    } else {
                        SubPair16Ref(tx.colour, tx2.colour, Load(d, 2), Load(d + 2, 2), &l, &r);
                    }
                    Store(d, 2, l);
                    Store(d + 2, 2, r);
                    ++i;
                    continue;
                }
            }
            if (form == Form::Skip) {
                continue;
            }
            Store(d, db, BlendOne(job, tx, form, BlendByte(job, sx, sy), Load(d, db)));
        }
    }
}

void PaintStretch(OracleImage& dst, const OracleImage& src, const int rect[4], int trans, const OracleImage* blend,
                  const OracleState& st)
{
    const long long left = std::min(rect[0], rect[2]);
    const long long right = std::max(rect[0], rect[2]);
    const long long top = std::min(rect[1], rect[3]);
    const long long bottom = std::max(rect[1], rect[3]);
    const bool mirrorX = rect[2] < rect[0];
    const bool mirrorY = rect[3] < rect[1];
    const long long dw = right - left;
    const long long dh = bottom - top;
    if (src.colourType != dst.colourType || dst.palette || dst.alpha || dw == 0 || dh == 0) {
        return;
    }
    if (src.width == dw && src.height == dh && !mirrorX && !mirrorY) {
        PaintPlain(dst, src, static_cast<int>(left), static_cast<int>(top), trans, blend, st);
        return;
    }
    Job job{};
    if (!Prepare(job, dst, src, blend, st)) {
        return;
    }
    if (src.width <= 0 || src.height <= 0) {
        return;
    }
    // 16.16 steps of any extent.
    const long long xstep = dw * 65536 / src.width;
    const long long ystep = dh * 65536 / src.height;
    if (xstep == 0 || ystep == 0) {
        return;
    }
    // The truncated step can send the last pixel past the source. For 100000 source columns drawn
    // 3 wide the step is 1 and column 2 maps to 131072, so nothing is painted.
    if ((dw - 1) * 65536 / xstep >= src.width || (dh - 1) * 65536 / ystep >= src.height) {
        return;
    }
    Clip c{};
    if (!ClipTo(dst, st, left, top, right, bottom, &c)) {
        return;
    }
    job.path = Path::Stretch;
    // Only the unscaled subtraction respects the palette count here; the other cases read all 256
    // entries, including those past it.
    if (Unscaled255(job)) {
        CopyCountedPalette(job, src);
    } else {
        std::memset(job.palette, 0, sizeof job.palette);
        if (src.palette && src.paletteEntries != nullptr) {
            std::memcpy(job.palette, src.paletteEntries, static_cast<std::size_t>(256) * (src.colourType == 0 ? 2 : 4));
        }
    }
    const int db = DestBytes(dst);
    for (int j = 0; j < c.h; ++j) {
        const long long vy = (c.top + j - top) * 65536 / ystep;
        const int sy = static_cast<int>(mirrorY ? src.height - 1 - vy : vy);
        for (int i = 0; i < c.w; ++i) {
            // Measured from the unclipped left edge, so clipping does not shift the picture. Ten
            // source columns drawn 20 wide give a step of 131072, so column 7 reads 3, or 10 - 1 -
            // 3 = 6 when mirrored.
            const long long vx = (c.left + i - left) * 65536 / xstep;
            const int sx = static_cast<int>(mirrorX ? src.width - 1 - vx : vx);
            const Texel tx = Fetch(job, sx, sy);
            const Form form = FormOf(job, tx, trans);
            if (form == Form::Skip) {
                continue;
            }
            std::uint8_t* d = DestAt(dst, c.left + i, c.top + j);
            Store(d, db, BlendOne(job, tx, form, BlendByte(job, sx, sy), Load(d, db)));
        }
    }
}

// Blends one source pixel at sx and sy, which must lie inside the source. When Prepare refuses or
// the pixel is transparent, dst comes back unchanged and *painted is false.
std::uint32_t BlendTexel(const OracleImage& src, int sx, int sy, const OracleImage* blend, int trans,
                         std::uint32_t dst, const OracleState& st, TexelVariant /*variant*/, bool* painted,
                         bool countedPalette)
{
    *painted = false;
    Job job{};
    // Prepare checks a destination image, and there is only a pixel value here, so it is given one
    // of the source's colour type. Nothing is written through it.
    OracleImage dstKind;
    dstKind.colourType = src.colourType;
    dstKind.pixels = src.pixels;
    if (!Prepare(job, dstKind, src, blend, st)) {
        return dst;
    }
    job.path = Path::Transformed;
    if (countedPalette) {
        CopyCountedPalette(job, src);
    } else if (src.palette && src.paletteEntries != nullptr) {
        std::memcpy(job.palette, src.paletteEntries, static_cast<std::size_t>(256) * (src.colourType == 0 ? 2 : 4));
    }
    const Texel tx = Fetch(job, sx, sy);
    const Form form = FormOf(job, tx, trans);
    if (form == Form::Skip) {
        return dst;
    }
    *painted = true;
    return BlendOne(job, tx, form, BlendByte(job, sx, sy), dst);
}

// Blends one plain colour without alpha or border weights. Add and subtract scale the colour even
// at parameter 255, so an 8-bit 255 becomes 254 first, and mode 1 has no halving at 128.
std::uint32_t SolidPixel(int colourType, std::uint32_t colour, std::uint32_t dst, const OracleState& st,
                         bool* painted)
{
    *painted = false;
    const int mode = EffectiveMode(st);
    if (mode < 0 || (colourType != 0 && colourType != 1)) {
        return dst;
    }
    *painted = true;
    const std::uint32_t p = static_cast<std::uint32_t>(st.param);
    const std::uint32_t b = st.bright;
    const bool tint = (b & 0xFFFFFF) != 0xFFFFFF;
    const Ch bt{(b >> 16) & 0xFF, (b >> 8) & 0xFF, b & 0xFF};
    if (colourType == 0) {
        Ch c = Split16(colour & 0xFFFF);
        if (tint) {
            c = {bt.r * c.r >> 8, bt.g * c.g >> 8, bt.b * c.b >> 8};
        }
        const Ch d = Split16(dst & 0xFFFF);
        const auto diff = [p](std::uint32_t cv, std::uint32_t dv) {
            return static_cast<std::uint32_t>(static_cast<int>(dv) +
                                              static_cast<int>(p) * (static_cast<int>(cv) - static_cast<int>(dv)) / 255);
        };
        switch (mode) {
        case 0:
            return Join16(c);
        case 1:
            return Join16({diff(c.r, d.r), diff(c.g, d.g), diff(c.b, d.b)});
        case 2:
        case 3: {
            const std::uint32_t s2 = Join16({p * c.r >> 8, p * c.g >> 8, p * c.b >> 8});
            return mode == 2 ? Add16Ref(s2, dst & 0xFFFF, true) : Sub16Ref(s2, dst & 0xFFFF);
        }
        default:
            return Join16({c.r * d.r >> 5, c.g * d.g >> 6, c.b * d.b >> 5});
        }
    }
    Ch c = Split32(colour);
    if (tint) {
        c = {bt.r * c.r >> 8, bt.g * c.g >> 8, bt.b * c.b >> 8};
    }
    // Mode 0 keeps the colour's own top byte even when tinted, unlike Blend32, which keeps the
    // destination's there.
    const std::uint32_t tinted = Join32(c, colour >> 24);
    const Ch d = Split32(dst);
    const std::uint32_t top = dst >> 24;
    switch (mode) {
    case 0:
        return tinted;
    case 1: {
        const auto lerp = [p](std::uint32_t cv, std::uint32_t dv) { return (cv * p + dv * (256 - p)) >> 8; };
        return Join32({lerp(c.r, d.r), lerp(c.g, d.g), lerp(c.b, d.b)}, top);
    }
    case 2:
    case 3: {
        const std::uint32_t s2 = Join32({p * c.r >> 8, p * c.g >> 8, p * c.b >> 8}, 0);
        return mode == 2 ? Add32Ref(s2, dst, true) : Sub32Ref(s2, dst);
    }
    default:
        return Join32({c.r * d.r >> 8, c.g * d.g >> 8, c.b * d.b >> 8}, top);
    }
}

}  // namespace paint_oracle
