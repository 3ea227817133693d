// Engine handles: the int that names every engine object, and the table
// mechanism every subsystem uses to hand them out and check them.
//
//   bit 31      always 0 (a handle is never negative; -1 means none)
//   bits 27-30  type code of the table
//   bits 16-26  check value, 0 to 2047
//   bits 0-15   slot index in the table
//
// A handle names a live object of a table when it is not negative, carries
// the table's type, its slot is below the table's limit and holds a live
// record, and that record's check value equals the handle's.
//
// Each table keeps the number of live records, the area end (one past the
// highest slot in use) and a check counter that wraps at 2048. A new record
// takes the area end while that is below the limit, so fresh slots are
// preferred; only then is the first free slot reused. A stale handle is
// refused because its slot is free or holds a record with another check.
#pragma once

#include <array>

using EngineHandle = int;

enum EngineHandleTypeCode : int {
    HANDLE_TYPE_GRAPH = 1,
    HANDLE_TYPE_SOUND = 2,
    HANDLE_TYPE_MOVIE = 3,
    HANDLE_TYPE_FONT = 4,
    HANDLE_TYPE_SURFACE_2D = 5,
    HANDLE_TYPE_PIECE_3D = 6,
    HANDLE_TYPE_SURFACE_DATA = 7,
    HANDLE_TYPE_MASK_DATA = 8,
    HANDLE_TYPE_NETWORK = 9,
    HANDLE_TYPE_KEY_INPUT = 10,
    HANDLE_TYPE_MUSIC = 11,
};

// Slots of each table.
constexpr int GRAPH_HANDLE_LIMIT = 32768;
constexpr int SOUND_HANDLE_LIMIT = 4096;
constexpr int MOVIE_HANDLE_LIMIT = 100;
constexpr int FONT_HANDLE_LIMIT = 40;
constexpr int SURFACE_2D_HANDLE_LIMIT = 32768;
constexpr int PIECE_3D_HANDLE_LIMIT = 65536;
constexpr int SURFACE_DATA_HANDLE_LIMIT = 65536;
constexpr int MASK_DATA_HANDLE_LIMIT = 512;
constexpr int NETWORK_HANDLE_LIMIT = 257;  // 256 connections and one listening socket
constexpr int KEY_INPUT_HANDLE_LIMIT = 20;
constexpr int MUSIC_HANDLE_LIMIT = 256;

constexpr int HANDLE_TYPE_SHIFT = 27;
constexpr int HANDLE_CHECK_SHIFT = 16;
constexpr int HANDLE_TYPE_MASK = 0x78000000;
constexpr int HANDLE_CHECK_MASK = 0x07FF0000;
constexpr int HANDLE_SLOT_MASK = 0x0000FFFF;
constexpr int HANDLE_CHECK_COUNT = 2048;

constexpr EngineHandle MakeEngineHandle(int type, int check, int slot)
{
    return slot + (check << HANDLE_CHECK_SHIFT) + (type << HANDLE_TYPE_SHIFT);
}

// The type bits of a table: 0x08000000 for graphs, and so on.
constexpr int HandleTypeBits(int type)
{
    return type << HANDLE_TYPE_SHIFT;
}

constexpr int HandleTypeOf(EngineHandle h)
{
    return (h & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT;
}

constexpr int HandleCheckOf(EngineHandle h)
{
    return (h & HANDLE_CHECK_MASK) >> HANDLE_CHECK_SHIFT;
}

constexpr int HandleSlotOf(EngineHandle h)
{
    return h & HANDLE_SLOT_MASK;
}

// The tests on the handle alone: not negative, of the type, slot below limit.
constexpr bool HandleFitsTable(EngineHandle h, int type, int limit)
{
    return h >= 0 && (h & HANDLE_TYPE_MASK) == HandleTypeBits(type) && HandleSlotOf(h) < limit;
}

// The counters and slot rules shared by every table. Derived supplies
// SlotInUse(slot) and SlotCheck(slot) for its own storage.
template <typename Derived, int Type, int Limit>
class HandleTableBase {
    static_assert(Type >= 1 && Type <= 15, "type codes fit in four bits");
    static_assert(Limit >= 1 && Limit <= 65536, "slots fit in sixteen bits");

public:
    static constexpr int TYPE = Type;
    static constexpr int LIMIT = Limit;

    int Count() const { return count_; }
    int AreaEnd() const { return areaEnd_; }
    int CheckCounter() const { return checkCounter_; }
    bool IsFull() const { return count_ >= Limit; }

    // The slot the next record takes: the area end while it is below the
    // limit, else the first free slot; -1 when the table is full.
    int NextSlot() const
    {
        if (IsFull()) {
            return -1;
        }
        return areaEnd_ < Limit ? areaEnd_ : FirstFreeSlot();
    }

    // The first free slot counted from 0, or -1 when the table is full.
    int FirstFreeSlot() const
    {
        for (int slot = 0; slot < Limit; ++slot) {
            if (!Self().SlotInUse(slot)) {
                return slot;
            }
        }
        return -1;
    }

    bool IsValid(EngineHandle h) const
    {
        if (!HandleFitsTable(h, Type, Limit)) {
            return false;
        }
        const int slot = HandleSlotOf(h);
        return Self().SlotInUse(slot) && Self().SlotCheck(slot) == HandleCheckOf(h);
    }

    // The handle of the record in slot, or -1 when the slot is free.
    EngineHandle HandleOfSlot(int slot) const
    {
        if (slot < 0 || slot >= Limit || !Self().SlotInUse(slot)) {
            return -1;
        }
        return MakeEngineHandle(Type, Self().SlotCheck(slot), slot);
    }

protected:
    // Whether a record may be placed in slot with the given check value
    // (-1: the table's counter).
    bool CanPlace(int slot, int check) const
    {
        return slot >= 0 && slot < Limit && !Self().SlotInUse(slot) && check >= -1 &&
               check < HANDLE_CHECK_COUNT;
    }

    // The check value for a new record: the given one, or the counter,
    // which then advances.
    int TakeCheck(int check)
    {
        if (check >= 0) {
            return check;
        }
        const int taken = checkCounter_;
        checkCounter_ = (checkCounter_ + 1) % HANDLE_CHECK_COUNT;
        return taken;
    }

    // Call after slot has become used.
    void NoteAdded(int slot)
    {
        ++count_;
        if (slot >= areaEnd_) {
            areaEnd_ = slot + 1;
        }
    }

    // Call after slot has become free.
    void NoteRemoved(int slot)
    {
        --count_;
        if (slot == areaEnd_ - 1) {
            while (areaEnd_ > 0 && !Self().SlotInUse(areaEnd_ - 1)) {
                --areaEnd_;
            }
        }
    }

    void ResetCounters()
    {
        count_ = 0;
        areaEnd_ = 0;
        checkCounter_ = 0;
    }

    // The same, but the check counter runs on: handles from before the
    // clearing stay refused when their slots are taken again.
    void ResetCountersKeepingCheck()
    {
        count_ = 0;
        areaEnd_ = 0;
    }

private:
    const Derived& Self() const { return static_cast<const Derived&>(*this); }

    int count_ = 0;
    int areaEnd_ = 0;
    int checkCounter_ = 0;
};

// A table of record addresses (null: free slot). The records are owned by
// the subsystem, which allocates them before Add and frees them after
// Remove. Each record keeps the check value of its handle in the int member
// CheckField, which the table writes.
template <typename Record, int Type, int Limit, int Record::*CheckField = &Record::check>
class HandleTable : public HandleTableBase<HandleTable<Record, Type, Limit, CheckField>, Type, Limit> {
    using Base = HandleTableBase<HandleTable, Type, Limit>;
    friend Base;

public:
    // Places record in the next slot (see NextSlot) and gives its handle;
    // -1 when the table is full or record is null.
    EngineHandle Add(Record* record) { return AddAt(record, this->NextSlot(), -1); }

    // Places record in the given slot with the given check value (-1: the
    // table's counter); -1 when the slot is outside the table or in use, the
    // check is outside 0-2047, or record is null.
    EngineHandle AddAt(Record* record, int slot, int check)
    {
        if (record == nullptr || !this->CanPlace(slot, check)) {
            return -1;
        }
        const int taken = this->TakeCheck(check);
        record->*CheckField = taken;
        slots_[slot] = record;
        this->NoteAdded(slot);
        return MakeEngineHandle(Type, taken, slot);
    }

    // The record h names, or null when h is not valid for this table.
    Record* Find(EngineHandle h) const { return this->IsValid(h) ? slots_[HandleSlotOf(h)] : nullptr; }

    // The record in slot (null when free or outside the table), unchecked.
    Record* At(int slot) const { return slot >= 0 && slot < Limit ? slots_[slot] : nullptr; }

    // Takes the record h names out of the table and gives it to the caller
    // to free; null when h is not valid.
    Record* Remove(EngineHandle h)
    {
        if (!this->IsValid(h)) {
            return nullptr;
        }
        const int slot = HandleSlotOf(h);
        Record* record = slots_[slot];
        slots_[slot] = nullptr;
        this->NoteRemoved(slot);
        return record;
    }

    // Empties the table and its counters. The records are not freed.
    void Reset()
    {
        slots_.fill(nullptr);
        this->ResetCounters();
    }

    // Empties the table but keeps the check counter. The records are not freed.
    void Clear()
    {
        slots_.fill(nullptr);
        this->ResetCountersKeepingCheck();
    }

private:
    bool SlotInUse(int slot) const { return slots_[slot] != nullptr; }
    int SlotCheck(int slot) const { return slots_[slot]->*CheckField; }

    std::array<Record*, Limit> slots_{};
};

// A table whose records are held in place. Each record has an int in-use
// flag (InUseField, 1 while the slot holds a record) and the check value of
// its handle (CheckField); the table sets both. Remove clears the whole
// record to Record{}, so the owner releases what the record points to first.
template <typename Record, int Type, int Limit, int Record::*InUseField = &Record::inUse,
          int Record::*CheckField = &Record::check>
class InPlaceHandleTable
    : public HandleTableBase<InPlaceHandleTable<Record, Type, Limit, InUseField, CheckField>, Type, Limit> {
    using Base = HandleTableBase<InPlaceHandleTable, Type, Limit>;
    friend Base;

public:
    // Claims the next slot (see NextSlot) as a cleared record with its in-use
    // flag and check set; gives the handle, or -1 when the table is full.
    EngineHandle Add() { return AddAt(this->NextSlot(), -1); }

    // The same for a given slot and check value (-1: the table's counter).
    EngineHandle AddAt(int slot, int check)
    {
        if (!this->CanPlace(slot, check)) {
            return -1;
        }
        const int taken = this->TakeCheck(check);
        Record& record = slots_[slot];
        record = Record{};
        record.*InUseField = 1;
        record.*CheckField = taken;
        this->NoteAdded(slot);
        return MakeEngineHandle(Type, taken, slot);
    }

    // The record h names, or null when h is not valid for this table.
    Record* Find(EngineHandle h) { return this->IsValid(h) ? &slots_[HandleSlotOf(h)] : nullptr; }
    const Record* Find(EngineHandle h) const { return this->IsValid(h) ? &slots_[HandleSlotOf(h)] : nullptr; }

    // The record in slot, in use or not (null outside the table), unchecked.
    Record* At(int slot) { return slot >= 0 && slot < Limit ? &slots_[slot] : nullptr; }

    // Clears the record h names; 0, or -1 when h is not valid.
    int Remove(EngineHandle h)
    {
        if (!this->IsValid(h)) {
            return -1;
        }
        const int slot = HandleSlotOf(h);
        slots_[slot] = Record{};
        this->NoteRemoved(slot);
        return 0;
    }

    // Clears every record and the counters.
    void Reset()
    {
        slots_.fill(Record{});
        this->ResetCounters();
    }

private:
    bool SlotInUse(int slot) const { return slots_[slot].*InUseField != 0; }
    int SlotCheck(int slot) const { return slots_[slot].*CheckField; }

    std::array<Record, Limit> slots_{};
};
