/*
 * Exercises the tables that turn records into integer handles, and checks that a handle stops
 * working once its record is gone. One table form stores pointers to records the caller owns and
 * writes the check value into them; the other holds the records itself and clears them. The tests
 * add, find and remove records and compare the handles with exact numbers, so they pin the bit
 * layout as well as the order in which slots and checks are given out. The graph table is one
 * static object that is reset on each request, while the other tables are locals of their test.
 */
#include "engine/frame/base/handles.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

namespace {

// Record for the tables that store pointers. Add writes the check part of the new handle into the
// check field, the member these tables use when no other is named.
struct Record {
    int check;
    int payload;
};

// Record that lives inside the table. The table looks after inUse and check; length and text play
// the caller's data and must be zero and null again after a removal.
struct KeySlot {
    int inUse;
    int check;
    int length;
    char* text;
};

// A record whose check value is not named "check".
struct TaggedRecord {
    int handle;
    // Receives the check, because the font table names this member in its last template argument.
    int tag;
};

using GraphTable = HandleTable<Record, HANDLE_TYPE_GRAPH, GRAPH_HANDLE_LIMIT>;
using SmallTable = HandleTable<Record, HANDLE_TYPE_KEY_INPUT, KEY_INPUT_HANDLE_LIMIT>;
using KeyTable = InPlaceHandleTable<KeySlot, HANDLE_TYPE_KEY_INPUT, KEY_INPUT_HANDLE_LIMIT>;

// Large tables live outside the stack.
GraphTable& FreshGraphTable()
{
    static GraphTable table;
    // Reset also takes the check counter back to 0. Without it the exact handles expected below
    // would depend on which tests ran before.
    table.Reset();
    return table;
}

}  // namespace

// The slot sits in bits 0 to 15, the check in bits 16 to 26 and the type in bits 27 to 30. Key
// input is type 10, so check 3 and slot 19 give 0x50000000 + 0x00030000 + 0x13 = 0x50030013.
TEST(FrameHandles, HandleLayout)
{
    EXPECT_EQ(MakeEngineHandle(HANDLE_TYPE_GRAPH, 0, 0), 0x08000000);
    EXPECT_EQ(MakeEngineHandle(HANDLE_TYPE_MUSIC, 2047, 255), 0x5FFF00FF);
    EXPECT_EQ(MakeEngineHandle(HANDLE_TYPE_KEY_INPUT, 3, 19), 0x50030013);
    EXPECT_EQ(HandleTypeBits(HANDLE_TYPE_NETWORK), 0x48000000);
    // The upper half 0x2BCD is 0x2800 for type 5 plus 0x3CD for the check, so the two fields share
    // a byte and need masking, not just a shift.
    const EngineHandle h = 0x2BCD0027;
    EXPECT_EQ(HandleTypeOf(h), HANDLE_TYPE_SURFACE_2D);
    EXPECT_EQ(HandleCheckOf(h), 0x3CD);
    EXPECT_EQ(HandleSlotOf(h), 0x27);
}

// Slots and checks are counted apart: both start at 0 in a fresh table, but only the slots start
// again once the table is empty.
TEST(FrameHandles, FreshTableHandsOutSlotsAndChecksInOrder)
{
    GraphTable& table = FreshGraphTable();
    Record a{}, b{}, c{};
    const EngineHandle ha = table.Add(&a);
    const EngineHandle hb = table.Add(&b);
    EXPECT_EQ(ha, 0x08000000);  // type 1, check 0, slot 0
    EXPECT_EQ(hb, 0x08010001);  // check 1, slot 1
    EXPECT_EQ(a.check, 0);
    EXPECT_EQ(b.check, 1);
    EXPECT_EQ(table.Find(ha), &a);
    EXPECT_EQ(table.Find(hb), &b);
    EXPECT_EQ(table.Count(), 2);

    EXPECT_EQ(table.Remove(ha), &a);
    EXPECT_EQ(table.Remove(hb), &b);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.AreaEnd(), 0);
    // The area end fell back to 0, so slot 0 is used again, while the counter runs on to 2. That
    // difference keeps the old handle ha from matching the new record.
    EXPECT_EQ(table.Add(&c), 0x08020000);  // slot 0 again, check 2
}

// A new record goes to the slot at the area end as long as that lies below the limit. Freed slots
// inside the area are searched only after that.
TEST(FrameHandles, FreshSlotsArePreferredUntilTheAreaEndReachesTheLimit)
{
    SmallTable table;
    std::array<Record, KEY_INPUT_HANDLE_LIMIT + 1> records{};
    int used = 0;
    std::array<EngineHandle, 3> first{};
    for (EngineHandle& h : first) {
        h = table.Add(&records[used++]);
    }
    // Slot 2 above it is still in use, so the area end stays at 3.
    table.Remove(first[1]);
    EXPECT_EQ(table.AreaEnd(), 3);
    EXPECT_EQ(HandleSlotOf(table.Add(&records[used++])), 3);  // not the freed slot 1

    for (int slot = 4; slot < KEY_INPUT_HANDLE_LIMIT; ++slot) {
        EXPECT_EQ(HandleSlotOf(table.Add(&records[used++])), slot);
    }
    // Slots 0, 2 and 3 up to the limit are taken, which leaves slot 1 as the only gap and the
    // count one short of the limit.
    EXPECT_EQ(table.AreaEnd(), KEY_INPUT_HANDLE_LIMIT);
    EXPECT_EQ(table.Count(), KEY_INPUT_HANDLE_LIMIT - 1);
    EXPECT_EQ(table.NextSlot(), 1);
    EXPECT_EQ(HandleSlotOf(table.Add(&records[used++])), 1);  // now the first free slot

    EXPECT_TRUE(table.IsFull());
    EXPECT_EQ(table.NextSlot(), -1);
    EXPECT_EQ(table.Add(&records[used]), -1);
    EXPECT_EQ(table.Count(), KEY_INPUT_HANDLE_LIMIT);
}

// Freeing the top slot moves the area end down past all free slots below it; freeing a lower one
// leaves it alone.
TEST(FrameHandles, AreaEndDropsToTheHighestSlotStillInUse)
{
    SmallTable table;
    std::array<Record, 4> records{};
    std::vector<EngineHandle> h;
    for (Record& r : records) {
        h.push_back(table.Add(&r));
    }
    table.Remove(h[1]);
    EXPECT_EQ(table.AreaEnd(), 4);
    table.Remove(h[3]);
    EXPECT_EQ(table.AreaEnd(), 3);
    // Slots 1 and 3 are free already, so the end goes from 3 straight to 1, one past slot 0.
    table.Remove(h[2]);
    EXPECT_EQ(table.AreaEnd(), 1);  // slot 1 was already free
    table.Remove(h[0]);
    EXPECT_EQ(table.AreaEnd(), 0);
    EXPECT_EQ(table.Count(), 0);
}

// A table of one slot makes each handle use slot 0, so the check alone tells them apart. It has 11
// bits and runs from 0 to 2047.
TEST(FrameHandles, CheckCounterWrapsAfter2048Handles)
{
    HandleTable<Record, HANDLE_TYPE_MOVIE, 1> table;
    Record r{};
    EngineHandle first = -1;
    for (int i = 0; i < HANDLE_CHECK_COUNT; ++i) {
        const EngineHandle h = table.Add(&r);
        ASSERT_EQ(HandleCheckOf(h), i);
        if (i == 0) {
            first = h;
        } else {
            EXPECT_EQ(table.Find(first), nullptr);  // stale check in the reused slot
        }
        table.Remove(h);
    }
    EXPECT_EQ(table.CheckCounter(), 0);
    // The counter is back at 0, so the next handle equals the first one. A handle kept through
    // 2048 adds can therefore match a record again.
    EXPECT_EQ(table.Add(&r), first);
}

// IsValid, Find and Remove must agree in refusing each bad handle. The counts and lookups at the
// end show that no refused Remove touched a live record.
TEST(FrameHandles, InvalidHandlesAreRefusedAndChangeNothing)
{
    GraphTable& graphs = FreshGraphTable();
    Record live{}, deleted{}, reused{};
    const EngineHandle hLive = graphs.Add(&live);
    const EngineHandle hDeleted = graphs.Add(&deleted);
    graphs.Remove(hDeleted);

    SmallTable small;
    Record s0{}, s1{};
    const EngineHandle hStale = small.Add(&s0);
    small.Remove(hStale);
    // hStale has check 0 and slot 0, and s1 now holds slot 0 under check 1. The loop then fills
    // the other slots with one and the same record, as only their being in use matters.
    small.Add(&s1);  // slot 0 again, another check
    for (int i = 1; i < KEY_INPUT_HANDLE_LIMIT; ++i) {
        small.Add(&reused);
    }

    // Each handle has a single kind of defect. With bit 31 set over hLive, for example, the lower
    // 31 bits still name a live record, so the sign has to be tested as well.
    const struct {
        const char* what;
        EngineHandle h;
        // Picks the table to try the handle on: graphs if true, small if false.
        bool graphTable;
    } cases[] = {
        {"none", -1, true},
        {"negative", INT_MIN, true},
        {"bit 31 over a live handle", static_cast<int>(static_cast<unsigned>(hLive) | 0x80000000u), true},
        {"sound handle", MakeEngineHandle(HANDLE_TYPE_SOUND, 0, 0), true},
        {"deleted record", hDeleted, true},
        {"wrong check", hLive + (5 << HANDLE_CHECK_SHIFT), true},
        {"slot at the limit", MakeEngineHandle(HANDLE_TYPE_KEY_INPUT, 0, KEY_INPUT_HANDLE_LIMIT), false},
        {"slot far past the limit", MakeEngineHandle(HANDLE_TYPE_KEY_INPUT, 0, 0xFFFF), false},
        {"stale check in a reused slot", hStale, false},
    };
    for (const auto& c : cases) {
        if (c.graphTable) {
            EXPECT_FALSE(graphs.IsValid(c.h)) << c.what;
            EXPECT_EQ(graphs.Find(c.h), nullptr) << c.what;
            EXPECT_EQ(graphs.Remove(c.h), nullptr) << c.what;
        } else {
            EXPECT_FALSE(small.IsValid(c.h)) << c.what;
            EXPECT_EQ(small.Find(c.h), nullptr) << c.what;
            EXPECT_EQ(small.Remove(c.h), nullptr) << c.what;
        }
    }
    EXPECT_EQ(graphs.Count(), 1);
    EXPECT_EQ(graphs.Find(hLive), &live);
    EXPECT_EQ(small.Count(), KEY_INPUT_HANDLE_LIMIT);
    // s1 was the second record added here, hence check 1 in slot 0.
    EXPECT_EQ(small.Find(MakeEngineHandle(HANDLE_TYPE_KEY_INPUT, 1, 0)), &s1);
}

// AddAt lets the caller choose the slot and the check; a check of -1 takes the next value from the
// counter instead.
TEST(FrameHandles, GivenSlotAndCheck)
{
    // Tables that recreate a record under a known handle place it directly.
    HandleTable<TaggedRecord, HANDLE_TYPE_FONT, FONT_HANDLE_LIMIT, &TaggedRecord::tag> fonts;
    TaggedRecord a{}, b{}, c{};
    EXPECT_EQ(fonts.AddAt(&a, 7, 300), MakeEngineHandle(HANDLE_TYPE_FONT, 300, 7));
    EXPECT_EQ(a.tag, 300);
    EXPECT_EQ(fonts.CheckCounter(), 0);  // a given check leaves the counter alone
    // The end is one past the highest used slot, even with slots 0 to 6 empty. FirstFreeSlot is
    // what finds those gaps.
    EXPECT_EQ(fonts.AreaEnd(), 8);
    EXPECT_EQ(fonts.FirstFreeSlot(), 0);
    EXPECT_EQ(fonts.AddAt(&b, fonts.FirstFreeSlot(), -1), MakeEngineHandle(HANDLE_TYPE_FONT, 0, 0));
    EXPECT_EQ(fonts.CheckCounter(), 1);

    // Slots must be free and lie from 0 to the limit minus 1, checks from 0 to 2047 or be -1, and
    // the record must not be null. A refusal uses up no check, even when -1 asked for one.
    EXPECT_EQ(fonts.AddAt(&c, 7, -1), -1);  // in use
    EXPECT_EQ(fonts.AddAt(&c, -1, -1), -1);
    EXPECT_EQ(fonts.AddAt(&c, FONT_HANDLE_LIMIT, -1), -1);
    EXPECT_EQ(fonts.AddAt(&c, 3, HANDLE_CHECK_COUNT), -1);
    EXPECT_EQ(fonts.AddAt(&c, 3, -2), -1);
    EXPECT_EQ(fonts.AddAt(nullptr, 3, -1), -1);
    EXPECT_EQ(fonts.Count(), 2);
    EXPECT_EQ(fonts.CheckCounter(), 1);
    // The handle is rebuilt from the slot number and the check of the record in it; an empty slot
    // gives -1.
    EXPECT_EQ(fonts.HandleOfSlot(7), MakeEngineHandle(HANDLE_TYPE_FONT, 300, 7));
    EXPECT_EQ(fonts.HandleOfSlot(3), -1);
}

// This table owns its records, so Add takes no pointer, and Remove answers 0 or -1 instead of
// giving a record back.
TEST(FrameHandles, InPlaceRecordsAreClearedOnAddAndRemove)
{
    KeyTable keys;
    char text[4] = "abc";
    const EngineHandle h0 = keys.Add();
    EXPECT_EQ(h0, 0x50000000);
    KeySlot* slot = keys.Find(h0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->inUse, 1);
    EXPECT_EQ(slot->check, 0);
    slot->length = 3;
    slot->text = text;

    // Clearing drops the text pointer without freeing it; here it points at a local array. Whoever
    // set it still owns the memory.
    EXPECT_EQ(keys.Remove(h0), 0);
    // At reads a slot by number with no handle check, which lets the test look at a record that
    // Find no longer gives out.
    EXPECT_EQ(keys.At(0)->inUse, 0);
    EXPECT_EQ(keys.At(0)->text, nullptr);
    EXPECT_EQ(keys.Remove(h0), -1);
    EXPECT_EQ(keys.Find(h0), nullptr);

    const EngineHandle h1 = keys.Add();
    EXPECT_EQ(h1, 0x50010000);
    EXPECT_EQ(keys.Find(h1)->length, 0);
    EXPECT_EQ(keys.Find(h0), nullptr);

    // Reset restarts the checks too, so the next handle has the same value as h0. Handles from
    // before a reset must not be kept.
    keys.Reset();
    EXPECT_EQ(keys.Count(), 0);
    EXPECT_EQ(keys.CheckCounter(), 0);
    EXPECT_EQ(keys.Find(h1), nullptr);
    EXPECT_EQ(keys.Add(), 0x50000000);
}
