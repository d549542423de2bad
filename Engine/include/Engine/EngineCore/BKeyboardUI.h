#pragma once
// BKeyboardUI: what keyboards show for one instrument: colour, type, name and pressed state of
// the 128 keys, up to 17 named key ranges and two touch strips. Embedded in its instrument; the
// key table is one block of the engine's real-time pool, allocated by init. BEngineKeyboardUI
// keeps two more (without instrument): what it last sent to a hardware keyboard, and the empty
// state it shows while no instrument is chosen.
//
// Threads: scripts write colours, types, names and pressed states on the audio thread; loading,
// editing and script updates derive the default colours and types on control threads; panels read
// on the main thread. Every per-key number is a single atomic word (relaxed: a reader may see a
// key from before or after a concurrent write, never a torn value); a key's name is guarded by the
// key's spin lock. The pressed support mode and the touch-strip numbers are atomic words as well.
// The ranges are guarded by one spin lock of their own: a script replacing a range name on the
// audio thread releases the old buffer, which a panel reading it unguarded could still hold.

#include "Core/BString.h"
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
    static constexpr int kNumRanges = 17;
    static constexpr int kNumTouchstrips = 2;
    static constexpr int kNumTouchstripValues = 5;
    static constexpr int kNumColors = 21;  // colour codes 0..20
    static constexpr int kNumHostColors = 18; // the host layer's colour codes 0..17

    enum ePressedSupportMode : std::int32_t { pressedSupportOff = 0, pressedSupportOn = 1 };
    // What the modes and values mean is up to the scripts and the hardware behind the host layer.
    enum eTouchstripMode : std::int32_t { touchstripModeMin = 0, touchstripModeMax = 4 };
    // Types 3 and 4 address one shared value.
    enum eTouchstripParType : std::int32_t {
        touchstripPar1 = 1,
        touchstripPar2 = 2,
        touchstripPar3 = 3,
        touchstripPar4 = 4,
        touchstripPar5 = 5,
        touchstripPar6 = 6,
    };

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

    // A named key range; free while either note is negative (then -1, -1 and no name).
    struct Range {
        BString name;
        std::int32_t minNote = -1;
        std::int32_t maxNote = -1;
        bool isFree() const noexcept { return minNote < 0 || maxNote < 0; }
        bool contains(int note) const noexcept { return !isFree() && note >= minNote && note <= maxNote; }
    };
    struct Touchstrip {
        std::atomic<std::int32_t> mode{0};
        std::atomic<float> values[kNumTouchstripValues];
    };

    BKeyboardUI(BEngine* engine, BProgram* program) noexcept : m_engine(engine), m_program(program) {}
    ~BKeyboardUI();
    BKeyboardUI(const BKeyboardUI&) = delete;
    BKeyboardUI& operator=(const BKeyboardUI&) = delete;

    // [control] Takes the key table from pool (null: no table; the keyboard then shows nothing;
    // a second call keeps the table it has), empties every name under its lock, makes pool the
    // allocator of every range name that holds no memory of another one, and resets. False when
    // there is no table.
    bool init(BPoolMem* pool);
    // [control] Every key back to the defaults of an unmapped key: colour 20, type 1, no script
    // colour or type, flags 0, released with no pressed changes, empty name (the name version
    // stays); every range free, its name's memory released; strip 0 mode 3 with values 0.5, 0.5,
    // 0, 0, 0, strip 1 mode 2 with all values 0. The pressed support mode stays.
    void reset() noexcept;

    // Null before init or when the pool had no block, and outside 0..127. Name readers and writers
    // hold the key's lock.
    Key* getKey(int key) noexcept;
    const Key* getKey(int key) const noexcept;
    // [audio, control] Under the key's lock: copies at most 127 characters (null: empty) and
    // raises the name version. Nothing outside 0..127.
    void setKeyName(int note, const char* name) noexcept;
    // [any] Under the key's lock, into `out` (kNameSize bytes); empty outside 0..127.
    void getKeyName(int note, char (&out)[kNameSize]) const noexcept;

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

    // [audio, control] A new range [from, max(from, to)] named `name`: ranges wholly inside it
    // are freed, a range holding `from` then ends below it and a range holding the upper note
    // then begins above it; the new range takes the first entry that was free before. False
    // (nothing changes) when no entry is free or a note lies outside 0..127. Allocates the name
    // from the range names' pool.
    bool setRange(int from, int to, const char* name) noexcept;
    // [audio, control] Frees the first range (in entry order) that holds note.
    void removeRange(int note) noexcept;
    // [any] Of the first range holding note: its name into `out` (size bytes, cut and
    // terminated; empty when no range holds it), returning the name's length; its notes (-1
    // when none).
    int getRangeName(int note, char* out, int size) const noexcept;
    int getRangeMinNote(int note) const noexcept;
    int getRangeMaxNote(int note) const noexcept;
    // [control] The range entry as it stands (a copy, so the caller holds no lock).
    Range getRangeEntry(int index) const;

    // [audio, control] Strips 0 and 1 only; types other than 1..6 do nothing.
    void setTouchstripMode(int strip, eTouchstripMode mode) noexcept;
    void setTouchstripParValue(int strip, eTouchstripParType type, float value) noexcept;
    // 0 for strips and types outside the ranges above.
    eTouchstripMode getTouchstripMode(int strip) const noexcept;
    float getTouchstripParValue(int strip, eTouchstripParType type) const noexcept;

    // Colour codes to the host layer's and back: 0, 1 and 20 show as 17, unknown colours as 16;
    // host codes above 17 come back as 19.
    static int mapToABColors(int color) noexcept;
    static Key::Color mapFromABColors(int hostColor) noexcept;

    // [main] Whether a hardware keyboard showing program must refresh its parameter display: a
    // host parameter bound (first binding of its index) to program whose value moved by more than
    // 0.01 from what was last reported (or was flagged changed), unless the host itself moved it
    // within the last 500 ms; or the engine's host-display request (which reading clears).
    // False for a negative or empty program.
    bool checkMustUpdateHostDisplay(int program) noexcept;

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
    mutable SpinLock m_rangesLock; // guards m_ranges
    Range m_ranges[kNumRanges];
    Touchstrip m_touchstrips[kNumTouchstrips];

protected:
    // For the display mirror, which keeps the pressed changes it saw while its own mode is off.
    void storeKeyPressed(int note, std::int32_t pressed, std::int32_t changes) noexcept;
    void storePressedSupportMode(ePressedSupportMode mode) noexcept;
};
