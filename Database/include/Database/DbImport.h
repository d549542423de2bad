#pragma once
// DbImport: adds loaded files to the sound database. This program has no sound database to add
// to yet, so an import does nothing. Any thread.

class BFileName;

class DbImport {
public:
    DbImport() = delete;
    // `inBackground`: on the database's own thread instead of the caller's.
    static void import(const BFileName& file, bool inBackground);
};
