#pragma once
// ModScanner: the scanner of the modulation expression language. Each engine owns one, and every
// program of that engine is scanned by it ([control], one parse at a time). Not built yet.

class ModScanner {
public:
    ModScanner() = default;
};
