// JPEG through libjpeg: grey images to 8-bit grey, colour images to 24-bit
// blue-green-red, CMYK and YCCK images converted to the same.
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>

// The engine's headers come first: the library's headers define TRUE and
// FALSE as macros only where they are not names already.
#include "engine/frame/base/heap.h"
#include "engine/graphics/image_input.h"
#include "engine/graphics/image_loader.h"

#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr int kJpegBufferSize = 4096;

// The library knows only pub and hands back a pointer to it. JpegErrorExit casts that pointer to
// the whole struct, so pub must stay the first member.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// As with the error manager, pub must come first for the casts from cinfo->src to work.
struct JpegSource {
    jpeg_source_mgr pub;
    JOCTET* buffer;
    int startOfFile;
    ImageInput* in;
};

// The library requires that this handler does not return. It jumps to the setjmp in LoadJpegImage,
// which frees the blocks and returns -1.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// The library's messages are not written anywhere.
void JpegOutputMessage(j_common_ptr /*info*/) {}

void JpegSourceInit(j_decompress_ptr cinfo)
{
    // Marks that no byte has been delivered yet, which lets JpegSourceFill tell an empty input
    // from one that is cut off.
    reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = 1;
}

boolean JpegSourceFill(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    // ReadExact fails outright when fewer bytes are left than asked for, so the last request is
    // cut to size: 10000 bytes arrive as 4096, 4096 and 1808.
    std::int64_t n = std::min<std::int64_t>(kJpegBufferSize, src->in->Left());
    // Only bytes that really arrived are handed on; a failed read is the end.
    if (n > 0 && src->in->ReadExact(src->buffer, n) != 0) {
        n = 0;
    }
    if (n == 0) {
        // Input without a single byte is an error. If it runs out later, a made-up end-of-image
        // marker is supplied instead, so the library can finish a truncated picture rather than
        // wait for more data.
        if (src->startOfFile != 0) {
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        }
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<std::size_t>(n);
    src->startOfFile = 0;
    return TRUE;
}

void JpegSourceSkip(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (count <= 0) {
        return;
    }
    // A skip may reach past the buffer: with 1000 bytes buffered and a count of 5000, one refill
    // of 4096 follows, 4000 of it are passed over and 96 remain. The loop ends even past the end
    // of the input, because each fill delivers at least the two marker bytes.
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        JpegSourceFill(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void JpegSourceTerm(j_decompress_ptr /*info*/) {}

void SetJpegStreamSource(j_decompress_ptr cinfo, ImageInput* in)
{
    // Both blocks come from the library's permanent pool, so jpeg_destroy_decompress releases them
    // and nothing here may free them.
    if (cinfo->src == nullptr) {
        auto* src = static_cast<JpegSource*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
        src->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBufferSize));
        cinfo->src = &src->pub;
    }
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    src->pub.init_source = JpegSourceInit;
    src->pub.fill_input_buffer = JpegSourceFill;
    src->pub.skip_input_data = JpegSourceSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegSourceTerm;
    src->in = in;
    // An empty buffer makes the library call JpegSourceFill for its first byte.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
}

// Four-component rows (CMYK, or YCCK converted by the library to CMYK) to
// blue, green, red, in place: each row holds width x 4 bytes and becomes
// width x 3. Adobe's files store the four values inverted.
void CmykRowToBgr(BYTE* row, JDIMENSION width, bool inverted)
{
    // Working in place is possible because the write position x * 3 never passes the read position
    // x * 4, and all four values of a pixel are read before its three are written.
    for (JDIMENSION x = 0; x < width; ++x) {
        unsigned c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
        // After this step 255 means no ink in either case, which is what the products below
        // expect.
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Each colour is scaled by black, and adding 127 rounds to nearest: 100 and 50 give 5127 /
        // 255 = 20, where plain division would give 19.
        row[x * 3] = static_cast<BYTE>((y * k + 127) / 255);
        row[x * 3 + 1] = static_cast<BYTE>((m * k + 127) / 255);
        row[x * 3 + 2] = static_cast<BYTE>((c * k + 127) / 255);
    }
}

}  // namespace

int LoadJpegImage(DataStream* stream, GraphImage* image)
{
    ImageInput in(stream);
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    // The handlers are replaced after jpeg_std_error, which fills in the defaults and would
    // overwrite them.
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegOutputMessage;
    // Blocks made after the recovery point, freed there when the library fails.
    BYTE* volatile pixels = nullptr;
    // The pointers are volatile because they change after setjmp; without that their values would
    // be indeterminate after the jump, and the cleanup could free a wrong address.
    BYTE* volatile fourRow = nullptr;
    if (setjmp(err.jump) != 0) {
        if (fourRow != nullptr) {
            FreeTrackedBlock(fourRow);
        }
        if (pixels != nullptr) {
            FreeTrackedBlock(pixels);
        }
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    SetJpegStreamSource(&cinfo, &in);
    jpeg_read_header(&cinfo, TRUE);
    // The library turns YCCK into CMYK but neither of them into BGR, so these images are decoded
    // as CMYK and finished by CmykRowToBgr.
    const bool four = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (four) {
        cinfo.out_color_space = JCS_CMYK;
    } else if (cinfo.num_components == 1) {
        cinfo.out_color_space = JCS_GRAYSCALE;
    } else {
        cinfo.out_color_space = JCS_EXT_BGR;
    }
    // Checked before jpeg_start_decompress, which allocates working memory according to these
    // dimensions.
    if (cinfo.image_width > static_cast<JDIMENSION>(kImageMaxSide) ||
        cinfo.image_height > static_cast<JDIMENSION>(kImageMaxSide)) {
        ERREXIT(&cinfo, JERR_IMAGE_TOO_BIG);
    }
    jpeg_start_decompress(&cinfo);
    // Four-component images are stored with three bytes a pixel, although the library delivers
    // four.
    const int components = four ? 3 : cinfo.output_components;
    const std::int64_t rowBytes = std::int64_t{cinfo.output_width} * components;
    const std::int64_t bytes = ImageBlockBytes(cinfo.output_width, cinfo.output_height, rowBytes);
    if (bytes < 0 || (components != 1 && components != 3)) {
        ERREXIT(&cinfo, JERR_IMAGE_TOO_BIG);
    }
    pixels = static_cast<BYTE*>(IMAGE_ALLOC(bytes));
    if (four) {
        fourRow = static_cast<BYTE*>(IMAGE_ALLOC(std::int64_t{cinfo.output_width} * 4));
    }
    if (pixels == nullptr || (four && fourRow == nullptr)) {
        // Whichever of the two blocks was made is freed at the recovery point.
        ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    const bool inverted = cinfo.saw_Adobe_marker != 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        if (four) {
            // A decoded row takes width * 4 bytes but only width * 3 in the image, so it goes
            // through fourRow; decoded in place, the last row would run past the block.
            JSAMPROW row = fourRow;
            if (jpeg_read_scanlines(&cinfo, &row, 1) == 1) {
                CmykRowToBgr(fourRow, cinfo.output_width, inverted);
                std::memcpy(pixels + y * rowBytes, fourRow, static_cast<std::size_t>(rowBytes));
            }
            continue;
        }
        // Straight into the image, up to four rows a call.
        JSAMPROW rows[4];
        // The last group may be smaller: a height of 10 asks for 4, 4 and 2 rows. The library may
        // deliver fewer than asked, which is why y is taken from output_scanline each time round.
        const JDIMENSION want = std::min<JDIMENSION>(4, cinfo.output_height - y);
        for (JDIMENSION i = 0; i < want; ++i) {
            rows[i] = pixels + (y + i) * rowBytes;
        }
        jpeg_read_scanlines(&cinfo, rows, want);
    }
    // This call can still fail and jump, so fourRow is freed and *image written only after it;
    // until then a failure leaves the caller's record untouched.
    jpeg_finish_decompress(&cinfo);
    if (fourRow != nullptr) {
        FreeTrackedBlock(fourRow);
    }
    std::memset(image, 0, sizeof *image);
    if (components == 1) {
        SetColorFormatGray8(&image->Format);
    } else {
        SetColorFormatRGB24(&image->Format);
    }
    image->Width = static_cast<int>(cinfo.output_width);
    image->Height = static_cast<int>(cinfo.output_height);
    image->Pitch = static_cast<int>(rowBytes);
    // From here the pixel block belongs to the caller, who releases it with FreeGraphImage.
    image->Pixels = pixels;
    jpeg_destroy_decompress(&cinfo);
    return 0;
}
