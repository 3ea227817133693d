// The plain painter's vector spans row by row: every form (16, 32 and 64
// bytes where the processor has them, and the 64-byte spans built over
// stand-ins, which run without AVX-512), for every configuration that has
// spans, on rows of every length to past three of the widest steps. A span
// and the painter's one-pixel step after it give the bits of the one-pixel
// step alone, and nothing outside the row changes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/soft/blend_tables.h"
#include "engine/soft/paint_plain.h"
#include "engine/soft/paint_plain_spans.h"
#include "engine/soft/render_state.h"
#include "support/avx512_standin_forms.h"
#include "support/paint_fixtures.h"
#include "support/vector_widths.h"

namespace {

struct SpanForm {
    const char* name;
    const std::array<PlainSpanFn, PixelConfigSlots>* spans;
    int needs;  // the painters' vector width the processor must have
};

void PrintTo(const SpanForm& form, std::ostream* os) { *os << form.name; }

const SpanForm kSpanForms[] = {
    {"Sse2Bytes16", &kPlainSpans16, 16},
    {"Avx2Bytes32", &kPlainSpans32, 32},
    {"Avx512Bytes64", &kPlainSpans64, 64},
    // Their 32- and 16-byte steps are AVX2's.
    {"Avx512Bytes64OverStandIns", &avx512_standin::kPlainSpans64, 32},
};

class PlainSpanForms : public ::testing::TestWithParam<SpanForm> {
protected:
    static void SetUpTestSuite() { BuildBlendTables(); }
    void SetUp() override
    {
        saved_ = CurrentPaintState;
        SetPainterVectorBytes(GetParam().needs);
        const bool runs = PainterVectorBytes() == GetParam().needs;
        SetPainterVectorBytes(64);
        if (!runs) GTEST_SKIP() << vector_widths::NotRun(GetParam().needs);
    }
    void TearDown() override
    {
        CurrentPaintState = saved_;
        ScreenMmxAvailable = 0;
        SetPainterVectorBytes(64);
    }
    PaintState saved_{};
};

// A drawing state under which the painter takes configuration c: the
// shortcuts' parameters where c has one, and parameters that take none
// where it has not.
paint_fixtures::PaintStateCase StateFor(const PixelConfig& c, RECT area, std::mt19937& rng)
{
    paint_fixtures::PaintStateCase st;
    st.area = area;
    st.mode = c.mode;
    const bool plainCase = !c.blend && !c.tint && !c.srcAlpha;
    if (c.shortcut == PaintShortcut::Halve) {
        st.param = 128;
    } else if (c.shortcut == PaintShortcut::Unscaled255) {
        st.param = 255;
    } else {
        do {
            st.param = 1 + static_cast<int>(rng() % 254);
        } while (c.mode == 1 && plainCase && st.param == 128);
    }
    st.bright = 0xFFFFFF;
    if (c.tint) {
        do {
            st.bright = rng() & 0xFFFFFFu;
        } while (st.bright == 0xFFFFFFu);
    }
    st.mmx = c.mmx ? 1 : 0;
    // The widest range gives weights that are an offset of the blend byte,
    // which the spans compute instead of looking up.
    st.borderParam = static_cast<int>(rng() % 256);
    st.borderRange = rng() % 2 ? 255 : static_cast<int>(rng() % 256);
    return st;
}

// The values the painter hands a span, as it makes them for the state set.
PixelContext ContextFor(const MEMIMG& src, int depth)
{
    const PaintState& rs = CurrentPaintState;
    const int param = rs.DrawBlendParam & 0xFF;
    PixelContext x;
    x.param = static_cast<std::uint32_t>(param);
    x.bright = rs.DrawBright;
    SetSourceKey(x, src.TransColor, src.TransIgnoredBits, false, depth);
    x.diffRow = BlendDiffRow(param);
    x.lerpBlock = BlendLerp6Table[param >> 2];
    x.border = BlendBorderTable;
    return x;
}

// The border table as spans take it: widened, and marked as an offset of
// the blend byte where it is one.
PlainWeights WeightsOf(std::int32_t* table)
{
    PlainWeights w;
    w.table = table;
    for (int v = 0; v < 256; ++v) table[v] = BlendBorderTable[v];
    const int first = table[0], last = table[255];
    w.offset = first > 0 ? first : (last < 255 ? last - 255 : 0);
    w.offsetForm = true;
    for (int v = 0; v < 256; ++v) {
        const int o = v + w.offset;
        w.offsetForm = w.offsetForm && table[v] == (o < 0 ? 0 : (o > 255 ? 255 : o));
    }
    return w;
}

std::vector<std::uint8_t> BytesOf(const MEMIMG& img)
{
    return {img.Pixels, img.Pixels + static_cast<std::size_t>(img.Pitch) * img.Height};
}

}  // namespace

TEST_P(PlainSpanForms, SpansGiveTheBitsOfTheOnePixelStepAtEveryLength)
{
    const SpanForm& form = GetParam();
    constexpr PixelConfigList kConfigs = PlainVectorConfigList();
    constexpr int kGuard = 3;  // destination pixels each side of the row
    std::mt19937 rng(58);
    int spanned = 0, offsetForms = 0;
    for (int k = 0; k < kConfigs.count; ++k) {
        const PixelConfig& c = kConfigs.items[k];
        const PlainSpanFn span = (*form.spans)[PixelConfigSlot(c)];
        ASSERT_NE(span, nullptr) << "configuration " << k;
        const int type = c.depth == 16 ? 0 : 1, db = c.depth / 8;
        for (int w = 1; w <= 100; ++w) {
            paint_fixtures::PaintImages im;
            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, w, 1, {type, false, c.srcAlpha}, rng));
            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, w + 2 * kGuard, 1, {type}, rng));
            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.blend, w, 1, {2}, rng));
            paint_fixtures::ApplyPaintState(StateFor(c, {0, 0, w + 2 * kGuard, 1}, rng));
            const int trans = c.trans ? 1 : 0;
            const MEMIMG* blend = c.blend ? &im.blend : nullptr;
            const std::vector<std::uint8_t> before = BytesOf(im.dst);

            SetPainterVectorBytes(0);
            PaintMemImg(&im.dst, &im.src, kGuard, 0, trans, blend);
            const std::vector<std::uint8_t> want = BytesOf(im.dst);

            // The span from the row's start, then the painter one pixel at a
            // time from where it stopped (the pairs of the 16-bit shortcuts
            // start there, as the span's steps are even).
            std::memcpy(im.dst.Pixels, before.data(), before.size());
            alignas(32) std::int32_t table[256];
            const PlainWeights weights = WeightsOf(table);
            const int done = span(ContextFor(im.src, c.depth), im.src.Pixels, im.dst.Pixels + kGuard * db,
                                  im.blend.Pixels, weights, w);
            ASSERT_TRUE(done >= 0 && done <= w) << done << " of " << w << " pixels";
            if (done < w) {
                MEMIMG srcRest{}, blendRest{};
                DeriveMemImg(&srcRest, &im.src, done, 0, w - done, 1);
                DeriveMemImg(&blendRest, &im.blend, done, 0, w - done, 1);
                PaintMemImg(&im.dst, &srcRest, kGuard + done, 0, trans, c.blend ? &blendRest : nullptr);
            }
            SetPainterVectorBytes(64);
            spanned += done > 0;
            offsetForms += c.blend && weights.offsetForm;
            const std::vector<std::uint8_t> got = BytesOf(im.dst);
            if (got != want) {
                std::size_t at = 0;
                while (got[at] == want[at]) ++at;
                FAIL() << form.name << ": configuration " << k << " (depth " << c.depth << ", mode " << c.mode
                       << ", alpha " << c.srcAlpha << ", blend " << c.blend << ", tint " << c.tint << ", trans "
                       << c.trans << ", shortcut " << static_cast<int>(c.shortcut) << ", mmx " << c.mmx << "), " << w
                       << " pixels, the span did " << done << ": pixel " << static_cast<int>(at) / db - kGuard
                       << " differs";
            }
        }
    }
    // Every configuration spanned most lengths; the blend ones took both
    // forms of the weights.
    EXPECT_GT(spanned, kConfigs.count * 100 / 2);
    EXPECT_GT(offsetForms, 100);
}

INSTANTIATE_TEST_SUITE_P(Forms, PlainSpanForms, ::testing::ValuesIn(kSpanForms),
                         [](const ::testing::TestParamInfo<SpanForm>& info) { return std::string(info.param.name); });
