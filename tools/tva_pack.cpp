// tva_pack: packs a folder tree into one "TVA" archive that the engine reads
// in place of the folder.
//
//   tva_pack [options] FOLDER [OUT.TVA]
//
// Without OUT.TVA the archive is written beside the folder as FOLDER.TVA.
// Host names are UTF-8; they are stored in the archive as Shift-JIS.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/tva/tva_writer.h"

namespace fs = std::filesystem;

namespace {

void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: tva_pack [options] FOLDER [OUT.TVA]\n"
                 "Packs FOLDER (with its sub-folders) into one archive; without OUT.TVA\n"
                 "the archive is written beside the folder as FOLDER.TVA.\n"
                 "  -f, --format N   format version 0, 1 or 2 (default 2; only 2 compresses)\n"
                 "  -s, --store      store every file as is, without compression\n"
                 "  -l, --level N    compression effort, 1 (fast) to 4096 (default 32)\n"
                 "  -q, --quiet      print nothing but errors\n"
                 "  -h, --help       show this text\n");
}

// UTF-8 host name to the Shift-JIS bytes stored in the archive.
bool ToShiftJis(const std::string& utf8, std::string* out)
{
    // Pure ASCII names have the same bytes in CP932, so they skip iconv altogether and pack even
    // where iconv has no such converter.
    bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        *out = utf8;
        return true;
    }
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = utf8;
    // Large enough for the whole result: a CP932 character takes at most two bytes, and one that
    // needs two takes at least two in UTF-8. A three-byte kana gets a 14-byte buffer and fills 2
    // of it.
    std::vector<char> buf(in.size() * 2 + 8);
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char* dst = buf.data();
    std::size_t dstLeft = buf.size();
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // A character with no CP932 form makes iconv return -1, and input left over means the name was
    // cut short. Both fail, so a name is never stored partly converted.
    if (r == static_cast<std::size_t>(-1) || srcLeft != 0) return false;
    // iconv has moved `dst` past the last byte written, so its distance from the start of the
    // buffer is the converted length.
    out->assign(buf.data(), static_cast<std::size_t>(dst - buf.data()));
    return true;
}

// The system's reason for the last failed call, as a short lower-case text
// ("no such file or directory", "permission denied").
std::string Reason(int error)
{
    std::string text = std::generic_category().message(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Reads the whole file; on failure gives the system's reason in `why`.
bool ReadWhole(const fs::path& path, std::vector<BYTE>* data, std::string* why)
{
    // Streams carry no error code of their own, so the reason comes from errno. It is cleared
    // first so that a value left by an earlier call is not reported; if it is still 0 after a
    // failure, EIO stands in.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = Reason(errno != 0 ? errno : EIO);
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size >= 0) data->resize(static_cast<std::size_t>(size));
    // tellg gives -1 on failure, which is caught here as a negative size. An empty file skips the
    // read and succeeds with no data.
    if (size < 0 || (size > 0 && !in.read(reinterpret_cast<char*>(data->data()), size))) {
        *why = Reason(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// The files the packer writes: never packed into themselves when they lie
// inside the folder being packed.
struct Outputs {
    fs::path archive;
    fs::path partial;
    // Compares resolved absolute paths, so `archive` and `partial` must be set in that same form
    // before the first call. weakly_canonical is used because it also accepts a path whose last
    // parts do not exist yet.
    bool Contains(const fs::path& path) const
    {
        std::error_code ec;
        const fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
        return !ec && (full == archive || full == partial);
    }
};

// Fills `node` with the folder's contents, sorted by name so that the same
// folder always gives the same archive.
bool Collect(const fs::path& folder, const Outputs& outputs, bool quiet, tva::PackNode* node)
{
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // Directory order is unspecified, so the entries are gathered first and sorted afterwards. An
    // error ends the loop as well, which is why `ec` has to be checked after it.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
        std::fprintf(stderr, "tva_pack: cannot list %s: %s\n", folder.c_str(), Reason(ec.value()).c_str());
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& e : entries) {
        // Matters when OUT.TVA lies inside FOLDER: an archive from an earlier run, or its ".part"
        // file, would otherwise be packed as input. The test comes before the name conversion, so
        // an output's own name cannot stop the run.
        if (outputs.Contains(e.path())) {
            if (!quiet) std::printf("tva_pack: leaving out %s (the archive being written)\n", e.path().c_str());
            continue;
        }
        tva::PackNode child;
        std::string hostName = e.path().filename().string();
        if (!ToShiftJis(hostName, &child.name)) {
            std::fprintf(stderr, "tva_pack: name has no Shift-JIS form: %s\n", e.path().c_str());
            return false;
        }
        if (e.is_directory(ec)) {
            child.folder = true;
            if (!Collect(e.path(), outputs, quiet, &child)) return false;
        } else if (e.is_regular_file(ec)) {
            std::string why;
            if (!ReadWhole(e.path(), &child.data, &why)) {
                std::fprintf(stderr, "tva_pack: cannot read %s: %s\n", e.path().c_str(), why.c_str());
                return false;
            }
        } else {
            std::fprintf(stderr, "tva_pack: skipping %s (not a file or folder)\n", e.path().c_str());
            continue;
        }
        // Reached only by a child that is completely filled. Moving it avoids copying the file
        // bytes or the subtree it owns.
        node->children.push_back(std::move(child));
    }
    return true;
}

// Accepts a decimal number within low..high and leaves `*value` alone otherwise. "32k" fails
// because `end` stops at the "k", and an empty text fails because `end` never moves. The range
// test on the long comes before the cast, so the int cannot overflow.
bool ParseInt(const char* text, int low, int high, int* value)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

// Checks the command line and both paths first, then builds the tree in memory, lays out the
// archive in memory, and only then touches the disk. Exit status is 2 for a bad command line, 1
// for a failure while packing, and 0 for success or help.
int main(int argc, char** argv)
{
    tva::PackOptions options;
    bool quiet = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the current option as its number. `i` is captured by reference,
        // so the increment makes the main loop step over that argument; a missing or bad number
        // ends the program.
        auto value = [&](int low, int high, int* out) {
            if (i + 1 >= argc || !ParseInt(argv[i + 1], low, high, out)) {
                std::fprintf(stderr, "tva_pack: %s needs a number from %d to %d\n", a.c_str(), low, high);
                std::exit(2);
            }
            ++i;
        };
        if (a == "-h" || a == "--help") {
            Usage(stdout);
            return 0;
        } else if (a == "-f" || a == "--format") {
            value(0, 2, &options.version);
        } else if (a == "-l" || a == "--level") {
            value(1, 4096, &options.level);
        } else if (a == "-s" || a == "--store") {
            options.compress = false;
        } else if (a == "-q" || a == "--quiet") {
            // The size test lets a lone "-" through as a path. Options may also follow the paths,
            // since positionals are collected separately.
            quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "tva_pack: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty() || positional.size() > 2) {
        Usage(stderr);
        return 2;
    }
    // Trailing separators are dropped so that the default output name comes out right: "data/"
    // becomes "data" and gives "data.TVA", not "data/.TVA" inside the folder. A bare root has no
    // relative path, so the loop leaves it alone.
    fs::path folder = positional[0];
    while (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::is_directory(status)) {
        const std::string why =
            !fs::exists(status) ? (ec && ec.value() != ENOENT ? Reason(ec.value()) : "no such folder") : "not a folder";
        std::fprintf(stderr, "tva_pack: cannot pack %s: %s\n", positional[0].c_str(), why.c_str());
        return 1;
    }
    // The suffix is appended, not swapped for an existing extension: "data.v1" gives
    // "data.v1.TVA".
    fs::path outPath = positional.size() == 2 ? fs::path(positional[1]) : fs::path(folder.string() + ".TVA");
    // Same folder as the target, so the final rename stays on one file system.
    const fs::path tmpPath = outPath.string() + ".part";
    Outputs outputs;
    outputs.archive = fs::weakly_canonical(fs::absolute(outPath, ec), ec);
    outputs.partial = fs::weakly_canonical(fs::absolute(tmpPath, ec), ec);
    if (ec) {
        std::fprintf(stderr, "tva_pack: cannot write %s: %s\n", outPath.c_str(), Reason(ec.value()).c_str());
        return 1;
    }
    // Checked before collecting, so a target that can never be replaced is reported without
    // reading the whole tree first.
    if (fs::is_directory(outPath, ec)) {
        std::fprintf(stderr, "tva_pack: cannot write %s: it is a folder\n", outPath.c_str());
        return 1;
    }

    // The root gets no name: only what lies inside FOLDER is collected, and FOLDER's own name does
    // not enter the tree.
    tva::PackNode root;
    root.folder = true;
    if (!Collect(folder, outputs, quiet, &root)) return 1;

    std::vector<BYTE> archive;
    std::string error;
    tva::PackStats stats;
    if (!tva::WriteArchive(root, options, &archive, &error, &stats)) {
        std::fprintf(stderr, "tva_pack: %s\n", error.c_str());
        return 1;
    }
    // Written beside the target first, so a failure leaves any earlier archive
    // as it was; errors name the file the user asked for.
    {
        errno = 0;
        std::ofstream out(tmpPath, std::ios::binary | std::ios::trunc);
        if (out) out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
        // Closed explicitly because buffered bytes may only reach the disk now. A full disk can
        // show up at this point, and the destructor would swallow that error.
        if (out) out.close();
        if (!out) {
            const std::string why = Reason(errno != 0 ? errno : EIO);
            std::fprintf(stderr, "tva_pack: cannot write %s: %s\n", outPath.c_str(), why.c_str());
            fs::remove(tmpPath, ec);
            return 1;
        }
    }
    // Replaces an existing archive in one step. The stream's block has ended by now, so the file
    // is complete and closed.
    fs::rename(tmpPath, outPath, ec);
    if (ec) {
        // The message must be printed before the removal below, which overwrites `ec`.
        std::fprintf(stderr, "tva_pack: cannot write %s: %s\n", outPath.c_str(), Reason(ec.value()).c_str());
        fs::remove(tmpPath, ec);
        return 1;
    }
    if (!quiet)
        std::printf("%s: %zu files, %zu folders, %zu compressed; %zu bytes in, %zu bytes written\n", outPath.c_str(),
                    stats.files, stats.folders, stats.compressed, stats.inputBytes, archive.size());
    return 0;
}
