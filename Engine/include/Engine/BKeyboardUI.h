#pragma once
// BKeyboardUI: what keyboards show for one instrument: colour, type, name and pressed state of
// the 128 keys. Embedded in its instrument; the key table is one block of the engine's real-time
// pool, allocated by init.
//
// Threads: scripts write colours, types, names and pressed states on the audio thread; loading,
// editing and script updates derive the default colours and types on control threads; panels read
// on the main thread. Every per-key number is a single atomic word (relaxed: a reader may see a
// key from before or after a concurrent write, never a torn value); a key's name is guarded by the
// key's spin lock. The pressed support mode is an atomic word as well.

#include "Core/SpinLock.h"

#include <atomic>
#include <cstdint>

class BEngine;
class BPoolMem;
class BProgram;

class BKeyboardUI {
public:
    static constexpr int kNumKeys = 128;
    static constexpr int kNameSize = 128; // at most 127 characters and the terminating zero

    enum ePressedSupportMode : std::int32_t { pressedSupportOff = 0, pressedSupportOn = 1 };

    struct Key {
        // typeNone and colorNone are script values only: "use the default".
        enum Type : std::int32_t { typeNone = 0, typeNormal = 1, typeKeySwitch = 2 };
        enum Color : std::int32_t {
            colorNone = 0,
            colorKeySwitch = 4, // default of a key in a key-switch range
            colorMapped = 19,   // default of a key a zone covers
            colorUnmapped = 20, // default of any other key
        };
        // Bits of flags.
        static constexpr std::int32_t kFlagMapped = 1;
        static constexpr std::int32_t kFlagKeySwitch = 2;

        // The colour and type a key shows while no script chose one, from its flags.
        static Color DefaultColor(std::int32_t flags) noexcept;
        static Type DefaultType(std::int32_t flags) noexcept;

        std::atomic<std::int32_t> flags{0};
        SpinLock lock; // guards name
        char name[kNameSize] = {};
        std::atomic<std::int32_t> nameVersion{0}; // raised by every name write
        std::atomic<std::int32_t> pressed{0};     // 0 or 1
        std::atomic<std::int32_t> pressedChanges{0};
        std::atomic<std::int32_t> type{typeNormal}; // effective
        std::atomic<std::int32_t> scriptType{typeNone};
        std::atomic<std::int32_t> color{colorUnmapped}; // effective
        std::atomic<std::int32_t> scriptColor{colorNone};
    };

    BKeyboardUI(BEngine* engine, BProgram* program) noexcept : m_engine(engine), m_program(program) {}
    ~BKeyboardUI();
    BKeyboardUI(const BKeyboardUI&) = delete;
    BKeyboardUI& operator=(const BKeyboardUI&) = delete;

    // [control] Takes the key table from pool (null: no table; the keyboard then shows nothing;
    // a second call keeps the table it has), empties every name under its lock and resets. False
    // when there is no table.
    bool init(BPoolMem* pool);
    // [control] Every key back to the defaults of an unmapped key: colour 20, type 1, no script
    // colour or type, flags 0, released with no pressed changes, empty name (the name version
    // stays). The pressed support mode stays.
    void reset() noexcept;

    // Null before init or when the pool had no block, and outside 0..127.
    Key* GetKey(int key) noexcept;
    const Key* GetKey(int key) const noexcept;

    // [audio, control] The script's colour (type) of a key: a non-zero one becomes the effective
    // colour (type), 0 restores the default from the key's flags. Notes outside 0..127 do nothing
    // and read as 0.
    void setKeyColor(int note, Key::Color color) noexcept;
    void setKeyType(int note, Key::Type type) noexcept;
    Key::Color getKeyColor(int note) const noexcept; // effective
    Key::Color getKeyColorScript(int note) const noexcept;
    Key::Type getKeyTypeScript(int note) const noexcept;

    // [audio, control] Stores the mode and releases every key (resetPressed).
    void setKeyPressedSupportMode(ePressedSupportMode mode) noexcept;
    ePressedSupportMode getKeyPressedSupportMode() const noexcept;
    // [audio, control] Pressed and pressed changes of all 128 keys back to 0.
    void resetPressed() noexcept;
    // [audio] Only while the support mode is on; a state change first counts a pressed change.
    void setKeyPressed(int note, int state) noexcept;
    // 0 unless the support mode is on.
    int getKeyPressed(int note) const noexcept;

    // [control] The default key state: marks the keys that a zone of the instrument covers (zones
    // with both keys in 0..127 and low <= high), then gives every key without a script colour
    // (type) its default colour (type). Nothing happens without an instrument, while the option
    // showMappingOnMasterKB is off, or when every key has a script colour.
    void setKeyStateMapping() noexcept;
    // [control, audio] The key-switch keys: the ranges of every start criterion of mode 1 (start
    // on key) of every group, keys outside 0..127 skipped; then the default colours and types as
    // above. Same preconditions. Reads the groups without their locks (the parameter writer calls
    // it after releasing them); allocates nothing.
    void setKeyStateKeyswitch() noexcept;

    BEngine* GetEngine() const noexcept { return m_engine; }
    BProgram* GetProgram() const noexcept { return m_program; }

private:
    // Whether the derivations above may run (the shared preconditions).
    bool mayDeriveDefaults() const noexcept;
    // Stores flag bit `bit` of every key from `marked`, then the default colours and types.
    void applyFlag(std::int32_t bit, const bool (&marked)[kNumKeys]) noexcept;

    BEngine* m_engine = nullptr;
    BProgram* m_program = nullptr;
    BPoolMem* m_pool = nullptr;
    Key* m_keys = nullptr;
    std::atomic<std::int32_t> m_pressedSupportMode{pressedSupportOff};
};
