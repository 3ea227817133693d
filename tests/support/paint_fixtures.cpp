/*
 * Builds random images and drawing states, and runs an engine painter and the reference model on
 * the same bytes to compare them. One PaintStateCase feeds both sides: ApplyPaintState writes it
 * to the engine's globals, where it stays until the next call, and OracleStateOf describes it to
 * the model. ViewOf describes an image to the model without copying it. SameAsModel does not set
 * the engine state, so that must be applied before it runs the painter.
 */
#include "support/paint_fixtures.h"

#include <cstring>
#include <vector>

#include "engine/soft/render_state.h"
#include "engine/soft/blend_tables.h"

namespace paint_fixtures {

namespace {

// The order of the tests matters: a palette index takes one byte whatever the colour type, and an
// image with its own alpha takes four even at colour type 0, with the colour in bytes 0 and 1 and
// alpha in byte 2.
int PixelBytes(const MEMIMG& img)
{
    if (img.ColorType == 2) {
        return 1;
    }
    if (img.PaletteFlag == 1) {
        return 1;
    }
    if (img.AlphaFlag == 1) {
        return 4;
    }
    return img.ColorType == 0 ? 2 : 4;
}

// 0 transparent, 1 opaque, 2 partly transparent.
int PixelKind(const MEMIMG& img, const std::uint8_t* p)
{
    if (img.AlphaFlag == 1) {
        const int a = img.ColorType == 0 ? p[2] : p[3];
        return a == 0 ? 0 : (a == 255 ? 1 : 2);
    }
    std::uint32_t v = 0;
    // Just the pixel's own bytes are copied into the zeroed value, so TransColor must have no bits
    // set above the pixel size, or nothing matches.
    std::memcpy(&v, p, PixelBytes(img));
    return v == img.TransColor ? 0 : 1;
}

}  // namespace

bool MakeRandomImage(MEMIMG* img, int width, int height, ImageKind kind, std::mt19937& rng)
{
    std::memset(img, 0, sizeof *img);
    const std::uint32_t key = rng();
    // Palette wins over alpha, and blend images of colour type 2 get neither.
    const bool palette = kind.palette && kind.colourType != 2;
    const bool alpha = kind.alpha && !palette && kind.colourType != 2;
    std::uint32_t trans = 0;
    if (palette) {
        // The key is kept below 64 like the indices, so about one index in 64 hits it.
        trans = key & 0x3F;
    } else if (kind.colourType == 0) {
        trans = key & 0xFFFF;
    } else if (kind.colourType == 1) {
        trans = key;
    }
    if (SetupMemImg(img, width, height, -1, trans, kind.colourType, palette ? 1 : 0, alpha ? 1 : 0, 1) != 0) {
        return false;
    }
    const int bytes = PixelBytes(*img);
    // Row padding gets bytes too, so whole buffers can be compared.
    for (std::size_t i = 0; i < static_cast<std::size_t>(img->Pitch) * height; ++i) {
        img->Pixels[i] = static_cast<std::uint8_t>(rng());
    }
    std::uniform_int_distribution<int> pick(0, 9);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = img->Pixels + static_cast<std::ptrdiff_t>(y) * img->Pitch;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + x * bytes;
            std::uint32_t v = rng();
            const int choice = pick(rng);
            if (palette) {
                v &= 0x3F;  // indices up to 63, some at or past the palette count
            } else if (!alpha && choice == 0) {
                v = trans;  // the transparent colour
            } else if (!alpha && kind.colourType == 1 && choice == 1) {
                v = trans ^ 0x01000000u;  // differs from the key in byte 3 only
            }
            std::memcpy(p, &v, bytes);
            if (alpha) {
                // Of ten choices, two give alpha 0, two give 255 and six a random byte, so the
                // special cases turn up even in small images.
                const int a = choice < 2 ? 0 : (choice < 4 ? 255 : static_cast<int>(rng() & 0xFF));
                p[kind.colourType == 0 ? 2 : 3] = static_cast<std::uint8_t>(a);
            }
        }
    }
    if (palette) {
        // The count lies between 1 and 60, so indices 60 to 63 are past it in any image.
        img->PaletteCount = 1 + static_cast<int>(rng() % 60);
        for (int i = 0; i < 256; ++i) {
            // Entries past the count hold colours too, as stale memory would.
            if (kind.colourType == 0) {
                img->Palette->Color16[i] = static_cast<WORD>(rng());
            } else {
                img->Palette->Color32[i] = rng() & ((rng() & 1) ? 0xFFFFFFFFu : 0x00FFFFFFu);
            }
        }
    }
    return true;
}

void BuildRunTable(MEMIMG* img)
{
    const int bytes = PixelBytes(*img);
    std::uint8_t* out = img->RunTable;
    for (int y = 0; y < img->Height; ++y) {
        const std::uint8_t* row = img->Pixels + static_cast<std::ptrdiff_t>(y) * img->Pitch;
        int x = 0;
        while (x < img->Width) {
            const int kind = PixelKind(*img, row + x * bytes);
            int n = 1;
            // A run stops at the row's end, at a change of kind or at MEMIMG_RUN_MAX, which must
            // not exceed 64 because n - 1 has six bits below the kind. Five opaque pixels give (1
            // << 6) | 4 = 0x44.
            while (x + n < img->Width && n < MEMIMG_RUN_MAX && PixelKind(*img, row + (x + n) * bytes) == kind) {
                ++n;
            }
            *out++ = static_cast<std::uint8_t>((kind << 6) | (n - 1));
            x += n;
        }
        *out++ = MEMIMG_RUN_END;
    }
    img->RunTableFlag = 1;
}

PaintStateCase SweepState(std::mt19937& rng, RECT area, int mode, int param, std::uint32_t bright, int mmx)
{
    PaintStateCase st;
    st.area = area;
    st.mode = mode;
    st.param = param >= 0 ? param : static_cast<int>(rng() % 256);
    st.bright = bright != 0 ? bright : (rng() & 0xFFFFFF);
    st.mmx = mmx;
    st.borderParam = static_cast<int>(rng() % 256);
    st.borderRange = static_cast<int>(rng() % 256);
    return st;
}

PaintImages::~PaintImages()
{
    // The members start zeroed, so images that were never set up are passed here as well.
    FreeMemImg(&dst);
    FreeMemImg(&src);
    FreeMemImg(&blend);
}

void ApplyPaintState(const PaintStateCase& state)
{
    CurrentPaintState.DrawArea = state.area;
    CurrentPaintState.DrawBlendMode = state.mode;
    CurrentPaintState.DrawBlendParam = state.param;
    CurrentPaintState.DrawBright = state.bright;
    CurrentPaintState.BlendGraphBorderParam = state.borderParam;
    CurrentPaintState.BlendGraphBorderRange = state.borderRange;
    ScreenMmxAvailable = state.mmx;
    MakeBlendBorderTable(nullptr, state.borderParam, state.borderRange);
}

paint_oracle::OracleState OracleStateOf(const PaintStateCase& state)
{
    paint_oracle::OracleState o;
    o.drawArea = state.area;
    o.mode = state.mode;
    o.param = state.param;
    o.bright = state.bright;
    o.mmx = state.mmx;
    o.borderParam = state.borderParam;
    o.borderRange = state.borderRange;
    return o;
}

// The view borrows the pixel, palette and run table pointers, so it must not outlive the image's
// buffers.
paint_oracle::OracleImage ViewOf(const MEMIMG& img)
{
    paint_oracle::OracleImage v;
    v.width = img.Width;
    v.height = img.Height;
    v.pitch = img.Pitch;
    v.colourType = img.ColorType;
    v.palette = img.PaletteFlag == 1;
    v.alpha = img.AlphaFlag == 1;
    v.transColour = img.TransColor;
    v.paletteCount = img.PaletteCount;
    v.paletteEntries = img.Palette != nullptr ? reinterpret_cast<const std::uint8_t*>(img.Palette) : nullptr;
    v.pixels = img.Pixels;
    v.runTable = img.RunTable;
    v.runTableValid = img.RunTableFlag == 1 && img.RunTable != nullptr;
    return v;
}

::testing::AssertionResult SameAsModel(MEMIMG& dst, const std::function<void(paint_oracle::OracleImage&)>& model,
                                       const std::function<void()>& paint)
{
    const std::size_t bytes = static_cast<std::size_t>(dst.Pitch) * dst.Height;
    // The copy has to be taken before paint changes dst. It covers row padding, so a write past a
    // row's visible width shows up too.
    std::vector<std::uint8_t> expected(dst.Pixels, dst.Pixels + bytes);
    paint_oracle::OracleImage view = ViewOf(dst);
    view.pixels = expected.data();
    model(view);
    paint();
    const int bpp = dst.ColorType == 0 ? 2 : 4;
    for (std::size_t i = 0; i < bytes; ++i) {
        // With pitch 64 and four bytes per pixel, offset 137 is row 2, pixel 2, byte 1. A pixel
        // number at or past the width means padding.
        if (expected[i] != dst.Pixels[i]) {
            return ::testing::AssertionFailure()
                   << "first difference at pixel (" << (i % dst.Pitch) / bpp << ", " << i / dst.Pitch << ") byte "
                   << i % bpp << ": model " << int(expected[i]) << ", painter " << int(dst.Pixels[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace paint_fixtures
