// Code page 932 <-> UTF-8 through iconv, one converter pair per thread.
#include "platform/kernel/codepage.h"

#include <iconv.h>

#include <cerrno>

namespace {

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
        out->clear();
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            return false;
        }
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
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
                return false;
            }
        }
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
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
    if (IsAscii(sjis, length)) {
        out->assign(sjis, length);
        return true;
    }
    thread_local Converter converter("UTF-8", "CP932");
    return converter.Convert(sjis, length, out);
}

bool Utf8ToSjis(const char* utf8, std::size_t length, std::string* out)
{
    if (IsAscii(utf8, length)) {
        out->assign(utf8, length);
        return true;
    }
    thread_local Converter converter("CP932", "UTF-8");
    return converter.Convert(utf8, length, out);
}
