/*
 * Gives the texts sent to the tracking service one named constant each, so that a misspelt use
 * fails to compile instead of silently opening a second event or property there. The property
 * namespace holds the keys of the data that goes with an event, event holds the events themselves,
 * and value holds the fixed texts that some properties take. There is nothing to run and no state.
 * Changing a text, even its case or a blank, starts a new name at the service and cuts it off from
 * the data recorded under the old one.
 */
#pragma once
// The vocabulary of the usage-event client: the event names, property names and property values
// exactly as they reach the tracking service. Compile-time constants, readable from any thread.

namespace ov::tallo::constants {

namespace property {
// The constants are arrays, not pointers: sizeof counts the closing zero, so sizeof of the text
// "time" is 5, and == against another string compares addresses, not characters.
inline constexpr char tallo_version[] = "TALLO version";
inline constexpr char tallo_machine_id[] = "TALLO machine id";
inline constexpr char session_id[] = "Session ID";
// A using-directive for this namespace can make a plain time ambiguous with the C library
// function, so the names are best written qualified.
inline constexpr char time[] = "time";
// The unit is part of the key. A value in another unit needs a key of its own, or both kinds mix
// under one name.
inline constexpr char time_since_start[] = "Time since app start (seconds)";
inline constexpr char hashing[] = "Hashing";
inline constexpr char was_cached[] = "Was cached";
inline constexpr char abnormal_terminate[] = "Abnormal termination";
inline constexpr char distinct_id[] = "distinct_id";
inline constexpr char alias[] = "alias";
inline constexpr char token[] = "token";
inline constexpr char app_name[] = "App name";
// The version goes out in four parts, which lets 2.10 rank above 2.9 by number; compared as one
// text it would rank below.
inline constexpr char app_version_major[] = "App version major";
inline constexpr char app_version_minor[] = "App version minor";
inline constexpr char app_version_micro[] = "App version micro";
inline constexpr char app_version_build[] = "App version build";
inline constexpr char app_flavour[] = "App flavour";
inline constexpr char app_architecture[] = "App architecture";
inline constexpr char os_name[] = "OS name";
inline constexpr char os_version_major[] = "OS version major";
inline constexpr char os_version_minor[] = "OS version minor";
inline constexpr char os_version_micro[] = "OS version micro";
inline constexpr char os_version_build[] = "OS version build";
inline constexpr char os_architecture[] = "OS architecture";
inline constexpr char device_type[] = "Device type";
inline constexpr char model_id[] = "Model identifier";
inline constexpr char cpu_name[] = "CPU name";
inline constexpr char cpu_speed[] = "CPU speed (MHz)";
inline constexpr char cpu_packs[] = "CPU packs";
inline constexpr char cpu_physical_cores[] = "CPU physical cores";
inline constexpr char cpu_logical_cores[] = "CPU logical cores";
// Memory is counted in MiB but the disk keys below in GiB: 16384 means 16 GiB here and 16 TiB
// under "Disk free (GiB)".
inline constexpr char ram_size[] = "RAM size (MiB)";
inline constexpr char gpu_count[] = "GPU count";
inline constexpr char gpu_names[] = "GPU names";
inline constexpr char gpu_memory_sizes[] = "GPU memory sizes (MiB)";
inline constexpr char opengl_version_major[] = "OpenGL version major";
inline constexpr char opengl_version_minor[] = "OpenGL version minor";
inline constexpr char disk_count[] = "Disk count";
inline constexpr char disk_free[] = "Disk free (GiB)";
inline constexpr char disk_total[] = "Disk total (GiB)";
inline constexpr char plugin_type[] = "PlugIn Type";
inline constexpr char instance_count[] = "Instance count";
inline constexpr char screen_count[] = "Screen count";
inline constexpr char screen_resolutions[] = "Screen resolutions (x, y)";
inline constexpr char bundle_snpid[] = "Bundle SNPID";
inline constexpr char instance_id[] = "Instance ID";
inline constexpr char editors_open_count[] = "Editors open count";
inline constexpr char host_name[] = "Host name";
inline constexpr char host_version[] = "Host version";
inline constexpr char devices_connected[] = "Connected devices";
inline constexpr char devices_active[] = "Active devices";
inline constexpr char devices_used[] = "Used devices";
inline constexpr char sample_rate[] = "Sample rate";
inline constexpr char buffer_size[] = "Buffer size";
inline constexpr char input_channel_count[] = "Input channel count";
inline constexpr char sidechain_channel_count[] = "Sidechain channel count";
inline constexpr char output_channel_count[] = "Output channel count";
inline constexpr char undo_count[] = "Undo count";
inline constexpr char redo_count[] = "Redo count";
inline constexpr char content_type[] = "Content type";
} // namespace property

namespace event {
// Shares its identifier with property::alias but not its text: the namespace decides whether
// "$create_alias" or "alias" is sent.
inline constexpr char alias[] = "$create_alias";
inline constexpr char start[] = "Application start";
inline constexpr char end[] = "Application end";
inline constexpr char content_load[] = "Content load";
inline constexpr char content_save[] = "Content save";
inline constexpr char chunk_load[] = "Chunk load";
inline constexpr char chunk_save[] = "Chunk save";
inline constexpr char editor_open[] = "Editor open";
inline constexpr char editor_close[] = "Editor close";
inline constexpr char opt_out[] = "Opt out";
} // namespace event

namespace value {
inline constexpr char os_windows[] = "windows";
inline constexpr char os_linux[] = "linux";
inline constexpr char os_orvaneos[] = "orvaneos";
inline constexpr char os_osx[] = "osx";
inline constexpr char os_freebsd[] = "freebsd";
inline constexpr char os_ios[] = "ios";
inline constexpr char os_unknown[] = "unknown";
inline constexpr char arch_ia32[] = "IA32";
inline constexpr char arch_x64[] = "x64";
inline constexpr char arch_arm_v7[] = "ARM v7";
inline constexpr char arch_arm_v8[] = "ARM v8";
inline constexpr char arch_unknown[] = "unknown";
inline constexpr char flavour_test[] = "Test";
inline constexpr char flavour_beta[] = "Beta";
inline constexpr char flavour_productive[] = "Productive";
inline constexpr char device_type_desktop[] = "Desktop";
inline constexpr char device_type_laptop[] = "Laptop";
inline constexpr char device_type_mobile[] = "Mobile";
// Capitalised, while os_unknown and arch_unknown are "unknown" in lower case. A case-sensitive
// filter for one text misses the other.
inline constexpr char device_type_unknown[] = "Unknown";
inline constexpr char plugin_type_standalone[] = "Standalone";
inline constexpr char plugin_type_vst[] = "VST";
inline constexpr char plugin_type_au[] = "AU";
inline constexpr char plugin_type_aax[] = "AAX";
} // namespace value

} // namespace ov::tallo::constants
