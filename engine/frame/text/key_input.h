// Key-input handles: editable strings of bounded length fed from the
// character ring. At most one is active; every pump pass applies the
// characters waiting in the ring to it (ProcessActiveKeyInput).
#pragma once

#include "engine/frame/base/handles.h"

struct KeyInputSlot {
    int InUse;
    int Check;
    int Ended;          // return (or a permitted escape) ended the input
    int Cancelled;      // escape ended it
    int Length;         // bytes in String
    int MaxLength;      // bytes String may hold
    int Cursor;         // byte position, always at a character's first byte
    char* String;       // tracked block of MaxLength + 1 bytes, terminated
    int CancelAllowed;  // escape may end the input
    int SingleByteOnly; // two-byte characters are refused
    int NumbersOnly;    // only digits, and "-" at the start
};

using KeyInputTable = InPlaceHandleTable<KeyInputSlot, HANDLE_TYPE_KEY_INPUT, KEY_INPUT_HANDLE_LIMIT,
                                         &KeyInputSlot::InUse, &KeyInputSlot::Check>;

int RemoveKeyInputHandle(EngineHandle handle);
int RemoveAllKeyInputHandles();
int ProcessActiveKeyInput();

// The engine's own way to make and read key inputs (no public entry makes
// one). MakeKeyInputHandle gives the handle of an empty string of at most
// maxLength bytes (1 or more), or -1 when the table is full or the buffer
// cannot be had.
EngineHandle MakeKeyInputHandle(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly);
// Makes the handle the active one (-1: none); -1 for an invalid handle. A
// live key input switches the IME on; one that becomes active starts with
// the character ring emptied of what was typed before.
int SetActiveKeyInput(EngineHandle handle);
EngineHandle GetActiveKeyInput();
// The handle's slot, or null when the handle is not valid.
const KeyInputSlot* GetKeyInputSlot(EngineHandle handle);
// Replaces the string (cut to the maximum length on a character boundary)
// and puts the cursor at its end; clears ended and cancelled. 0, or -1.
int SetKeyInputString(EngineHandle handle, const char* text);
// Frees every string and empties the table without touching the IME
// (start-up's clear of the input state).
void ClearKeyInputTable();
