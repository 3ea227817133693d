#pragma once
// A fresh folder under /tmp that a benchmark writes its files into and runs
// in: made and entered on construction, left and removed with its files on
// destruction.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class ScratchFolder {
public:
    // name: the folder's prefix, as "bench-sdl-renderer".
    explicit ScratchFolder(const std::string& name) : old_(std::filesystem::current_path())
    {
        std::string pattern = "/tmp/" + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder()
    {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // False when the folder could not be made (the program stays where it was).
    bool Made() const { return !path_.empty(); }

private:
    std::filesystem::path old_, path_;
};

}  // namespace bench
