// A recording stand-in of the engine's public entries for the game's unit
// tests: it records draws, texts, sounds and music, answers input from a
// script, keeps a virtual millisecond clock and gives scripted or seeded
// random numbers. Colours are 0xRRGGBB; a text is 7 pixels per byte wide.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

struct FakeCall {
    std::string kind;  // "text", "box", "circle", "blit", "rotated", "play", "stop", "music", "music-stop", ...
    int x = 0, y = 0;
    int a = 0, b = 0, c = 0;  // kind-specific: colour/font, sizes, handles, flags
    std::string text;         // texts, paths

    FakeCall(std::string k, int x_ = 0, int y_ = 0, int a_ = 0, int b_ = 0, int c_ = 0)
        : kind(std::move(k)), x(x_), y(y_), a(a_), b(b_), c(c_)
    {
    }
};

struct FakeTelva {
    std::vector<FakeCall> calls;
    bool recordDraws = true;  // texts, boxes, circles and blits; sounds and music are always recorded
    int initResult = 0;
    int nextHandle = 100;

    // Input: pad bits for each ReadPadInputBits call, Escape, key waits.
    std::function<int()> padBits = [] { return 0; };
    std::function<bool()> escapeDown = [] { return false; };
    std::function<void()> onWaitAnyKey = [] {};
    int keyWaits = 0;
    int presents = 0;

    // Clock: milliseconds, moved by tests; plus a step after each reading.
    std::uint32_t clockMs = 0;
    std::uint32_t clockStep = 0;

    // Random: scripted values first, then a seeded MT19937.
    std::deque<int> randomScript;
    std::mt19937 rng{1};
    int randomDraws = 0;

    std::vector<FakeCall> Of(const std::string& kind) const;
    std::vector<std::string> Texts() const;
    bool HasText(const std::string& text) const;
    const FakeCall* FindText(const std::string& text) const;
    void ClearCalls() { calls.clear(); }
};

FakeTelva& Fake();
void FakeReset();

inline int Rgb(int r, int g, int b)
{
    return (r << 16) | (g << 8) | b;
}
