#pragma once
// BKeyboardUI: what the on-screen keyboard shows for one instrument: the state of the 128 keys
// (mapped, key switch, pressed). Embedded in its instrument; the key table is one block of the
// engine's real-time pool, allocated by init. Written by control threads (mapping changes) and
// read by the user interface; the audio thread does not touch it.

#include <cstdint>

class BEngine;
class BPoolMem;
class BProgram;

class BKeyboardUI {
public:
    static constexpr int kNumKeys = 128;

    enum KeyKind : std::uint8_t { kKeyUnmapped = 0, kKeyMapped = 1, kKeyKeySwitch = 2 };

    struct KeyState {
        std::uint8_t kind = kKeyUnmapped;
        bool pressed = false;
    };

    BKeyboardUI(BEngine* engine, BProgram* program) noexcept : m_engine(engine), m_program(program) {}
    ~BKeyboardUI();
    BKeyboardUI(const BKeyboardUI&) = delete;
    BKeyboardUI& operator=(const BKeyboardUI&) = delete;

    // Takes the key table from pool (null: no table; the keyboard then shows nothing). A second
    // call keeps the table it has. False when the pool had no block.
    bool init(BPoolMem* pool);

    // Null before init or when the pool had no block, and outside 0..127.
    KeyState* GetKey(int key) noexcept;
    const KeyState* GetKey(int key) const noexcept;
    // All keys back to unmapped and released.
    void Clear() noexcept;

    BEngine* GetEngine() const noexcept { return m_engine; }
    BProgram* GetProgram() const noexcept { return m_program; }

private:
    BEngine* m_engine = nullptr;
    BProgram* m_program = nullptr;
    BPoolMem* m_pool = nullptr;
    KeyState* m_keys = nullptr;
};
