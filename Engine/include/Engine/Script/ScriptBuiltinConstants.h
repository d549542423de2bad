#pragma once
// The values behind the script language's built-in names (identifiers from
// ScriptSymbolIDScanner::Classify): the integer constants indexed by identifier, the real
// constants by their own identifier, and the indices of the built-in variables.

#include <cstdint>

inline constexpr int kScriptNumBuiltinConstants = 941;     // identifiers 0..940
inline constexpr int kScriptFirstBuiltinVariableId = 941;  // identifiers 941..1000
inline constexpr int kScriptNumBuiltinVariables = 60;      // variable index = identifier - 941
inline constexpr int kScriptNumBuiltinRealConstants = 4;   // '~' identifiers 0..3

// Entry i is the value of the '$' constant with identifier i. Identifiers 6, 7, 280, 399, 574
// and 716 name nothing (6 and 7 hold 7 and 8, the others 0).
extern const std::int32_t kScriptBuiltinConstants[kScriptNumBuiltinConstants];
// pi, e, and 1000000.0 for the invalid pitch and for the invalid loudness, peak and rms.
extern const double kScriptBuiltinRealConstants[kScriptNumBuiltinRealConstants];

// Built-in variable index (identifier - 941) of each built-in variable and array; 54 names
// nothing.
enum ScriptBuiltinVariable : int {
    kBuiltinCC = 0,                      // %CC
    kBuiltinCCTouched = 1,               // %CC_TOUCHED
    kBuiltinEventNote = 2,               // $EVENT_NOTE
    kBuiltinEventVelocity = 3,           // $EVENT_VELOCITY
    kBuiltinCCNum = 4,                   // $CC_NUM
    kBuiltinEventId = 5,                 // $EVENT_ID
    kBuiltinEventPar = 6,                // %EVENT_PAR
    kBuiltinGroupsAffected = 7,          // %GROUPS_AFFECTED
    kBuiltinSlotsAffected = 8,           // %SLOTS_AFFECTED
    kBuiltinGroupsSelected = 9,          // %GROUPS_SELECTED
    kBuiltinNoteHeld = 10,               // $NOTE_HELD
    kBuiltinKeyDown = 11,                // %KEY_DOWN
    kBuiltinKeyDownOct = 12,             // %KEY_DOWN_OCT
    kBuiltinNoteDuration = 13,           // %NOTE_DURATION
    kBuiltinDistanceBarStart = 14,       // $DISTANCE_BAR_START
    kBuiltinDurationBar = 15,            // $DURATION_BAR
    kBuiltinSignatureNum = 16,           // $SIGNATURE_NUM
    kBuiltinSignatureDenom = 17,         // $SIGNATURE_DENOM
    kBuiltinDurationQuarter = 18,        // $DURATION_QUARTER
    kBuiltinDurationEighth = 19,         // $DURATION_EIGHTH
    kBuiltinDurationSixteenth = 20,      // $DURATION_SIXTEENTH
    kBuiltinDurationQuarterTriplet = 21, // $DURATION_QUARTER_TRIPLET
    kBuiltinDurationEighthTriplet = 22,  // $DURATION_EIGHTH_TRIPLET
    kBuiltinDurationSixteenthTriplet = 23, // $DURATION_SIXTEENTH_TRIPLET
    kBuiltinSongPosition = 24,           // $OV_SONG_POSITION
    kBuiltinBarStartPosition = 25,       // $OV_BAR_START_POSITION
    kBuiltinSignalType = 26,             // $OV_SIGNAL_TYPE
    kBuiltinCallbackId = 27,             // $OV_CALLBACK_ID
    kBuiltinCallbackType = 28,           // $OV_CALLBACK_TYPE
    kBuiltinTransportActive = 29,        // $OV_TRANSPORT_ACTIVE
    kBuiltinTransportRunning = 30,       // $OV_TRANSPORT_RUNNING
    kBuiltinEngineUptime = 31,           // $ENGINE_UPTIME
    kBuiltinMidiChannel = 32,            // $MIDI_CHANNEL
    kBuiltinMidiCommand = 33,            // $MIDI_COMMAND
    kBuiltinMidiByte1 = 34,              // $MIDI_BYTE_1
    kBuiltinMidiByte2 = 35,              // $MIDI_BYTE_2
    kBuiltinRpnAddress = 36,             // $RPN_ADDRESS
    kBuiltinRpnValue = 37,               // $RPN_VALUE
    kBuiltinSlotType = 38,               // %SLOT_TYPE
    kBuiltinNumGroups = 39,              // $NUM_GROUPS
    kBuiltinNumZones = 40,               // $NUM_ZONES
    kBuiltinNumOutputChannels = 41,      // $NUM_OUTPUT_CHANNELS
    kBuiltinRefGroupIdx = 42,            // $REF_GROUP_IDX
    kBuiltinRefSlotIdx = 43,             // $REF_SLOT_IDX
    kBuiltinPlayedVoicesTotal = 44,      // $PLAYED_VOICES_TOTAL
    kBuiltinPlayedVoicesInst = 45,       // $PLAYED_VOICES_INST
    kBuiltinTspTimer = 46,               // $TSP_TIMER
    kBuiltinCurrentScriptSlot = 47,      // $CURRENT_SCRIPT_SLOT
    kBuiltinPolyAt = 48,                 // %POLY_AT
    kBuiltinPolyAtNum = 49,              // $POLY_AT_NUM
    kBuiltinAsyncId = 50,                // $OV_ASYNC_ID
    kBuiltinAsyncExitStatus = 51,        // $OV_ASYNC_EXIT_STATUS
    kBuiltinControlParIdx = 52,          // $OV_CONTROL_PAR_IDX
    kBuiltinMouseEventType = 53,         // $OV_MOUSE_EVENT_TYPE
    kBuiltinMouseOverControl = 55,       // $OV_MOUSE_OVER_CONTROL
    kBuiltinDndItemsAudio = 56,          // !OV_DND_ITEMS_AUDIO
    kBuiltinDndItemsMidi = 57,           // !OV_DND_ITEMS_MIDI
    kBuiltinDndItemsArray = 58,          // !OV_DND_ITEMS_ARRAY
    kBuiltinUserZoneIds = 59,            // %OV_USER_ZONE_IDS
};
