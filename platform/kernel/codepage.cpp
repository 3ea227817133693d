// Code page 932 <-> UTF-8 through iconv.
#include "platform/kernel/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/kernel/base.h"

namespace {

// Converts text between Shift-JIS, UTF-8 and UTF-16 by feeding it through an iconv handle in
// chunks. SjisToUtf8 and Utf8ToSjis copy plain ASCII straight through and otherwise share one
// long-lived handle per direction under a lock, since an iconv handle carries conversion state.
// The wide-text calls open a handle of their own each time, so they need no lock, and pass the
// bytes to CopyOutUnits for the size rules. Converted text reaches the caller only when the whole
// input converted.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (handle_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(handle_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Convert(const char* input, std::size_t length, std::string* out)
    {
        // Clearing first and swapping at the end leaves *out empty on failure; the input must
        // therefore not point into *out.
        out->clear();
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            return false;
        }
        // Drops any conversion state left by an earlier call that stopped halfway.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input);
        std::size_t inLeft = length;
        std::string result;
        char chunk[256];
        while (inLeft > 0) {
            char* outPtr = chunk;
            std::size_t outLeft = sizeof chunk;
            std::size_t done = iconv(handle_, &in, &inLeft, &outPtr, &outLeft);
            result.append(chunk, sizeof chunk - outLeft);
            // E2BIG only means that the chunk is full, so the loop goes on with the rest. Any
            // other error, such as a two-byte character cut off at the end of the input, fails the
            // whole conversion.
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
                return false;
            }
        }
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        // A null input asks iconv to write out whatever it still holds back for the end of the
        // text.
        if (iconv(handle_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            return false;
        }
        result.append(chunk, sizeof chunk - outLeft);
        out->swap(result);
        return true;
    }

private:
    iconv_t handle_;
};

// One converter for each direction, shared by the threads under its own lock
// and never destroyed: texts are converted while the process exits too (a
// program may end the engine from a static destructor or an atexit handler).
struct Shared {
    Shared(const char* to, const char* from) : converter(to, from) {}
    std::mutex mutex;
    Converter converter;
};

bool IsAscii(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool SjisToUtf8(const char* sjis, std::size_t length, std::string* out)
{
    // ASCII bytes are the same in both encodings, so such text needs neither iconv nor the lock.
    if (IsAscii(sjis, length)) {
        out->assign(sjis, length);
        return true;
    }
    static Shared* const converter = new Shared("UTF-8", "CP932");
    std::lock_guard<std::mutex> hold(converter->mutex);
    return converter->converter.Convert(sjis, length, out);
}

bool Utf8ToSjis(const char* utf8, std::size_t length, std::string* out)
{
    if (IsAscii(utf8, length)) {
        out->assign(utf8, length);
        return true;
    }
    static Shared* const converter = new Shared("CP932", "UTF-8");
    std::lock_guard<std::mutex> hold(converter->mutex);
    return converter->converter.Convert(utf8, length, out);
}

namespace {

const char* CodePageName(UINT codePage)
{
    switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case 932:
        return "CP932";
    case CP_UTF8:
        return "UTF-8";
    default:
        return nullptr;
    }
}

// Output-size rules shared by both directions: 0 asks for the size.
template <class Unit>
int CopyOutUnits(const std::string& bytes, Unit* out, int outLength)
{
    // Sizes are counted in output units, not bytes: six bytes of UTF-16 are three units.
    int units = static_cast<int>(bytes.size() / sizeof(Unit));
    if (outLength == 0) {
        return units;
    }
    if (out == nullptr || outLength < units) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, bytes.data(), bytes.size());
    return units;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* text, int length, WCHAR* wide, int wideLength)
{
    const char* name = CodePageName(codePage);
    if (name == nullptr || text == nullptr || wideLength < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length takes in the terminator: "AB" becomes 3 bytes, and so 3 units in the
    // result.
    std::size_t bytes = length < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    std::string utf16;
    bool ok = std::strcmp(name, "CP932") == 0 ? Converter("UTF-16LE", "CP932").Convert(text, bytes, &utf16)
                                               : Converter("UTF-16LE", "UTF-8").Convert(text, bytes, &utf16);
    if (!ok) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return CopyOutUnits(utf16, wide, wideLength);
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const WCHAR* wide, int wideLength, char* text, int length,
                        const char* /*defaultChar*/, BOOL* usedDefault)
{
    const char* name = CodePageName(codePage);
    if (name == nullptr || wide == nullptr || length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // This stays FALSE because a character with no form in the code page fails the call instead of
    // being replaced by a default.
    if (usedDefault != nullptr) {
        *usedDefault = FALSE;
    }
    std::size_t units = 0;
    if (wideLength < 0) {
        while (wide[units] != 0) {
            ++units;
        }
        ++units;
    } else {
        units = static_cast<std::size_t>(wideLength);
    }
    std::string bytes;
    // iconv takes its lengths in bytes, so the unit count is scaled up.
    if (!Converter(name, "UTF-16LE").Convert(reinterpret_cast<const char*>(wide), units * sizeof(WCHAR), &bytes)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return CopyOutUnits(bytes, text, length);
}
