// The archive-aware file-access set, the archive cache and member reading.
//
// Archives are outside input: every offset, count and size read from one is
// checked against the directory block or the file before it is used. A file
// whose header does not fit is not taken for an archive; a lookup through a
// damaged table, or a member whose data does not fit or does not decode,
// fails to open.
#include "engine/files/archive_reader.h"

#include <array>
#include <cstring>

#include "engine/files/files_memory.h"
#include "engine/files/paths.h"
#include "engine/frame/base/log.h"
#include "engine/frame/base/strings.h"
#include "platform/kernel/files.h"

namespace {

using namespace archive_field;

// The cache owns its entries and a null marks a free slot. An entry keeps its index until it is
// closed, so open files refer to their archive by index.
std::array<ArchiveCacheEntry*, kMaxCachedArchives> Cache{};
// Must equal the number of non-null entries in Cache, because the scans stop once they have seen
// that many.
int CacheCount = 0;
// The index in this table is the low part of the handle given to callers.
std::array<OpenFileSlot*, kMaxOpenFiles> OpenFiles{};
// Counts finished opens only: OpenedSlot raises it and ArchFileClose lowers it. A slot being
// filled is in OpenFiles but not yet counted.
int OpenCount = 0;

// The archive found by the last prefix search, so that the next open below the same folder can
// skip the search. For "C:\DATA.TVA" the prefixLength is 7, the length of "C:\DATA". The index is
// only a hint, since the archive may have been closed meanwhile; OpenArchive checks the name
// again.
struct RememberedArchive {
    char name[kArchivePathBytes];
    int prefixLength;  // 0: nothing remembered
    int index;
} Remembered{};

// --- directory block access -------------------------------------------------

bool InBlock(const ArchiveState* s, std::uint64_t offset, std::uint64_t bytes)
{
    // The offset is tested first so that the subtraction cannot wrap. With dirSize 100, offset 90
    // and 16 bytes the second test is 16 <= 10 and fails. Zero bytes at the very end are accepted.
    return offset <= s->header.dirSize && bytes <= s->header.dirSize - offset;
}

// The folder record at `offset` in the folder table, or null when it does not
// lie in the block or its entry range does not.
const BYTE* FolderRecord(const ArchiveState* s, DWORD offset)
{
    // The sum is taken in 64 bits, since two 32-bit values from the file could wrap round to a
    // small offset.
    const std::uint64_t at = static_cast<std::uint64_t>(s->header.folderTableOffset) + offset;
    if (!InBlock(s, at, kArchiveDirRecordSize)) return nullptr;
    const BYTE* record = s->dirBlock + at;
    // The record's first-entry field is a byte offset from the file table, not an entry index.
    const std::uint64_t first =
        static_cast<std::uint64_t>(s->header.fileTableOffset) + ReadLe32(record + kDirFirstEntry);
    // Checking the whole entry range here is what lets EntryAt and ScanFolder step through the
    // entries without further checks.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(ReadLe32(record + kDirCount)) * ArchiveEntrySize(s->header.version);
    return InBlock(s, first, bytes) ? record : nullptr;
}

// Does no checking: the record must come from FolderRecord and i must be below its count. With
// version 2 entries of 44 bytes, a first-entry offset of 88 and i = 3 give 88 + 132 = 220 bytes
// into the file table.
const BYTE* EntryAt(const ArchiveState* s, const BYTE* record, DWORD i)
{
    return s->fileTable + ReadLe32(record + kDirFirstEntry) +
           static_cast<std::size_t>(i) * ArchiveEntrySize(s->header.version);
}

bool IsFolderEntry(const BYTE* entry) { return (ReadLe32(entry + kEntryAttributes) & kArchiveFolderBit) != 0; }

bool EntryKeyMatches(const ArchiveState* s, const BYTE* entry, const ArchiveNameKey& key)
{
    // Name offsets count from the start of the directory block. The bound uses the length of the
    // wanted key, so a shorter stored key at the block's end may be rejected here, which is right
    // because keys of different length cannot be equal.
    const DWORD at = ReadLe32(entry + kEntryNameKey);
    if (!InBlock(s, at, ArchiveNameKeyBytes(key.units))) return false;
    return ArchiveNameKeyMatches(key, s->nameKeys + at) != 0;
}

// First entry of the current folder of the wanted kind whose key matches.
const BYTE* ScanFolder(const ArchiveState* s, const ArchiveNameKey& key, bool folder)
{
    const BYTE* record = s->currentFolder;
    const DWORD count = ReadLe32(record + kDirCount);
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* e = EntryAt(s, record, i);
        // The kind is tested along with the name, so a file and a folder of the same name do not
        // hide each other.
        if (IsFolderEntry(e) == folder && EntryKeyMatches(s, e, key)) return e;
    }
    return nullptr;
}

// Result of walking a folder path.
enum class Walk { Entered, NotAFolder, Bad };

// Walks `path` from the current folder. On NotAFolder, *keyOut holds the key
// of the component that is not a sub-folder and *rest points after it.
Walk WalkFolders(ArchiveState* s, const char* path, ArchiveNameKey* keyOut, const char** rest)
{
    // For "A\B\C.TXT" the walk enters A and B, fails to enter C.TXT and returns NotAFolder with
    // that key. The current folder moves with each step and is not put back on failure, so a
    // caller that needs the old one must save it, as FindArchiveEntry does.
    const char* p = path;
    ArchiveNameKey key{};
    for (;;) {
        // This applies to a leading backslash and also to a doubled one in mid-path, which sends
        // the walk back to the root.
        if (*p == '\\') {  // an empty component: the root
            s->currentFolder = s->folderTable;
            ++p;
            if (*p == 0) break;
            continue;
        }
        int length = 0;
        if (MakeArchiveNameKey(&key, p, &length) != 0) return Walk::Bad;
        const char* after = p + length;
        if (EnterArchiveSubDir(s, key) != 0) {
            *keyOut = key;
            *rest = *after == '\\' ? after + 1 : after;
            return Walk::NotAFolder;
        }
        // One trailing backslash is ignored, so "A\B\" ends in folder B just as "A\B" does.
        if (*after == 0 || (after[0] == '\\' && after[1] == 0)) break;
        p = after + 1;
    }
    *keyOut = key;
    *rest = p + std::strlen(p);
    return Walk::Entered;
}

// --- open-file slots --------------------------------------------------------

OpenFileSlot* SlotOf(FileAccessHandle file)
{
    // The low 28 bits hold the slot index; the handle bits above them are masked off. A free slot
    // gives null, which the callers turn into -1.
    const FileAccessHandle index = file & 0x0FFFFFFFu;
    if (index >= static_cast<FileAccessHandle>(kMaxOpenFiles)) return nullptr;
    return OpenFiles[index];
}

// Frees only the slot's own memory. The plain file, the member's buffer and the archive reference
// must be given up before, and OpenCount is left to the caller.
void FreeSlot(int index)
{
    FreeTrackedBlock(OpenFiles[index]);
    OpenFiles[index] = nullptr;
}

// The last step of a successful open, and the only place that raises OpenCount.
FileAccessHandle OpenedSlot(int index)
{
    ++OpenCount;
    return kArchiveHandleBits + static_cast<FileAccessHandle>(index);
}

// A byte-wise copy bounded by the destination's size.
bool CopyName(char* to, const char* from)
{
    const std::size_t n = std::strlen(from);
    // The test leaves room for the terminating zero. A name that is too long leaves the
    // destination untouched.
    if (n >= static_cast<std::size_t>(kArchivePathBytes)) return false;
    std::memcpy(to, from, n + 1);
    return true;
}

}  // namespace

// --- table ------------------------------------------------------------------

int InitArchiveTable()
{
    // The tables are cleared without freeing what they point to, so this must run only while no
    // archive is cached and no file is open.
    Cache.fill(nullptr);
    CacheCount = 0;
    OpenFiles.fill(nullptr);
    OpenCount = 0;
    Remembered = {};
    return 0;
}

int TermArchiveTable()
{
    // Archives still held by open files stay loaded, so the files have to be closed first for
    // everything to be released.
    CloseUnreferencedArchives();
    return 0;
}

int CachedArchiveCount() { return CacheCount; }

// --- archive cache ----------------------------------------------------------

int OpenArchive(const char* name, int hint)
{
    // The hint is trusted only if the slot still holds an archive of this name; otherwise the full
    // scan follows. A hit may revive an archive whose count had dropped to 0.
    if (hint >= 0 && hint < kMaxCachedArchives && Cache[hint] && StrDiffers(Cache[hint]->name, name) == 0) {
        ++Cache[hint]->refCount;
        return hint;
    }
    int freeSlot = -1;
    // The scan ends after CacheCount occupied slots, so it can finish without meeting a free one.
    // With slots 0 and 1 in use it stops before slot 2 and freeSlot is still -1, which is why
    // there is a second search below.
    for (int i = 0, seen = 0; i < kMaxCachedArchives && seen < CacheCount; ++i) {
        if (!Cache[i]) {
            freeSlot = i;
            continue;
        }
        ++seen;
        if (StrDiffers(Cache[i]->name, name) == 0) {
            ++Cache[i]->refCount;
            return i;
        }
    }
    // Archives with no references are kept loaded until the cache is full; only then are they
    // closed to make room. If all are in use the open fails.
    if (CacheCount >= kMaxCachedArchives) {
        CloseUnreferencedArchives();
        if (CacheCount >= kMaxCachedArchives) return -1;
        freeSlot = -1;
    }
    if (freeSlot < 0)
        for (int i = 0; i < kMaxCachedArchives; ++i)
            if (!Cache[i]) {
                freeSlot = i;
                break;
            }
    // The length is checked before loading, so the CopyName below cannot fail.
    if (freeSlot < 0 || std::strlen(name) >= static_cast<std::size_t>(kArchivePathBytes)) return -1;

    ArchiveState state;
    ClearArchiveState(&state);
    // A failed load has already released its file and block, so there is nothing to clean up here.
    if (LoadArchiveState(&state, name) != 0) return -1;
    ArchiveCacheEntry* entry = static_cast<ArchiveCacheEntry*>(FILES_ALLOC(sizeof(ArchiveCacheEntry)));
    if (!entry) {
        FreeArchiveState(&state);
        return -1;
    }
    // The first reference belongs to the caller, who gives it back with ReleaseArchive.
    entry->refCount = 1;
    // From here the entry owns the file handle and the directory block; the local state must not
    // be freed as well.
    entry->state = state;
    // The state's tables point into its own block, which moves with it.
    CopyName(entry->name, name);
    Cache[freeSlot] = entry;
    ++CacheCount;
    return freeSlot;
}

int ReleaseArchive(int index)
{
    if (index < 0 || index >= kMaxCachedArchives || !Cache[index] || Cache[index]->refCount <= 0) return -1;
    // At 0 the archive stays loaded, which makes reopening it cheap. CloseUnreferencedArchives
    // does the actual closing.
    --Cache[index]->refCount;
    return 0;
}

void CloseUnreferencedArchives()
{
    // The count is copied because CacheCount falls inside the loop. With three idle archives,
    // comparing against the live value would stop after the second: two seen, one left.
    for (int i = 0, seen = 0, count = CacheCount; i < kMaxCachedArchives && seen < count; ++i) {
        ArchiveCacheEntry* e = Cache[i];
        if (!e) continue;
        ++seen;
        if (e->refCount > 0) continue;
        FreeArchiveState(&e->state);
        FreeTrackedBlock(e);
        Cache[i] = nullptr;
        --CacheCount;
    }
}

// --- archive state ----------------------------------------------------------

void ClearArchiveState(ArchiveState* state) { std::memset(state, 0, sizeof *state); }

void FreeArchiveState(ArchiveState* state)
{
    if (state->file) PlainFileClose(state->file);
    FreeTrackedBlock(state->dirBlock);
    // Clearing drops the table pointers into the freed block and the closed handle, so
    // LoadArchiveState will accept the state again.
    ClearArchiveState(state);
}

void CloseArchiveState(ArchiveState* state) { FreeArchiveState(state); }

int ReadArchiveBytes(void* address, unsigned n, FileAccessHandle file)
{
    if (n == 0) return 0;
    // With an element size of 1 the result is a byte count, and only the bytes really read are
    // inverted. Inversion does not depend on position, so a read may start anywhere in the
    // archive.
    const int got = PlainFileRead(address, 1, n, file);
    InvertArchiveBytes(address, static_cast<std::size_t>(got));
    return got;
}

int LoadArchiveState(ArchiveState* state, const char* name)
{
    // A state that already holds a file is refused, so a new one must go through ClearArchiveState
    // first.
    if (state->file) return -1;
    const FileAccessHandle file = PlainFileOpen(name, 0, 1);
    if (!file) return -1;
    const DWORD fileSize = static_cast<DWORD>(ToPlainFile(file)->size);
    BYTE raw[kArchiveHeaderSize];
    ArchiveHeader h;
    bool ok = ReadArchiveBytes(raw, kArchiveHeaderSize, file) == kArchiveHeaderSize;
    if (ok) {
        ParseArchiveHeader(raw, &h);
        // The directory block must lie in the file, hold the root's record and
        // place the file table inside it; the data area must start in the file.
        ok = IsArchiveHeaderAccepted(h) && h.dirOffset <= fileSize && h.dirSize <= fileSize - h.dirOffset &&
             h.dataOffset <= fileSize && h.fileTableOffset <= h.dirSize &&
             static_cast<std::uint64_t>(h.folderTableOffset) + kArchiveDirRecordSize <= h.dirSize;
    }
    BYTE* block = nullptr;
    if (ok) ok = (block = static_cast<BYTE*>(FILES_ALLOC(h.dirSize))) != nullptr;
    // A short read counts as failure, since the tables are later used as if the whole block were
    // there.
    if (ok)
        ok = PlainFileSeek(file, static_cast<int>(h.dirOffset), 0) == 0 &&
             ReadArchiveBytes(block, h.dirSize, file) == static_cast<int>(h.dirSize);
    if (ok) {
        // Once these fields are set the state owns the file and the block, so a failure below goes
        // through FreeArchiveState rather than the two releases at the end.
        state->header = h;
        state->file = file;
        state->dirBlock = block;
        state->fileTable = block + h.fileTableOffset;
        state->folderTable = block + h.folderTableOffset;
        state->nameKeys = block;
        state->fileSize = fileSize;
        // The root's entry range can be checked only now, because FolderRecord works on a filled
        // state. ScanFolder relies on currentFolder being a checked record.
        ok = FolderRecord(state, 0) != nullptr;
        state->currentFolder = state->folderTable;
        if (!ok) {
            FreeArchiveState(state);
            return -1;
        }
        return 0;
    }
    FreeTrackedBlock(block);
    PlainFileClose(file);
    return -1;
}

// --- lookup -----------------------------------------------------------------

int EnterArchiveSubDir(ArchiveState* state, const ArchiveNameKey& key)
{
    const BYTE* e = ScanFolder(state, key, true);
    if (!e) return -1;
    // For a folder entry the data field is the byte offset of its record in the folder table. The
    // current folder changes only after that record has been checked.
    const BYTE* record = FolderRecord(state, ReadLe32(e + kEntryData));
    if (!record) return -1;
    state->currentFolder = record;
    return 0;
}

int ChangeArchiveDir(ArchiveState* state, const char* path, ArchiveNameKey* keyOut)
{
    // ".", "\" and ".." are special only as the whole path, and none of them writes *keyOut.
    if (std::strcmp(path, ".") == 0) return 0;
    if (std::strcmp(path, "\\") == 0) {
        state->currentFolder = state->folderTable;
        return 0;
    }
    if (std::strcmp(path, "..") == 0) {
        // The root has no parent, so ".." fails there and the current folder stays.
        const DWORD parent = ReadLe32(state->currentFolder + kDirParent);
        const BYTE* record = parent == kArchiveNoParent ? nullptr : FolderRecord(state, parent);
        if (!record) return -1;
        state->currentFolder = record;
        return 0;
    }
    ArchiveNameKey key{};
    const char* rest = nullptr;
    const Walk w = WalkFolders(state, path, &key, &rest);
    if (keyOut) *keyOut = key;
    return w == Walk::Entered ? 0 : -1;
}

const BYTE* FindArchiveEntry(ArchiveState* state, const char* path)
{
    // The lookup moves the current folder while walking, so it is saved here and restored on every
    // outcome.
    const BYTE* start = state->currentFolder;
    ArchiveNameKey key{};
    bool lookUp = true;
    // In Shift-JIS the second byte of a two-byte character can equal a backslash, so a plain byte
    // search could split a name.
    if (StrChrSjis(path, '\\')) {
        const char* rest = nullptr;
        const Walk w = WalkFolders(state, path, &key, &rest);
        // Every component a folder: the path names a folder. A component that
        // is not a folder must be the last one.
        lookUp = w == Walk::NotAFolder && *rest == 0;
    } else {
        lookUp = MakeArchiveNameKey(&key, path, nullptr) == 0;
    }
    // For "A\B.TXT" the walk has stopped in A with the key of B.TXT, and this finds the file
    // there. Folder entries are skipped, so a folder is never returned as a member.
    const BYTE* found = lookUp ? ScanFolder(state, key, false) : nullptr;
    state->currentFolder = start;
    return found;
}

// --- members ----------------------------------------------------------------

namespace {

bool IsCompressed(const ArchiveState* s, const BYTE* entry)
{
    // The version must be tested first: entries before version 2 are 40 bytes long, and offset 40
    // would already be the next entry.
    return s->header.version >= 2 && ReadLe32(entry + kEntryPackedSize) != kArchiveStored;
}

// File offset of the member's data, or -1 when `bytes` from there do not fit.
long long MemberDataOffset(const ArchiveState* s, const BYTE* entry, DWORD bytes)
{
    const std::uint64_t at = static_cast<std::uint64_t>(s->header.dataOffset) + ReadLe32(entry + kEntryData);
    if (at > s->fileSize || bytes > s->fileSize - at) return -1;
    return static_cast<long long>(at);
}

// This is the decoded size even for a compressed member; position and end of file are measured
// against it.
DWORD MemberSize(const ArchiveMember* m) { return ReadLe32(m->entry + kEntrySize); }

}  // namespace

int OpenArchiveMember(ArchiveMember* member, ArchiveState* state, const char* path)
{
    const BYTE* entry = FindArchiveEntry(state, path);
    if (!entry) return -1;
    const DWORD size = ReadLe32(entry + kEntrySize);
    // Positions and read results are int, so larger members cannot be handled.
    if (size > static_cast<DWORD>(INT32_MAX)) return -1;
    member->state = state;
    // The entry points into the archive's directory block, so the archive must stay referenced as
    // long as the member is open.
    member->entry = entry;
    member->decoded = nullptr;
    member->eof = 0;
    member->position = 0;
    // For a stored member only the range is checked now; its bytes are read from the archive file
    // on demand.
    if (!IsCompressed(state, entry)) return MemberDataOffset(state, entry, size) < 0 ? -1 : 0;

    const DWORD packed = ReadLe32(entry + kEntryPackedSize);
    const long long at = MemberDataOffset(state, entry, packed);
    if (at < 0 || packed < static_cast<DWORD>(kArchiveLzHeaderSize)) return -1;
    // An empty member still gets one byte, so a null pointer here means only a failed allocation.
    BYTE* decoded = static_cast<BYTE*>(FILES_ALLOC(size ? size : 1));
    BYTE* block = static_cast<BYTE*>(FILES_ALLOC(packed));
    // A compressed member is decoded completely at open, so later reads and seeks work in memory
    // and do not touch the archive file.
    bool ok = decoded && block && PlainFileSeek(state->file, static_cast<int>(at), 0) == 0 &&
              ReadArchiveBytes(block, packed, state->file) == static_cast<int>(packed) &&
              DecodeArchiveLz(block, packed, decoded, size) == static_cast<LONGLONG>(size);
    FreeTrackedBlock(block);
    if (!ok) {
        FreeTrackedBlock(decoded);
        return -1;
    }
    // Set only on success. After a failure the member owns nothing and its slot can simply be
    // freed.
    member->decoded = decoded;
    return 0;
}

void CloseArchiveMember(ArchiveMember* member)
{
    // The archive reference is not given back here; that is up to ArchFileClose.
    FreeTrackedBlock(member->decoded);
    std::memset(member, 0, sizeof *member);
}

int ReadArchiveMember(ArchiveMember* member, void* buffer, std::uint64_t n)
{
    if (member->eof) return 0;
    const DWORD size = MemberSize(member);
    // End of file is set only by a read that starts at the end. With size 10 and position 8, a
    // read of 4 returns 2 with eof still 0, and the next one returns 0 and sets it.
    if (static_cast<DWORD>(member->position) == size) {
        member->eof = 1;
        return 0;
    }
    const std::uint64_t left = size - static_cast<DWORD>(member->position);
    // After this n is at most INT32_MAX, because larger members are refused at open, so the
    // narrowing casts below lose nothing.
    if (n > left) n = left;
    if (n == 0) return 0;
    int got;
    if (member->decoded) {
        std::memcpy(buffer, member->decoded + member->position, static_cast<std::size_t>(n));
        got = static_cast<int>(n);
    } else {
        ArchiveState* s = member->state;
        // The archive file is shared by its open members: seek when another
        // member moved it.
        const long long want =
            static_cast<long long>(s->header.dataOffset) + ReadLe32(member->entry + kEntryData) + member->position;
        if (PlainFileTell(s->file) != want && PlainFileSeek(s->file, static_cast<int>(want), 0) != 0) return 0;
        got = ReadArchiveBytes(buffer, static_cast<unsigned>(n), s->file);
    }
    member->eof = 0;
    // Advances by what was really read, so after a short read the next call goes on from the right
    // place.
    member->position += got;
    return got;
}

int SeekArchiveMember(ArchiveMember* member, int offset, int origin)
{
    // Computed in 64 bits and then clamped to 0..size instead of failing. With position 40, offset
    // -50 and origin 1 the target is -10 and becomes 0. Origins other than 1 and 2 count from the
    // start.
    long long target = offset;
    if (origin == 1)
        target += member->position;
    else if (origin == 2)
        target += MemberSize(member);
    if (target > static_cast<long long>(MemberSize(member))) target = MemberSize(member);
    if (target < 0) target = 0;
    member->position = static_cast<int>(target);
    member->eof = 0;
    return 0;
}

int TellArchiveMember(ArchiveMember* member) { return member->position; }
int EofArchiveMember(ArchiveMember* member) { return member->eof ? -1 : 0; }

// --- the set ----------------------------------------------------------------

namespace {

// Opens the member at `memberPath` of the cached archive `index` into the
// slot; on failure the archive's reference is given back.
FileAccessHandle OpenMemberInSlot(int slot, int index, const char* memberPath)
{
    OpenFileSlot* s = OpenFiles[slot];
    s->archiveIndex = index;
    // The slot takes over the reference that OpenArchive added. A member that cannot be opened
    // ends the attempt: there is no second try in the plain file system.
    if (OpenArchiveMember(&s->member, &Cache[index]->state, memberPath) != 0) {
        ReleaseArchive(index);
        FreeSlot(slot);
        return 0;
    }
    return OpenedSlot(slot);
}

}  // namespace

FileAccessHandle ArchFileOpen(const char* path, int /*a*/, int /*b*/)
{
    if (OpenCount >= kMaxOpenFiles) {
        LogAdd("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int slot = 0;
    while (slot < kMaxOpenFiles && OpenFiles[slot]) ++slot;
    if (slot == kMaxOpenFiles) {
        LogAdd("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    OpenFileSlot* s = static_cast<OpenFileSlot*>(FILES_ALLOC(sizeof(OpenFileSlot)));
    if (!s) {
        LogAdd("ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    std::memset(s, 0, sizeof *s);
    s->inArchive = 1;
    // Entered in the table before anything is opened, so that each failure path can release it
    // with FreeSlot.
    OpenFiles[slot] = s;

    char full[kFullPathBytes];
    // A path that cannot be made whole is never looked up in an archive.
    const bool haveFull = path && MakeUpperCaseFullPath(path, full) == 0;
    if (haveFull) {
        const int pre = Remembered.prefixLength;
        // The backslash test makes the prefix end at a whole folder name: a remembered "C:\DATA"
        // must not match "C:\DATA2\X.TXT".
        if (pre > 0 && std::strncmp(full, Remembered.name, static_cast<std::size_t>(pre)) == 0 && full[pre] == '\\') {
            const int index = OpenArchive(Remembered.name, Remembered.index);
            if (index >= 0) return OpenMemberInSlot(slot, index, full + pre + 1);
        } else {
            // Each leading folder in turn, shortest first: PREFIX.TVA.
            char candidate[kArchivePathBytes];
            int at = 0;
            // For "C:\DATA\A.TXT" the candidates are "C:.TVA" and then "C:\DATA.TVA"; if the
            // second one opens, the member path is "A.TXT".
            for (;;) {
                int end = at;
                while (full[end] != 0 && full[end] != '\\' && full[end] != '/')
                    end += IsSjisLeadByte(static_cast<unsigned char>(full[end])) && full[end + 1] != 0 ? 2 : 1;
                // The last component is the file itself and is not tried as an archive. An empty
                // component also ends the search.
                if (end == at || full[end] == 0) break;
                // Leaves room for the four characters of ".TVA" and the terminating zero.
                if (end + 4 >= kArchivePathBytes) break;
                std::memcpy(candidate, full, static_cast<std::size_t>(end));
                std::memcpy(candidate + end, ".TVA", 5);
                const int index = OpenArchive(candidate, -1);
                if (index >= 0) {
                    // Remembered before the member is looked up, so the archive is known for the
                    // next open even if this member is missing.
                    CopyName(Remembered.name, candidate);
                    Remembered.prefixLength = end;
                    Remembered.index = index;
                    return OpenMemberInSlot(slot, index, full + end + 1);
                }
                at = end + 1;
            }
        }
    }
    // Uses the path as the caller gave it, not the upper-cased full path.
    const FileAccessHandle plain = PlainFileOpen(path, 0, 1);
    if (!plain) {
        FreeSlot(slot);
        return 0;
    }
    s->inArchive = 0;
    s->plainFile = plain;
    return OpenedSlot(slot);
}

int ArchFileClose(FileAccessHandle file)
{
    OpenFileSlot* s = SlotOf(file);
    if (!s) return -1;
    if (s->inArchive) {
        // Only lowers the count; the archive and its block stay in the cache while the member is
        // closed.
        ReleaseArchive(s->archiveIndex);
        CloseArchiveMember(&s->member);
    } else {
        PlainFileClose(s->plainFile);
    }
    FreeSlot(static_cast<int>(file & 0x0FFFFFFFu));
    --OpenCount;
    return 0;
}

int ArchFileTell(FileAccessHandle file)
{
    OpenFileSlot* s = SlotOf(file);
    if (!s) return -1;
    return s->inArchive ? TellArchiveMember(&s->member) : PlainFileTell(s->plainFile);
}

int ArchFileSeek(FileAccessHandle file, int offset, int origin)
{
    OpenFileSlot* s = SlotOf(file);
    if (!s) return -1;
    return s->inArchive ? SeekArchiveMember(&s->member, offset, origin) : PlainFileSeek(s->plainFile, offset, origin);
}

int ArchFileRead(void* buffer, unsigned size, unsigned count, FileAccessHandle file)
{
    OpenFileSlot* s = SlotOf(file);
    if (!s) return -1;
    if (!s->inArchive) return PlainFileRead(buffer, size, count, s->plainFile);
    // The product is formed in 64 bits so that it cannot wrap. For an archived file the result is
    // in bytes, not elements: size 4 and count 10 with 24 bytes left give 24.
    return ReadArchiveMember(&s->member, buffer, static_cast<std::uint64_t>(size) * count);
}

int ArchFileEof(FileAccessHandle file)
{
    OpenFileSlot* s = SlotOf(file);
    if (!s) return -1;
    return s->inArchive ? EofArchiveMember(&s->member) : PlainFileEof(s->plainFile);
}

int ArchFileIsReady(FileAccessHandle /*file*/) { return 1; }

// Changes the directory of the whole process, not the current folder inside an archive.
int ArchFileSetDir(const char* path) { return SetCurrentDirectoryA(path) ? 0 : -1; }

int ArchFileGetDir(char* buffer)
{
    // A directory that does not fit leaves the buffer empty, not as it was.
    const DWORD n = GetCurrentDirectoryA(kArchivePathBytes, buffer);
    // When the buffer is too small, GetCurrentDirectoryA returns the size it needs, so a value at
    // or above the limit means no path was stored. The caller's buffer must hold
    // kArchivePathBytes, and an empty string is the only sign of failure.
    if (n == 0 || n >= static_cast<DWORD>(kArchivePathBytes)) buffer[0] = 0;
    return 0;
}
